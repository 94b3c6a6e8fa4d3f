#pragma once
// Drives a running bytecarve.exe from another process, as a user would
// through its window's messages: characters to the edits, clicks to the
// buttons, and answers to the boxes and file dialogs it brings up.

#include "WindowControls.h"
#include "WindowNames.h"

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace bytecarve::win32::testing {

using namespace std::chrono_literals;

// Checks condition until it holds; true then, false once timeout has passed
// without it. The timeout only bounds a failure: a wait that succeeds ends
// as soon as the condition holds.
template <typename Condition>
bool WaitFor(Condition&& condition, std::chrono::milliseconds timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// What a message box shows.
struct BoxContent {
    std::wstring Caption;
    std::wstring Text;
    bool HasIcon = false;
    int Buttons = 0;
};

// A click whose handler runs in the program while the test goes on: it may
// bring up a box or a dialog, which the test answers before the click ends.
class PendingClick {
public:
    explicit PendingClick(HWND button);
    ~PendingClick();
    PendingClick(const PendingClick&) = delete;
    PendingClick& operator=(const PendingClick&) = delete;

    // True once the handler has returned, waiting at most timeout.
    bool Finished(std::chrono::milliseconds timeout = 10s) const;

private:
    static DWORD WINAPI Click(void* button);
    HANDLE thread_;
};

class Program {
public:
    // Starts bytecarve.exe (beside this test program) and waits for its main
    // window. showRequest, when not negative, is passed as the start-up
    // show request (STARTF_USESHOWWINDOW). Throws std::runtime_error when the
    // program or its window does not come up.
    explicit Program(int showRequest = -1);
    // Ends the program if it is still running.
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    HWND Main() const { return main_; }
    HWND ApplicationWindow() const { return GetWindow(main_, GW_OWNER); }
    // The main window's control of that name (see WindowControls.h), or
    // nullptr when there is none.
    HWND Control(std::string_view name) const;
    DWORD ThreadId() const { return threadId_; }
    DWORD ProcessId() const { return process_.dwProcessId; }

    // The control that has the keyboard focus in the program.
    HWND Focus() const;

    // Presses Tab (Shift+Tab when back is set) once the main window is in
    // the foreground, and waits for the focus to move; the control that has
    // the focus then.
    HWND Tab(bool back = false) const;
    // Presses Tab until control has the focus, once round the window at
    // most; true when it has.
    bool FocusByTab(HWND control) const;

    // Waits for the process to end; its exit code, or STILL_ACTIVE.
    DWORD WaitForExit(std::chrono::milliseconds timeout = 10s) const;

    // A box or dialog of the program that is up (a visible, enabled window of
    // the dialog class), or nullptr once click has finished without one.
    HWND WaitForDialog(const PendingClick& click, std::chrono::milliseconds timeout = 10s) const;
    // Any box or dialog of the program that is up now, else nullptr.
    HWND OpenDialog() const;

private:
    PROCESS_INFORMATION process_{};
    DWORD threadId_ = 0;
    HWND main_ = nullptr;
};

std::wstring Text(HWND window);
void SetText(HWND window, const std::wstring& text);
// Sends each character as WM_CHAR, as typing does.
void Type(HWND field, const std::wstring& text);
// Pastes text into a field through the clipboard and Ctrl+V.
void Paste(HWND field, const std::wstring& text);

// Reads a message box; answers it with OK.
BoxContent ReadBox(HWND box);
void PressOk(HWND dialog);
void PressCancel(HWND dialog);

// The file dialog's name box; puts a name there and confirms.
std::wstring FileDialogName(HWND dialog);
void SetFileDialogName(HWND dialog, const std::wstring& name);
void ConfirmFileDialog(HWND dialog, const std::wstring& name);

// Presses and releases keys in the program that has the keyboard (the
// virtual-key codes given, with Shift held when shift is set).
void PressKey(WORD virtualKey, bool shift = false);
void TypeKeys(const std::wstring& text);

// A control's rectangle in its parent's client coordinates.
RECT PlaceInParent(HWND control);

// The directory of this test program (bytecarve.exe is expected beside it).
std::filesystem::path ProgramDirectory();

} // namespace bytecarve::win32::testing
