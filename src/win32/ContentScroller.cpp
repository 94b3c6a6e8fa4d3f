/*
 * Works out from a window's outer size which scroll bars its controls need, and shifts the
 * controls by the scrolled distance. Add collects the designed rectangles and their overall
 * extent; Update decides on the bars and limits the offset, while Scroll changes the offset at the
 * user's request. Both finish in MoveControls, which places each control at its designed position
 * minus the offset, so repeated scrolling adds up no error.
 */
#include "ContentScroller.h"

#include <algorithm>

namespace bytecarve::win32 {

namespace {

// How far one step of a scroll-bar arrow moves the content.
constexpr int kScrollLine = 8;

} // namespace

void ContentScroller::Add(HWND control, const RECT& designed) {
    placements_.push_back({control, designed});
    content_.cx = std::max(content_.cx, designed.right);
    content_.cy = std::max(content_.cy, designed.bottom);
}

void ContentScroller::Update() {
    // A minimised window keeps its bars and offset, since its small rectangle says nothing about
    // the restored size.
    if (window_ == nullptr || updating_ || IsIconic(window_))
        return;
    // Showing a scroll bar resizes the client area, which comes back here.
    updating_ = true;
    RECT window{};
    GetWindowRect(window_, &window);
    RECT frame{};
    // The client size without bars is the outer rectangle less the frame, so the result does not
    // depend on which bars show now.
    AdjustWindowRectEx(&frame, GetWindowLongW(window_, GWL_STYLE) & ~(WS_HSCROLL | WS_VSCROLL),
                       FALSE, GetWindowLongW(window_, GWL_EXSTYLE));
    const int fullWidth = (window.right - window.left) - (frame.right - frame.left);
    const int fullHeight = (window.bottom - window.top) - (frame.bottom - frame.top);
    const int barWidth = GetSystemMetrics(SM_CXVSCROLL);
    const int barHeight = GetSystemMetrics(SM_CYHSCROLL);
    bool horizontal = content_.cx > fullWidth;
    bool vertical = content_.cy > fullHeight;
    // One bar takes room from the other direction and can make the second necessary. With content
    // 400 by 300, a client area of 410 by 290 and bars 17 thick, the height calls for a vertical
    // bar, and 400 > 393 then calls for a horizontal one.
    horizontal = horizontal || (vertical && content_.cx > fullWidth - barWidth);
    vertical = vertical || (horizontal && content_.cy > fullHeight - barHeight);
    const int pageWidth = fullWidth - (vertical ? barWidth : 0);
    const int pageHeight = fullHeight - (horizontal ? barHeight : 0);
    scrolled_.x = horizontal ? std::clamp<int>(scrolled_.x, 0, content_.cx - pageWidth) : 0;
    scrolled_.y = vertical ? std::clamp<int>(scrolled_.y, 0, content_.cy - pageHeight) : 0;

    ShowScrollBar(window_, SB_HORZ, horizontal);
    ShowScrollBar(window_, SB_VERT, vertical);
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    // The range is inclusive, so the last position is nMax - nPage + 1: 399 - 393 + 1 = 7, the
    // same limit as the clamp above.
    info.nMax = content_.cx - 1;
    info.nPage = static_cast<UINT>(std::max(pageWidth, 0));
    info.nPos = scrolled_.x;
    if (horizontal)
        SetScrollInfo(window_, SB_HORZ, &info, TRUE);
    info.nMax = content_.cy - 1;
    info.nPage = static_cast<UINT>(std::max(pageHeight, 0));
    info.nPos = scrolled_.y;
    if (vertical)
        SetScrollInfo(window_, SB_VERT, &info, TRUE);
    MoveControls();
    updating_ = false;
}

void ContentScroller::Scroll(int bar, WPARAM request) {
    if (window_ == nullptr)
        return;
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    GetScrollInfo(window_, bar, &info);
    int position = info.nPos;
    switch (LOWORD(request)) {
    case SB_LINEUP:
        position -= kScrollLine;
        break;
    case SB_LINEDOWN:
        position += kScrollLine;
        break;
    case SB_PAGEUP:
        position -= static_cast<int>(info.nPage);
        break;
    case SB_PAGEDOWN:
        position += static_cast<int>(info.nPage);
        break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
        // The full 32-bit position; the request itself carries only 16 bits of it.
        position = info.nTrackPos;
        break;
    case SB_TOP:
        position = info.nMin;
        break;
    case SB_BOTTOM:
        position = info.nMax;
        break;
    default:
        return;
    }
    // Stops at the last full page, so SB_BOTTOM, which starts from nMax, ends at the content's
    // size less the page.
    position = std::clamp(position, info.nMin,
                          std::max(info.nMin, info.nMax - static_cast<int>(info.nPage) + 1));
    (bar == SB_HORZ ? scrolled_.x : scrolled_.y) = position;
    SetScrollPos(window_, bar, position, TRUE);
    MoveControls();
}

void ContentScroller::MoveControls() {
    for (const Placement& placement : placements_) {
        RECT now{};
        GetWindowRect(placement.control, &now);
        // Only the top left corner is converted to client coordinates; right and bottom stay in
        // screen coordinates.
        MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&now), 1);
        const int left = placement.designed.left - scrolled_.x;
        const int top = placement.designed.top - scrolled_.y;
        if (now.left != left || now.top != top)
            SetWindowPos(placement.control, nullptr, left, top, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

} // namespace bytecarve::win32
