// Start-up probe: how long from exec until the first window is shown.
// Built twice: against the real application (the Bytecarve main window,
// made the way the program makes it) and as a minimal Qt window, so that
// the benchmark compares the two in the same run. Prints milliseconds since
// the CLOCK_MONOTONIC nanosecond stamp given as the only argument.

#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#ifdef PROBE_BYTECARVE
#include "Application.h"
#include "Unit1.h"
#endif

namespace {

long long NowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1'000'000'000LL + ts.tv_nsec;
}

void WaitUntilExposed(QWidget& window) {
    window.show();
    while (window.windowHandle() == nullptr || !window.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QCoreApplication::processEvents();
}

} // namespace

int main(int, char** argv) {
    const long long started = std::atoll(argv[1]);
#ifdef PROBE_BYTECARVE
    bytecarve::Application application(argv[0]);
    bytecarve::TForm1 window;
#else
    int argc = 1;
    QApplication application(argc, argv);
    // The textbook minimal Qt program: one window showing one line of text.
    QLabel window("Hello, world");
    window.resize(543, 207);
#endif
    WaitUntilExposed(window);
    std::printf("%.3f\n", double(NowNs() - started) / 1e6);
    return 0;
}
