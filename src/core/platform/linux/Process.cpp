// Process setup, arguments and messages on POSIX systems.

#include "InterruptCleanup.h"
#include "Platform.h"

#include <csignal>
#include <unistd.h>

namespace bytecarve::platform {

void SetUpProcess() {
    // A write past the process's file size limit fails with EFBIG, reported
    // as a write error, instead of killing the process with SIGXFSZ.
    std::signal(SIGXFSZ, SIG_IGN);
    // A reader that quits (a closed pipe or FIFO) is a write error with a
    // message, not a silent death by signal.
    std::signal(SIGPIPE, SIG_IGN);
    InstallInterruptCleanup();
}

std::vector<std::string> Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

void PrintError(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

bool PrintOutput(const std::string& text) {
    return WriteAll(StandardOutput(), text.data(), text.size());
}

bool StandardErrorIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

} // namespace bytecarve::platform
