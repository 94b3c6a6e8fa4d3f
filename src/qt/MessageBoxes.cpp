#include "MessageBoxes.h"

#include "Application.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QSpacerItem>
#include <QWindow>
#include <algorithm>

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

// The frame the window manager puts around a window. Before a new window is
// mapped its own frame is not known yet; the frame of another visible
// window of the program (made by the same window manager) stands in.
QMargins FrameMargins(const QWidget& window) {
    if (window.windowHandle() != nullptr && !window.windowHandle()->frameMargins().isNull())
        return window.windowHandle()->frameMargins();
    for (const QWidget* other : QApplication::topLevelWidgets())
        if (other != &window && other->isVisible() && other->windowHandle() != nullptr &&
            !other->windowHandle()->frameMargins().isNull())
            return other->windowHandle()->frameMargins();
    return {};
}

// A message box whose frame stands centred on the screen and which is wide
// enough for its caption.
class Box : public QMessageBox {
public:
    Box(Icon icon, const QString& caption, const QString& text)
        : QMessageBox(icon, caption, text, NoButton) {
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

private:
    void CentreFrameOnScreen() {
        const QRect area = screen()->geometry();
        const QMargins frame = FrameMargins(*this);
        const QSize outer = size().grownBy(frame);
        // A window's position is that of its frame's top-left corner.
        move(area.x() + (area.width() - outer.width()) / 2,
             area.y() + (area.height() - outer.height()) / 2);
    }
};

void RunBox(QMessageBox::Icon icon, const QString& text) {
    Box box(icon, kApplicationTitle, text);
    QPushButton* ok = box.addButton(QMessageBox::Ok);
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
