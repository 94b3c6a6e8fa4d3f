#include "FramePlacement.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>

namespace bytecarve {

QMargins FrameMargins(const QWidget& window) {
    if (window.windowHandle() != nullptr && !window.windowHandle()->frameMargins().isNull())
        return window.windowHandle()->frameMargins();
    for (const QWidget* other : QApplication::topLevelWidgets())
        if (other != &window && other->isVisible() && other->windowHandle() != nullptr &&
            !other->windowHandle()->frameMargins().isNull())
            return other->windowHandle()->frameMargins();
    return {};
}

QMargins CentreFrameOn(QWidget& window, const QRect& area) {
    const QMargins margins = FrameMargins(window);
    const QSize outer = window.size().grownBy(margins);
    const QPoint frameCorner(area.x() + (area.width() - outer.width()) / 2,
                             area.y() + (area.height() - outer.height()) / 2);
    // Placed by its client area: a window manager may take a position given
    // for the frame as the client area's (the X11 platform leaves that to
    // the window's gravity, which not every one honours). An explicit
    // position, which the window manager keeps instead of placing the
    // window by its own rules.
    window.setGeometry(QRect(frameCorner + QPoint(margins.left(), margins.top()), window.size()));
    return margins;
}

} // namespace bytecarve
