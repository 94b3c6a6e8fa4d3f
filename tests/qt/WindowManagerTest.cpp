// The window on a real X display under a real window manager (openbox on
// Xvfb, started by run_under_window_manager.sh): what the offscreen
// platform cannot show, the frames the window manager draws around the
// program's windows and what it allows on them. Places and properties are
// read from the X server, as the window manager left them, not from what Qt
// believes.

#include "MessageBoxes.h"
#include "WindowFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>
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

xcb_atom_t Atom(const char* name) {
    xcb_connection_t* x = Connection();
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

// The 32-bit items of a window's property, as the X server holds them.
std::vector<std::uint32_t> Property(WId window, xcb_atom_t property, xcb_atom_t type) {
    xcb_connection_t* x = Connection();
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        x, xcb_get_property(x, 0, xcb_window_t(window), property, type, 0, 64), nullptr);
    std::vector<std::uint32_t> items;
    if (reply != nullptr && reply->format == 32) {
        const auto* first = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        items.assign(first, first + xcb_get_property_value_length(reply) / 4);
    }
    free(reply);
    return items;
}

bool Holds(const std::vector<std::uint32_t>& atoms, const char* name) {
    return std::find(atoms.begin(), atoms.end(), Atom(name)) != atoms.end();
}

// What the window manager and the X server hold about a box: its window
// type; the functions and buttons it asks the window manager for (Motif
// hints: flags, functions, decorations...); the actions the window manager
// allows on it; the size limits it asked for (WM_NORMAL_HINTS: flags, x, y,
// width, height, minimum width and height, maximum width and height...).
struct BoxToTheWindowManager {
    std::vector<std::uint32_t> types;
    std::vector<std::uint32_t> motif;
    std::vector<std::uint32_t> actions;
    QSize minimum, maximum, size;
    QRect frame, screen;
    QStringList buttonsWithIcons;
};

