#pragma once
// The application window and the error display of the Windows face.
//
// The application window is a top-level window of zero size titled
// "Bytecarve": it is the program's task-bar entry and the owner of the main
// window, so the task bar reads "Bytecarve" while the main window's caption
// reads "Bytecarve V1.0". Minimising the main window minimises the
// application window instead and hides the main window; restoring the
// application window shows the main window again.

#include "HandlerGuard.h"

#include <windows.h>

#include <exception>
#include <utility>

namespace bytecarve::win32 {

class Application {
public:
    // Registers the window class and creates the hidden application window.
    // Throws std::runtime_error when the window cannot be created.
    explicit Application(HINSTANCE instance);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    HINSTANCE Instance() const { return instance_; }
    HWND Handle() const { return handle_; }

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
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);

    HINSTANCE instance_;
    HWND handle_ = nullptr;
    HWND mainWindow_ = nullptr;
};

// The running application, set while it exists.
extern Application* TheApplication;

// The error display: an Exception's message with the full-stop rule in a
// box with the error icon and one OK button, captioned "Bytecarve"; any
// other thrown object gives the same box without text. Returns once the
// box has been dismissed.
void HandleException(std::exception_ptr error) noexcept;

// Runs a handler so that no exception leaves it: a failure is shown by the
// error display and the handler counts as done.
template <typename Handler> void Guarded(Handler&& handler) noexcept {
    RunGuarded(std::forward<Handler>(handler), HandleException);
}

// The show request the process was started with: the one in its start-up
// information, else SW_SHOWDEFAULT.
int StartupShowRequest();

} // namespace bytecarve::win32
