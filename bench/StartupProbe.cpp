// Start-up probe: how long from exec until the first window is shown.
// Built twice: against the real application (the Bytecarve main window,
// made the way the program makes it) and as a minimal Qt window, so that
// the benchmark compares the two in the same run. Prints the milliseconds
// since the moment given as the only argument: microseconds of the
// real-time clock, as bash's EPOCHREALTIME gives them without the dot,
// taken by the harness just before it starts the probe.

#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#ifdef PROBE_BYTECARVE
#include "Application.h"
#include "ProcessSetup.h"
#include "Unit1.h"
#endif

namespace {

long long NowMicros() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec * 1'000'000LL + ts.tv_nsec / 1000;
}

void WaitUntilExposed(QWidget& window) {
    window.show();
    while (window.windowHandle() == nullptr || !window.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    // The expose event has been handled, and with it the first paint; what
    // the program does after that (such as loading its icon) is not
    // start-up.
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    const long long started = std::atoll(argv[1]);
#ifdef PROBE_BYTECARVE
    bytecarve::PrepareProcess();
    bytecarve::Application application(argv[0]);
    bytecarve::TForm1 window;
    application.Show(window, bytecarve::InitialWindowState::Normal);
#else
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    // The textbook minimal Qt program: one window showing one line of text.
    QLabel window("Hello, world");
    window.resize(543, 207);
#endif
    WaitUntilExposed(window);
    std::printf("%.3f\n", double(NowMicros() - started) / 1e3);
    return 0;
}
