#pragma once
// The application window of the Windows face, and the start-up show
// request.
//
// The application window is a top-level window of zero size titled
// "Bytecarve": it is the program's task-bar entry and the owner of the main
// window, so the task bar reads "Bytecarve" while the main window's caption
// reads "Bytecarve V1.0". Minimising the main window minimises the
// application window instead and hides the main window; restoring the
// application window shows the main window again.

#include "BaseWindow.h"
#include "ErrorDisplay.h"

#include <windows.h>

#include <utility>

namespace bytecarve::win32 {

class Application : public BaseWindow<Application> {
public:
    // Registers the window class and creates the hidden application window.
    // Throws std::runtime_error when the window cannot be created.
    explicit Application(HINSTANCE instance);
    ~Application();

    HINSTANCE Instance() const { return instance_; }

    // Shows the main window as the start-up show request asks (the SW_*
    // code): maximised, minimised without activation (the application is
    // minimised and the main window stays hidden until it is restored), or
    // normal at its own position.
    void ShowMainWindow(HWND mainWindow, int showRequest);

    // Minimises the whole program: the main window hides with it.
    void Minimize();

    // The main window has gone: nothing is handed over to it any more.
    void MainWindowDestroyed() { mainWindow_ = nullptr; }

    // Takes and dispatches messages until the quit message. preTranslate
    // sees each message first and returns true when it handled it.
    template <typename PreTranslate> void Run(PreTranslate&& preTranslate) {
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            if (std::forward<PreTranslate>(preTranslate)(msg))
                continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }

    // The window that owns the program's boxes: the application window, as
    // it owns the main window (the boxes disable the main window themselves).
    HWND BoxOwner() const;

private:
    friend class BaseWindow<Application>;
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    HINSTANCE instance_;
    HWND mainWindow_ = nullptr;
};

// The running application, set while it exists.
extern Application* TheApplication;

// The show request the process was started with: the one in its start-up
// information, else SW_SHOWDEFAULT.
int StartupShowRequest();

} // namespace bytecarve::win32
