#include "WindowDriver.h"

#include <cstring>
#include <cwchar>
#include <stdexcept>
#include <thread>

namespace bytecarve::win32::testing {

namespace {

// Message-box and file-dialog parts, as the system numbers them.
constexpr int kFileNameBox = 0x47C;    // cmb13: the explorer-style name box
constexpr int kOldFileNameBox = 0x480; // edt1

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

struct FindDialog {
    DWORD ProcessId;
    HWND Found = nullptr;
};

BOOL CALLBACK FindProgramDialog(HWND window, LPARAM state) {
    auto* find = reinterpret_cast<FindDialog*>(state);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (processId == find->ProcessId && IsWindowVisible(window) && IsWindowEnabled(window) &&
        ClassOf(window) == L"#32770") {
        find->Found = window;
        return FALSE;
    }
    return TRUE;
}

struct FindEdit {
    int Id;
    HWND Found = nullptr;
};

BOOL CALLBACK FindEditById(HWND window, LPARAM state) {
    auto* find = reinterpret_cast<FindEdit*>(state);
    if (GetDlgCtrlID(window) == find->Id && _wcsicmp(ClassOf(window).c_str(), L"Edit") == 0) {
        find->Found = window;
        return FALSE;
    }
    return TRUE;
}

HWND FileNameEdit(HWND dialog) {
    for (const int id : {kFileNameBox, kOldFileNameBox}) {
        FindEdit find{id};
        EnumChildWindows(dialog, FindEditById, reinterpret_cast<LPARAM>(&find));
        if (find.Found != nullptr)
            return find.Found;
    }
    return nullptr;
}

BOOL CALLBACK ReadBoxPart(HWND child, LPARAM state) {
    auto* box = reinterpret_cast<BoxContent*>(state);
    if (!IsWindowVisible(child))
        return TRUE;
    const std::wstring kind = ClassOf(child);
    if (_wcsicmp(kind.c_str(), L"Button") == 0) {
        ++box->Buttons;
    } else if (_wcsicmp(kind.c_str(), L"Static") == 0) {
        if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
            box->HasIcon = box->HasIcon || SendMessageW(child, STM_GETICON, 0, 0) != 0;
        else if (box->Text.empty())
            box->Text = Text(child);
    }
    return TRUE;
}

BOOL CALLBACK FindMainWindow(HWND window, LPARAM state) {
    auto* find = reinterpret_cast<FindDialog*>(state);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (processId == find->ProcessId && ClassOf(window) == kMainWindowClass) {
        find->Found = window;
        return FALSE;
    }
    return TRUE;
}

// Presses a dialog's button and waits until the dialog has gone.
void PressButton(HWND dialog, int id) {
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
    WaitFor([dialog] { return !IsWindow(dialog) || !IsWindowVisible(dialog); }, 10s);
}

void SendKey(WORD virtualKey, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtualKey;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    SendInput(1, &input, sizeof input);
}

} // namespace

PendingClick::PendingClick(HWND button)
    : thread_(CreateThread(nullptr, 0, Click, button, 0, nullptr)) {}

PendingClick::~PendingClick() {
    WaitForSingleObject(thread_, 10000);
    CloseHandle(thread_);
}

DWORD WINAPI PendingClick::Click(void* button) {
    SendMessageW(static_cast<HWND>(button), BM_CLICK, 0, 0);
    return 0;
}

bool PendingClick::Finished(std::chrono::milliseconds timeout) const {
    return WaitForSingleObject(thread_, static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
}

Program::Program(int showRequest) {
    const std::wstring exe = (ProgramDirectory() / L"bytecarve.exe").wstring();
    std::wstring commandLine = L"\"" + exe + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (showRequest >= 0) {
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = static_cast<WORD>(showRequest);
    }
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process_))
        throw std::runtime_error("bytecarve.exe cannot be started");
    threadId_ = process_.dwThreadId;
    WaitForInputIdle(process_.hProcess, 20000);
    const bool shown = WaitFor(
        [this] {
            FindDialog find{process_.dwProcessId};
            EnumWindows(FindMainWindow, reinterpret_cast<LPARAM>(&find));
            main_ = find.Found;
            return main_ != nullptr;
        },
        20s);
    if (!shown)
        throw std::runtime_error("bytecarve.exe shows no main window");
}

