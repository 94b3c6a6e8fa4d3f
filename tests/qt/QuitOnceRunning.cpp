// Linked beside the program's own entry point (src/qt/main.cpp) to make a
// bytecarve that quits as soon as its event loop runs: start-up exactly as
// the program does it, then exit code 0. With BYTECARVE_REPORT_PEAK set, it
// reports on standard error the most address space the start-up took.

#include "VmPeak.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdlib>

namespace {

void QuitOnceRunning() {
    QCoreApplication* application = QCoreApplication::instance();
    if (std::getenv("BYTECARVE_REPORT_PEAK") != nullptr)
        QObject::connect(application, &QCoreApplication::aboutToQuit,
                         [] { bytecarve::test::ReportVmPeak(); });
    QTimer::singleShot(0, application, &QCoreApplication::quit);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(QuitOnceRunning)
