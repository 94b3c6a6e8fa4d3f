/*
 * Keeps a zero-size owner window in step with the main window. ShowMainWindow records the main
 * window's handle and gives both windows their first state; from then on HandleMessage turns the
 * owner's size, focus and close messages into actions on the main window. The handle is null until
 * ShowMainWindow runs and again after MainWindowDestroyed, so those three cases test it first.
 */
#include "Application.h"

#include "ShowRequest.h"
#include "WindowNames.h"

namespace bytecarve::win32 {

Application* TheApplication = nullptr;

Application::Application(HINSTANCE instance) : instance_(instance) {
    WNDCLASSEXW windowClass{};
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, L"MAINICON");
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kApplicationWindowClass;
    // Used for both corners, so the rectangle is empty: a 1920 by 1080 screen gives (960, 540)
    // twice.
    const int centreX = GetSystemMetrics(SM_CXSCREEN) / 2;
    const int centreY = GetSystemMetrics(SM_CYSCREEN) / 2;
    Create(windowClass, 0, kApplicationTitle,
           WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
           RECT{centreX, centreY, centreX, centreY}, nullptr,
           "The application window cannot be created");
    // Reached only once the window exists: if Create throws, the pointer stays as it was.
    TheApplication = this;
}

Application::~Application() {
    TheApplication = nullptr;
}

void Application::ShowMainWindow(HWND mainWindow, int showRequest) {
    // Stored before the ShowWindow calls, because the WM_SIZE they can cause is handled with this
    // handle.
    mainWindow_ = mainWindow;
    const InitialWindowState state = WindowStateForShowRequest(showRequest);
    if (state == InitialWindowState::Minimized) {
        ShowWindow(Handle(), SW_SHOWMINNOACTIVE);
        return;
    }
    ShowWindow(Handle(), SW_SHOWNOACTIVATE);
    ShowWindow(mainWindow,
               state == InitialWindowState::Maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
    SetForegroundWindow(mainWindow);
}

void Application::Minimize() {
    ShowWindow(Handle(), SW_MINIMIZE);
}

HWND Application::BoxOwner() const {
    return Handle();
}

LRESULT Application::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SIZE:
        // The main window goes and comes with the application window.
        if (mainWindow_ != nullptr && IsWindow(mainWindow_)) {
            if (wParam == SIZE_MINIMIZED)
                ShowWindow(mainWindow_, SW_HIDE);
            else if (!IsWindowVisible(mainWindow_)) {
                // Only a hidden main window gets here, so a plain resize does not bring it to the
                // front again.
                ShowWindow(mainWindow_, SW_SHOW);
                SetForegroundWindow(mainWindow_);
            }
        }
        break;
    case WM_SETFOCUS:
        // Activated from the task bar: hand over to the main window, or to
        // the box or dialog that is up in front of it.
        if (mainWindow_ != nullptr && IsWindowVisible(mainWindow_)) {
            // A box disables the main window while it is up, so the focus must go to the owner's
            // last active popup instead.
            HWND target =
                IsWindowEnabled(mainWindow_) ? mainWindow_ : GetLastActivePopup(Handle());
            SetActiveWindow(target != nullptr ? target : mainWindow_);
            return 0;
        }
        break;
    case WM_CLOSE:
        // Close on the task-bar entry closes the main window.
        if (mainWindow_ != nullptr && IsWindow(mainWindow_))
            PostMessageW(mainWindow_, WM_CLOSE, 0, 0);
        // DefWindowProcW would destroy the application window on WM_CLOSE, so the message ends
        // here.
        return 0;
    default:
        break;
    }
    return DefWindowProcW(Handle(), message, wParam, lParam);
}

int StartupShowRequest() {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    // wShowWindow holds a show code only when STARTF_USESHOWWINDOW is set.
    return (startup.dwFlags & STARTF_USESHOWWINDOW) != 0 ? startup.wShowWindow : SW_SHOWDEFAULT;
}

} // namespace bytecarve::win32