Program::~Program() {
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_.hProcess, 1);
        WaitForSingleObject(process_.hProcess, 5000);
    }
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
}

HWND Program::Control(std::string_view name) const {
    const WindowControl* control = FindWindowControl(name);
    return control != nullptr ? GetDlgItem(main_, control->id) : nullptr;
}

HWND Program::Focus() const {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(threadId_, &info);
    return info.hwndFocus;
}

HWND Program::Tab(bool back) const {
    WaitFor([this] { return GetForegroundWindow() == main_; });
    const HWND before = Focus();
    PressKey(VK_TAB, back);
    WaitFor([&] { return Focus() != before; });
    return Focus();
}

bool Program::FocusByTab(HWND control) const {
    // More presses than the window has tab stops: once round at most.
    for (int presses = 0; presses < 11 && Focus() != control; ++presses)
        Tab();
    return Focus() == control;
}

DWORD Program::WaitForExit(std::chrono::milliseconds timeout) const {
    WaitForSingleObject(process_.hProcess, static_cast<DWORD>(timeout.count()));
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process_.hProcess, &code);
    return code;
}

HWND Program::OpenDialog() const {
    FindDialog find{process_.dwProcessId};
    EnumWindows(FindProgramDialog, reinterpret_cast<LPARAM>(&find));
    return find.Found;
}

HWND Program::WaitForDialog(const PendingClick& click, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (HWND dialog = OpenDialog())
            return dialog;
        if (click.Finished(20ms))
            return OpenDialog();
    }
    return nullptr;
}

std::wstring Text(HWND window) {
    const auto length = static_cast<std::size_t>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
    std::wstring text(length + 1, L'\0');
    const auto copied = static_cast<std::size_t>(
        SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data())));
    text.resize(copied);
    return text;
}

void SetText(HWND window, const std::wstring& text) {
    SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void Type(HWND field, const std::wstring& text) {
    for (const wchar_t c : text)
        SendMessageW(field, WM_CHAR, c, 1);
}

void Paste(HWND field, const std::wstring& text) {
    WaitFor([] { return OpenClipboard(nullptr) != FALSE; }, 1s);
    EmptyClipboard();
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    std::memcpy(GlobalLock(memory), text.c_str(), bytes);
    GlobalUnlock(memory);
    SetClipboardData(CF_UNICODETEXT, memory);
    CloseClipboard();
    SendMessageW(field, WM_CHAR, 0x16, 1); // Ctrl+V
}

BoxContent ReadBox(HWND box) {
    BoxContent content;
    content.Caption = Text(box);
    EnumChildWindows(box, ReadBoxPart, reinterpret_cast<LPARAM>(&content));
    return content;
}

void PressOk(HWND dialog) {
    PressButton(dialog, IDOK);
}

void PressCancel(HWND dialog) {
    PressButton(dialog, IDCANCEL);
}

std::wstring FileDialogName(HWND dialog) {
    HWND edit = FileNameEdit(dialog);
    return edit != nullptr ? Text(edit) : std::wstring();
}

void SetFileDialogName(HWND dialog, const std::wstring& name) {
    SetText(FileNameEdit(dialog), name);
}

void ConfirmFileDialog(HWND dialog, const std::wstring& name) {
    SetFileDialogName(dialog, name);
    PressOk(dialog);
}

void PressKey(WORD virtualKey, bool shift) {
    if (shift)
        SendKey(VK_SHIFT, false);
    SendKey(virtualKey, false);
    SendKey(virtualKey, true);
    if (shift)
        SendKey(VK_SHIFT, true);
}

void TypeKeys(const std::wstring& text) {
    for (const wchar_t c : text) {
        const SHORT key = VkKeyScanW(c);
        PressKey(static_cast<WORD>(LOBYTE(key)), (HIBYTE(key) & 1) != 0);
    }
}

RECT PlaceInParent(HWND control) {
    RECT place{};
    GetWindowRect(control, &place);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&place), 2);
    return place;
}

std::filesystem::path ProgramDirectory() {
    std::wstring path(MAX_PATH, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return std::filesystem::path(path).parent_path();
}

} // namespace bytecarve::win32::testing
