// The Windows program: the application window, the main window and the
// message loop. Every failure is shown by the error display; the exit code
// is always 0.

#include "Application.h"
#include "Unit1.h"

#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    using namespace bytecarve::win32;
    try {
        Application application(instance);
        TForm1 form(application);
        application.ShowMainWindow(form.Handle(), StartupShowRequest());
        application.Run([&form](const MSG& msg) { return form.PreTranslateMessage(msg); });
    } catch (...) {
        HandleException(std::current_exception());
    }
    return 0;
}
