#include "Boxes.h"

#include "WindowNames.h"

#include <commdlg.h>

#include <vector>

namespace bytecarve::win32 {

namespace {

// Room for the longest path Windows takes (32767 characters) and the end.
constexpr DWORD kPathBufferLength = 32768;

using FileDialogFunction = BOOL(WINAPI*)(OPENFILENAMEW*);

bool RunFileDialog(FileDialogFunction run, HWND owner, const std::wstring& startName,
                   std::wstring& path) {
    std::vector<wchar_t> buffer(kPathBufferLength, L'\0');
    startName.copy(buffer.data(), std::min<std::size_t>(startName.size(), buffer.size() - 1));
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFile = buffer.data();
    dialog.nMaxFile = kPathBufferLength;
    dialog.Flags = OFN_HIDEREADONLY | OFN_ENABLESIZING;
    if (!run(&dialog))
        return false;
    path = buffer.data();
    return true;
}

// Moves the next window that this thread activates, the message box, to the
// centre of its screen, and unhooks itself.
HHOOK centringHook = nullptr;

LRESULT CALLBACK CentreOnScreen(int code, WPARAM wParam, LPARAM lParam) {
    const LRESULT next = CallNextHookEx(centringHook, code, wParam, lParam);
    if (code != HCBT_ACTIVATE)
        return next;
    UnhookWindowsHookEx(centringHook);
    centringHook = nullptr;
    const auto box = reinterpret_cast<HWND>(wParam);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(box, MONITOR_DEFAULTTOPRIMARY), &monitor);
    RECT place{};
    GetWindowRect(box, &place);
    const RECT& screen = monitor.rcMonitor;
    SetWindowPos(box, nullptr,
                 screen.left + (screen.right - screen.left - (place.right - place.left)) / 2,
                 screen.top + (screen.bottom - screen.top - (place.bottom - place.top)) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return next;
}

// While it lives, every visible and enabled top-level window of this thread
// is disabled, so that a box owned by the zero-size application window keeps
// the main window (which it does not own) from taking input. Afterwards the
// windows are enabled again and the window that was active, with the
// control that had the focus, is active again.
class TaskWindowsDisabled {
public:
    TaskWindowsDisabled() : active_(GetActiveWindow()), focus_(GetFocus()) {
        EnumThreadWindows(GetCurrentThreadId(), Disable, reinterpret_cast<LPARAM>(this));
    }
    ~TaskWindowsDisabled() {
        for (HWND window : disabled_)
            if (IsWindow(window))
                EnableWindow(window, TRUE);
        if (active_ != nullptr && IsWindow(active_))
            SetActiveWindow(active_);
        if (focus_ != nullptr && IsWindow(focus_))
            SetFocus(focus_);
    }
    TaskWindowsDisabled(const TaskWindowsDisabled&) = delete;
    TaskWindowsDisabled& operator=(const TaskWindowsDisabled&) = delete;

private:
    static BOOL CALLBACK Disable(HWND window, LPARAM self) {
        if (IsWindowVisible(window) && IsWindowEnabled(window)) {
            reinterpret_cast<TaskWindowsDisabled*>(self)->disabled_.push_back(window);
            EnableWindow(window, FALSE);
        }
        return TRUE;
    }

    HWND active_;
    HWND focus_;
    std::vector<HWND> disabled_;
};

} // namespace

void ShowPlainBox(HWND owner, const std::wstring& text) {
    const TaskWindowsDisabled disabled;
    centringHook = SetWindowsHookExW(WH_CBT, CentreOnScreen, nullptr, GetCurrentThreadId());
    MessageBoxW(owner, text.c_str(), kApplicationTitle, MB_OK);
    if (centringHook != nullptr) { // the box never came up
        UnhookWindowsHookEx(centringHook);
        centringHook = nullptr;
    }
}

void ShowErrorBox(HWND owner, const std::wstring& text) {
    const TaskWindowsDisabled disabled;
    MessageBoxW(owner, text.c_str(), kApplicationTitle, MB_OK | MB_ICONERROR);
}

bool AskOpenPath(HWND owner, const std::wstring& startName, std::wstring& path) {
    return RunFileDialog(GetOpenFileNameW, owner, startName, path);
}

bool AskSavePath(HWND owner, const std::wstring& startName, std::wstring& path) {
    return RunFileDialog(GetSaveFileNameW, owner, startName, path);
}

} // namespace bytecarve::win32
