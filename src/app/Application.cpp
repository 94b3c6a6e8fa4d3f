#include "Application.h"

#include "ErrorText.h"
#include "Exceptions.h"
#include "MessageBoxes.h"
#include "Unit1.h"
#include "Version.h"

#include <QIcon>
#include <cstdio>
#include <cstdlib>

// The icon lives in this library's resources; a static library must
// register them itself (outside any namespace, as Qt's macro requires).
static void InitResources() {
    Q_INIT_RESOURCE(bytecarve);
}

namespace bytecarve {

namespace {

// While Qt opens the display, its complaints are held back; if it gives up
// (qFatal, which would abort with a core dump) one clear line is printed and
// the process exits with code 1.
void StartupMessageHandler(QtMsgType type, const QMessageLogContext&, const QString&) {
    if (type == QtFatalMsg) {
        std::fputs("bytecarve: no display could be opened; set DISPLAY (or WAYLAND_DISPLAY) "
                   "to a running display server\n",
                   stderr);
        std::_Exit(1);
    }
}

} // namespace

Application::Application(const char* programName) {
    argv_[0] = const_cast<char*>(programName);
    argv_[1] = nullptr;
    qInstallMessageHandler(StartupMessageHandler);
    qt_ = std::make_unique<QApplication>(argc_, argv_);
    qInstallMessageHandler(nullptr);
    InitResources();
    // The title identifies the program (message box captions, window class).
    // The display name stays unset: on X11 Qt would append it to every
    // window title.
    QApplication::setApplicationName(kApplicationTitle);
    QApplication::setApplicationVersion(kVersion);
    QApplication::setWindowIcon(QIcon(":/MAINICON"));
}

int Application::Run(QWidget& mainWindow, InitialWindowState state) {
    switch (state) {
    case InitialWindowState::Maximized:
        mainWindow.showMaximized();
        break;
    case InitialWindowState::Minimized:
        mainWindow.setAttribute(Qt::WA_ShowWithoutActivating);
        mainWindow.showMinimized();
        break;
    case InitialWindowState::Normal:
        mainWindow.show();
        break;
    }
    return QApplication::exec();
}

int StartupShowRequest() {
    return kShowDefault;
}

void HandleException(std::exception_ptr error) noexcept {
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        ShowErrorBox(QString::fromStdString(ErrorDisplayText(e.Message)));
    } catch (...) {
        ShowErrorBox(QString());
    }
}

int RunBytecarve(const char* programName) {
    Application application(programName);
    std::unique_ptr<TForm1> form;
    try {
        form = std::make_unique<TForm1>();
        Form1 = form.get();
    } catch (...) {
        HandleException(std::current_exception());
        return 1;
    }
    const int exitCode = application.Run(*form, WindowStateForShowRequest(StartupShowRequest()));
    Form1 = nullptr;
    return exitCode;
}

} // namespace bytecarve
