#pragma once
// A top-level window whose messages go to a C++ object: the one window
// procedure of the program's own windows. Derived (the application window,
// the main window) provides
//     LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
// which runs inside the guard, so no exception reaches the message loop: a
// failure is shown by the error display and the message answers 0.

#include "ErrorDisplay.h"

#include <windows.h>

#include <stdexcept>

namespace bytecarve::win32 {

template <typename Derived> class BaseWindow {
public:
    BaseWindow(const BaseWindow&) = delete;
    BaseWindow& operator=(const BaseWindow&) = delete;

    // The window; null before Create and once it is destroyed.
    HWND Handle() const { return handle_; }

protected:
    BaseWindow() = default;

    // A window still there is destroyed without reaching Derived, which is
    // gone by now; Derived destroys it in its own destructor where its
    // WM_DESTROY matters.
    ~BaseWindow() {
        if (handle_ != nullptr && IsWindow(handle_)) {
            SetWindowLongPtrW(handle_, GWLP_USERDATA, 0);
            DestroyWindow(handle_);
        }
    }

    // Registers windowClass (its size and window procedure are filled in
    // here; a class already registered stays as it is) and creates the
    // window, whose messages reach HandleMessage from WM_NCCREATE on.
    // Throws std::runtime_error(failure) when the window cannot be created.
    void Create(WNDCLASSEXW windowClass, DWORD exStyle, const wchar_t* caption, DWORD style,
                RECT frame, HWND owner, const char* failure) {
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = WindowProc;
        RegisterClassExW(&windowClass);
        CreateWindowExW(exStyle, windowClass.lpszClassName, caption, style, frame.left, frame.top,
                        frame.right - frame.left, frame.bottom - frame.top, owner, nullptr,
                        windowClass.hInstance, this);
        if (handle_ == nullptr)
            throw std::runtime_error(failure);
    }

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE) {
            auto* self = static_cast<BaseWindow*>(
                reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
            self->handle_ = window;
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        }
        auto* self = reinterpret_cast<BaseWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self == nullptr)
            return DefWindowProcW(window, message, wParam, lParam);
        LRESULT result = 0;
        Guarded([&] {
            result = static_cast<Derived*>(self)->HandleMessage(message, wParam, lParam);
        });
        if (message == WM_NCDESTROY) {
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            self->handle_ = nullptr;
        }
        return result;
    }

    HWND handle_ = nullptr;
};

} // namespace bytecarve::win32