BoxToTheWindowManager Inspect(QWidget* box) {
    BoxToTheWindowManager seen;
    seen.frame = SettledFrame(box);
    seen.screen = box->screen()->geometry();
    seen.size = box->size();
    const WId id = box->winId();
    seen.types = Property(id, Atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM);
    seen.motif = Property(id, Atom("_MOTIF_WM_HINTS"), Atom("_MOTIF_WM_HINTS"));
    // Set by the window manager once it manages the window.
    for (QDeadlineTimer deadline(5000); seen.actions.empty() && !deadline.hasExpired();
         QTest::qWait(20))
        seen.actions = Property(id, Atom("_NET_WM_ALLOWED_ACTIONS"), XCB_ATOM_ATOM);
    const std::vector<std::uint32_t> hints = Property(id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS);
    constexpr std::uint32_t kMinimumSize = 16, kMaximumSize = 32;
    if (hints.size() >= 9 && (hints[0] & kMinimumSize) != 0)
        seen.minimum = QSize(int(hints[5]), int(hints[6]));
    if (hints.size() >= 9 && (hints[0] & kMaximumSize) != 0)
        seen.maximum = QSize(int(hints[7]), int(hints[8]));
    for (const QAbstractButton* button : box->findChildren<QAbstractButton*>())
        if (button->isVisible() && !button->icon().isNull())
            seen.buttonsWithIcons << button->text();
    return seen;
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
    void theBoxesAreFixedSizeDialogsWithPlainButtons_data();
    void theBoxesAreFixedSizeDialogsWithPlainButtons();
    void theFileDialogsStandCentredOverTheWindow_data();
    void theFileDialogsStandCentredOverTheWindow();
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

void WindowManagerTest::theBoxesAreFixedSizeDialogsWithPlainButtons_data() {
    QTest::addColumn<bool>("errorBox");
    QTest::newRow("plain box") << false;
    QTest::newRow("error box") << true;
}

// To the window manager each box is a dialog of one size that asks for no
// minimise or maximise button, cannot be resized, and stands centred on the
// screen. Its OK
// button is a plain one, as on the system's own boxes.
void WindowManagerTest::theBoxesAreFixedSizeDialogsWithPlainButtons() {
    QFETCH(bool, errorBox);
    const std::unique_ptr<TForm1> form = ShowMainWindow();
    QVERIFY(SettledFrame(form.get()).isValid());
    BoxToTheWindowManager seen;
    ModalScript script;
    script.Then([&](QWidget* box) {
        QVERIFY(QTest::qWaitForWindowExposed(box));
        seen = Inspect(box);
        box->close();
    });
    if (errorBox)
        ShowErrorBox("Stream read error.");
    else
        ShowMessage("The adder data to lack!");
    QVERIFY(script.AllAnswered());

    QVERIFY2(!seen.types.empty() && seen.types.front() == Atom("_NET_WM_WINDOW_TYPE_DIALOG"),
             "the box's first window type is not the dialog type");
    // Asked for: moving and closing, no minimising or maximising, and no
    // buttons for them.
    constexpr std::uint32_t kFunctions = 1, kDecorations = 2;
    constexpr std::uint32_t kAllFunctions = 1, kMinimise = 8, kMaximise = 16, kClose = 32;
    constexpr std::uint32_t kAllDecorations = 1, kMinimiseButton = 32, kMaximiseButton = 64;
    QVERIFY2(seen.motif.size() >= 3, "the box sets no Motif hints");
    QCOMPARE(seen.motif[0] & (kFunctions | kDecorations), kFunctions | kDecorations);
    QCOMPARE(seen.motif[1] & (kAllFunctions | kMinimise | kMaximise | kClose), kClose);
    QCOMPARE(seen.motif[2] & (kAllDecorations | kMinimiseButton | kMaximiseButton), 0u);
    // Granted by openbox: no maximising or resizing (a fixed size). It
    // keeps minimising for every dialog, whatever the program asks (its
    // own rule, which other window managers do not share), so that is not
    // checked here.
    QVERIFY2(!seen.actions.empty(), "the window manager never listed the box's allowed actions");
    QVERIFY(Holds(seen.actions, "_NET_WM_ACTION_CLOSE"));
    QVERIFY(Holds(seen.actions, "_NET_WM_ACTION_MOVE"));
    for (const char* action :
         {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_RESIZE"})
        QVERIFY2(!Holds(seen.actions, action), action);
    QCOMPARE(seen.minimum, seen.size);
    QCOMPARE(seen.maximum, seen.size);
    QVERIFY2(seen.buttonsWithIcons.isEmpty(), qPrintable("icons on " + seen.buttonsWithIcons.join(", ")));
    QVERIFY2(seen.frame.isValid(), "the box's frame never settled");
    const QPoint offset = seen.frame.center() - seen.screen.center();
    QVERIFY2(qAbs(offset.x()) <= 1 && qAbs(offset.y()) <= 1,
             qPrintable("frame " + Describe(seen.frame) + " on a screen " + Describe(seen.screen)));
}

void WindowManagerTest::theFileDialogsStandCentredOverTheWindow_data() {
    QTest::addColumn<bool>("save");
    QTest::newRow("open dialog") << false;
    QTest::newRow("save dialog") << true;
}

// Each file dialog stands with its frame centred over the main window's
// frame (the window kept away from the screen's centre, so that a dialog
// the window manager placed by itself would show).
void WindowManagerTest::theFileDialogsStandCentredOverTheWindow() {
    QFETCH(bool, save);
    const std::unique_ptr<TForm1> form = ShowMainWindow();
    form->move(600, 450);
    const QRect window = SettledFrame(form.get());
    QVERIFY(window.isValid());
    if (save) {
        const QString source = QDir::temp().filePath("bytecarve-wm-source.bin");
        MakeFile(source, QByteArray(64, 'x'));
        OpenThroughDialog(*form, source);
        QFile::remove(source);
        SetRange(*form, "0", "", "4");
    }
    QRect dialog;
    ModalScript script;
    script.Then([&](QWidget* shown) {
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        dialog = SettledFrame(shown);
        static_cast<QDialog*>(shown)->reject();
    });
    Click(save ? form->btSave : form->btOpen);
    QVERIFY(script.AllAnswered());
    QVERIFY2(dialog.isValid(), "the dialog's frame never settled");
    const QPoint offset = dialog.center() - window.center();
    QVERIFY2(qAbs(offset.x()) <= 1 && qAbs(offset.y()) <= 1,
             qPrintable("dialog " + Describe(dialog) + " over a window " + Describe(window)));
}

QTEST_MAIN(WindowManagerTest)
#include "WindowManagerTest.moc"
