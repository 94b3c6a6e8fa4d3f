// Linked beside the program's own entry point (src/main.cpp) to make a
// bytecarve that quits as soon as its event loop runs: start-up exactly as
// the program does it, then exit code 0.

#include <QCoreApplication>
#include <QTimer>

namespace {

void QuitOnceRunning() {
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(QuitOnceRunning)
