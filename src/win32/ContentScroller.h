#pragma once
// Scrolling for a window whose child controls keep their designed places:
// when the window is made smaller than the area the controls take, scroll
// bars appear and move the controls together; at full size the bars go and
// every control is back at its place. Nothing moves or stretches otherwise.

#include <windows.h>

#include <vector>

namespace bytecarve::win32 {

class ContentScroller {
public:
    // The window whose client area scrolls; until then Update does nothing.
    void Attach(HWND window) { window_ = window; }

    // A control at its designed place, in unscrolled client coordinates.
    void Add(HWND control, const RECT& designed);

    // After the window's size changed (WM_SIZE): shows or hides the scroll
    // bars and moves the controls to the scrolled position.
    void Update();

    // A scroll bar's request (WM_HSCROLL with SB_HORZ, WM_VSCROLL with
    // SB_VERT, and the message's wParam).
    void Scroll(int bar, WPARAM request);

private:
    struct Placement {
        HWND control;
        RECT designed;
    };

    void MoveControls();

    HWND window_ = nullptr;
    std::vector<Placement> placements_;
    SIZE content_{};   // the area the controls take, right and bottom edges
    POINT scrolled_{}; // how far the content is scrolled
    bool updating_ = false;
};

} // namespace bytecarve::win32
