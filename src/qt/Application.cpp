#include "Application.h"

#include "ErrorText.h"
#include "Exceptions.h"
#include "FontConfigPreload.h"
#include "MessageBoxes.h"
#include "Platform.h"
#include "Unit1.h"
#include "Version.h"

#include <QEvent>
#include <QIcon>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <new>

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

// With no memory left there is none for the error box either: one line on
// standard error, and the process ends at once, without tearing Qt down
// (which would need memory of its own).
[[noreturn]] void ExitForLackOfMemory() noexcept {
    std::fputs("bytecarve: out of memory\n", stderr);
    std::_Exit(1);
}

// Address space that start-up takes beyond what the program holds when it
// begins: the platform plugin and its libraries, a thread stack or two, the
// font caches, the window. Qt and the libraries under it do not all survive
// running out of memory in there (fontconfig crashes, a thread that cannot
// start hangs the accessibility bridge), so the room is checked first.
constexpr std::size_t kStartupRoom = std::size_t(48) << 20;

bool HasRoomToStart() {
    return platform::HasAddressSpace(kStartupRoom);
}

void SetApplicationIcon() {
    QApplication::setWindowIcon(QIcon(":/MAINICON"));
}

// Sets the application icon once the main window has been drawn for the
// first time. Loading the icon brings in Qt's image plugins and its MIME
// database, which need not hold up the window's first appearance.
class IconAfterFirstExpose : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose) {
            watched->removeEventFilter(this);
            QMetaObject::invokeMethod(
                this,
                [this] {
                    SetApplicationIcon();
                    deleteLater();
                },
                Qt::QueuedConnection);
        }
        return false;
    }
};

} // namespace

Application::Application(const char* programName) {
    argv_[0] = const_cast<char*>(programName);
    argv_[1] = nullptr;
    qInstallMessageHandler(StartupMessageHandler);
    {
        // The fonts' configuration loads meanwhile, ready for the window's
        // first text.
        const FontConfigPreload fontConfig;
        qt_ = std::make_unique<QApplication>(argc_, argv_);
    }
    qInstallMessageHandler(nullptr);
    InitResources();
    // The title identifies the program (message box captions, window class).
    // The display name stays unset: on X11 Qt would append it to every
    // window title.
    QApplication::setApplicationName(kApplicationTitle);
    QApplication::setApplicationVersion(kVersion);
    // The desktop file's name without .desktop: the desktop matches the
    // window to its menu entry and icon by it (under Wayland, the app id).
    QGuiApplication::setDesktopFileName(BYTECARVE_APP_ID);
}

void Application::Show(QWidget& mainWindow, InitialWindowState state) {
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
    // A minimised window is not drawn until restored, but its task-bar entry
    // needs the icon now.
    if (state == InitialWindowState::Minimized)
        SetApplicationIcon();
    else
        mainWindow.windowHandle()->installEventFilter(new IconAfterFirstExpose(qt_.get()));
}

int Application::Run() {
    return QApplication::exec();
}

int StartupShowRequest() {
    return kShowDefault;
}

void HandleException(std::exception_ptr error) noexcept {
    try {
        try {
            std::rethrow_exception(error);
        } catch (const Exception& e) {
            ShowErrorBox(QString::fromStdString(ErrorDisplayText(e.Message)));
        } catch (...) {
            ShowErrorBox(QString());
        }
    } catch (const std::bad_alloc&) {
        ExitForLackOfMemory(); // the box itself could not be made
    }
}

int RunBytecarve(const char* programName) {
    if (!HasRoomToStart())
        ExitForLackOfMemory();
    std::unique_ptr<Application> application;
    std::unique_ptr<TForm1> form;
    try {
        application = std::make_unique<Application>(programName);
        form = std::make_unique<TForm1>();
        Form1 = form.get();
        application->Show(*form, WindowStateForShowRequest(StartupShowRequest()));
    } catch (const std::bad_alloc&) {
        ExitForLackOfMemory();
    } catch (...) {
        HandleException(std::current_exception());
        return 1;
    }
    const int exitCode = application->Run();
    Form1 = nullptr;
    return exitCode;
}

} // namespace bytecarve
