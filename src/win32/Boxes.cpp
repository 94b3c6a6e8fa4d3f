#include "Boxes.h"

#include "ControlIds.h"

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

} // namespace

void ShowPlainBox(HWND owner, const std::wstring& text) {
    MessageBoxW(owner, text.c_str(), kApplicationTitle, MB_OK);
}

void ShowErrorBox(HWND owner, const std::wstring& text) {
    MessageBoxW(owner, text.c_str(), kApplicationTitle, MB_OK | MB_ICONERROR);
}

bool AskOpenPath(HWND owner, const std::wstring& startName, std::wstring& path) {
    return RunFileDialog(GetOpenFileNameW, owner, startName, path);
}

bool AskSavePath(HWND owner, const std::wstring& startName, std::wstring& path) {
    return RunFileDialog(GetSaveFileNameW, owner, startName, path);
}

} // namespace bytecarve::win32
