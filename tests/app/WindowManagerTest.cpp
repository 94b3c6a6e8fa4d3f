// The window on a real X display under a real window manager (openbox on
// Xvfb, started by run_under_window_manager.sh): what the offscreen
// platform cannot show, the frames the window manager draws around the
// program's windows. Places are read from the X server, as the window
// manager left them, not from what Qt believes.

#include "WindowFixture.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <xcb/xcb.h>

using namespace bytecarve;
using namespace bytecarve::test;

namespace {

xcb_connection_t* Connection() {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

xcb_window_t Root() {
    return xcb_setup_roots_iterator(xcb_get_setup(Connection())).data->root;
}

// Whether a window manager runs on the display: it names itself on the
// root window (_NET_SUPPORTING_WM_CHECK).
bool WindowManagerRuns() {
    xcb_connection_t* x = Connection();
    const char name[] = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(x, xcb_intern_atom(x, 1, sizeof name - 1, name), nullptr);
    if (atom == nullptr)
        return false;
    xcb_get_property_reply_t* property = xcb_get_property_reply(
        x, xcb_get_property(x, 0, Root(), atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
    const bool runs = property != nullptr && xcb_get_property_value_length(property) > 0;
    free(property);
    free(atom);
    return runs;
}

// The rectangle on the root window of the top-level window that holds a
// window of ours: the window manager's frame around it, or the window itself
// where nothing frames it.
QRect FrameOnScreen(WId window) {
    xcb_connection_t* x = Connection();
    const xcb_window_t root = Root();
    xcb_window_t outer = xcb_window_t(window);
    for (;;) {
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(x, xcb_query_tree(x, outer), nullptr);
        if (tree == nullptr)
            return {};
        const xcb_window_t parent = tree->parent;
        free(tree);
        if (parent == root || parent == XCB_NONE)
            break;
        outer = parent;
    }
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(x, xcb_get_geometry(x, outer), nullptr);
    if (geometry == nullptr)
        return {};
    const int border = geometry->border_width;
    const QRect frame(geometry->x, geometry->y, geometry->width + 2 * border,
                      geometry->height + 2 * border);
    free(geometry);
    return frame;
}

// The frame of a window once the window manager has framed it and it has
// stood still for a moment (a window manager may place a window in more
// than one step); an empty rectangle when it never settles.
QRect SettledFrame(QWidget* window) {
    QRect last;
    int unchanged = 0;
    for (QDeadlineTimer deadline(5000); !deadline.hasExpired() && unchanged < 5;) {
        QTest::qWait(20);
        const QRect frame = FrameOnScreen(window->winId());
        unchanged = frame == last && frame.size() != window->size() ? unchanged + 1 : 0;
        last = frame;
    }
    return unchanged >= 5 ? last : QRect();
}

QString Describe(const QRect& r) {
    return QString("%1x%2 at %3,%4, centre %5,%6")
        .arg(r.width())
        .arg(r.height())
        .arg(r.x())
        .arg(r.y())
        .arg(r.x() + r.width() / 2.0)
        .arg(r.y() + r.height() / 2.0);
}

} // namespace

class WindowManagerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void thePlainBoxStandsWithItsWholeFrameCentred();
};

void WindowManagerTest::initTestCase() {
    QVERIFY2(Connection() != nullptr, "not on an X display: run through run_under_window_manager.sh");
    QTRY_VERIFY_WITH_TIMEOUT(WindowManagerRuns(), 10000);
}

void WindowManagerTest::thePlainBoxStandsWithItsWholeFrameCentred() {
    const std::unique_ptr<TForm1> form = ShowMainWindow();
    QVERIFY(SettledFrame(form.get()).isValid());
    form->Edit2->setText("10"); // one field alone: the plain box's refusal
    QRect frame, client, screen;
    QString text;
    ModalScript script;
    script.Then([&](QWidget* box) {
        QVERIFY(QTest::qWaitForWindowExposed(box));
        frame = SettledFrame(box);
        client = box->geometry();
        screen = box->screen()->geometry();
        text = static_cast<QMessageBox*>(box)->text();
        box->close();
    });
    Click(form->btSave);
    QVERIFY(script.AllAnswered());
    QCOMPARE(text, QString("The adder data to lack!"));
    QVERIFY2(frame.isValid(), "the box's frame never settled");
    QVERIFY2(frame.height() > client.height(), "the window manager drew no title bar");
    const QPoint offset = frame.center() - screen.center();
    QVERIFY2(qAbs(offset.x()) <= 1 && qAbs(offset.y()) <= 1,
             qPrintable("frame " + Describe(frame) + " on a screen " + Describe(screen)));
}

QTEST_MAIN(WindowManagerTest)
#include "WindowManagerTest.moc"
