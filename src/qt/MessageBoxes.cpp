#include "MessageBoxes.h"

#include "Application.h"
#include "FramePlacement.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QIcon>
#include <QMessageBox>
#include <QMoveEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QSpacerItem>
#include <QWindow>
#include <algorithm>
#include <xcb/xcb.h>

namespace bytecarve {

namespace {

// Narrower boxes look like a fragment of a window, whatever their text.
constexpr int kMinimumBoxWidth = 240;

// The width at which the window manager can show the whole caption: the
// caption in the title-bar font (bold, as most title bars draw it), room for
// three frame buttons as wide as the bar is high, and a margin either side.
int CaptionRoom(const QString& caption) {
    QFont titleFont = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    titleFont.setBold(true);
    const QFontMetrics metrics(titleFont);
    const int barHeight = metrics.height() + 10;
    return metrics.horizontalAdvance(caption) + 3 * barHeight + 2 * metrics.height();
}

// A message box whose frame stands centred on the screen and which is wide
// enough for its caption.
class Box : public QMessageBox {
public:
    // A fixed-size dialog to the window manager too: its dialog window type
    // (Qt::Dialog), and a title bar with the close button alone, so that it
    // offers neither minimising nor maximising.
    Box(Icon icon, const QString& caption, const QString& text)
        : QMessageBox(icon, caption, text, NoButton, nullptr,
                      Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
        setTextFormat(Qt::PlainText);
        // QMessageBox sizes itself from its layout when shown; a spacer as
        // wide as the caption needs widens it without changing the rest.
        if (auto* grid = qobject_cast<QGridLayout*>(layout()))
            grid->addItem(new QSpacerItem(std::max(kMinimumBoxWidth, CaptionRoom(caption)), 0,
                                          QSizePolicy::Minimum, QSizePolicy::Fixed),
                          grid->rowCount(), 0, 1, grid->columnCount());
    }

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event); // fixes the size
        if (!event->spontaneous())
            CentreFrameOnScreen();
    }

    // The box has a fixed size: only QMessageBox itself resizes it, when it
    // has laid out a long text again once shown. It stays centred.
    void resizeEvent(QResizeEvent* event) override {
        QMessageBox::resizeEvent(event);
        if (isVisible())
            CentreFrameOnScreen();
    }

    // When it is first shown, the window manager has not framed the box
    // yet, and the frame is guessed from another window's (which may differ:
    // a resizable window has handles a fixed box has not). Once the window
    // manager states the box's own frame (on X11, by setting the window's
    // _NET_FRAME_EXTENTS property), the box is placed again. The check runs
    // after Qt itself has seen the change, and moves the box only when the
    // frame it was centred with was not the one it has.
    void moveEvent(QMoveEvent* event) override {
        QMessageBox::moveEvent(event);
        CentreAgainIfFrameChanged();
    }

    bool nativeEvent(const QByteArray& type, void* message, qintptr* result) override {
        if (type == "xcb_generic_event_t" &&
            (static_cast<const xcb_generic_event_t*>(message)->response_type & 0x7F) ==
                XCB_PROPERTY_NOTIFY)
            QMetaObject::invokeMethod(this, &Box::CentreAgainIfFrameChanged, Qt::QueuedConnection);
        return QMessageBox::nativeEvent(type, message, result);
    }

private:
    void CentreAgainIfFrameChanged() {
        if (isVisible() && FrameMargins(*this) != centredWith_)
            CentreFrameOnScreen();
    }

    void CentreFrameOnScreen() {
        centredWith_ = CentreFrameOn(*this, screen()->geometry());
    }

    QMargins centredWith_;
};

void RunBox(QMessageBox::Icon icon, const QString& text) {
    Box box(icon, kApplicationTitle, text);
    QPushButton* ok = box.addButton(QMessageBox::Ok);
    // A plain button, as the system's boxes have: some platform themes give
    // the standard buttons an icon.
    ok->setIcon(QIcon());
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
}

} // namespace

void ShowMessage(const QString& text) {
    RunBox(QMessageBox::NoIcon, text);
}

void ShowErrorBox(const QString& text) {
    RunBox(QMessageBox::Critical, text);
}

} // namespace bytecarve
