#pragma once
// The application object: one per process. It owns Qt's application, gives
// the program its title, shows the main window as the start-up request asks
// and routes every exception that escapes a handler to the error display.

#include "HandlerGuard.h"
#include "ShowRequest.h"

#include <QApplication>
#include <exception>
#include <memory>
#include <utility>

namespace bytecarve {

inline constexpr const char* kApplicationTitle = "Bytecarve";

class Application {
public:
    // Qt is given only the program's own name: nothing on the command line
    // changes how the program behaves. When no display can be opened, one
    // line goes to standard error and the process exits with code 1.
    explicit Application(const char* programName);

    // Shows the window normal, maximised or minimised. The application icon
    // follows once the window has been drawn (at once for a minimised one).
    void Show(QWidget& mainWindow, InitialWindowState state);

    // Runs the event loop until the last window closes. Returns the loop's
    // exit code.
    int Run();

private:
    int argc_ = 1;
    char* argv_[2];
    std::unique_ptr<QApplication> qt_;
};

// The show request the process was started with. Windows hands one over in
// the start-up information; Linux has none, so the window opens normal.
int StartupShowRequest();

// The error display: an Exception's message with the full-stop rule, any
// other thrown object as an empty box. When the box cannot be made for lack
// of memory, "bytecarve: out of memory" goes to standard error and the
// process exits with code 1.
void HandleException(std::exception_ptr error) noexcept;

// Runs a handler so that no exception reaches Qt's event loop.
template <typename Handler> void Guarded(Handler&& handler) noexcept {
    RunGuarded(std::forward<Handler>(handler), HandleException);
}

// Wraps a handler for connect(): whatever the signal passes is ignored.
template <typename Handler> auto Guard(Handler handler) {
    return [handler = std::move(handler)](auto&&...) { Guarded(handler); };
}

// Starts the program: title, main window, event loop. Exit code 1 after a
// start-up failure (shown by the error display), else the loop's code.
// Memory running out anywhere before the loop runs ends the process with
// one line on standard error and exit code 1: there is no memory for a box.
int RunBytecarve(const char* programName);

} // namespace bytecarve
