#pragma once
// Placing a top-level window by the frame the window manager puts around it,
// so that the whole frame, title bar included, stands where it should.

#include <QMargins>
#include <QRect>

class QWidget;

namespace bytecarve {

// The frame the window manager puts around window. Before a new window is
// mapped its own frame is not known yet; the frame of another visible
// window of the program (made by the same window manager) stands in. Empty
// where there is none (no window manager, the offscreen platform).
QMargins FrameMargins(const QWidget& window);

// Places window, by its client area, so that its frame (FrameMargins) is
// centred on area; returns the margins it assumed.
QMargins CentreFrameOn(QWidget& window, const QRect& area);

} // namespace bytecarve
