#include "Win32WindowFace.h"

#include "Boxes.h"
#include "Unit1.h"
#include "WideText.h"
#include "WindowControls.h"

namespace bytecarve::win32 {

namespace {

std::wstring WindowText(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

} // namespace

HWND Win32WindowFace::Field(WindowField field) const {
    return GetDlgItem(form_.Handle(), ControlOf(field).id);
}

std::string Win32WindowFace::FieldText(WindowField field) const {
    return Narrow(WindowText(Field(field)));
}

void Win32WindowFace::SetFieldText(WindowField field, const std::string& text) {
    SetWindowTextW(Field(field), Widen(text).c_str());
}

void Win32WindowFace::ClearField(WindowField field) {
    SetWindowTextW(Field(field), L"");
}

// The line goes below everything the log holds and ends with a line break;
// after text that does not end in one, the break comes first instead.
void Win32WindowFace::AppendLog(const std::string& line) {
    const std::wstring text = WindowText(form_.Memo1);
    const bool atLineStart = text.empty() || text.ends_with(L"\r\n");
    const std::wstring added = atLineStart ? Widen(line) + L"\r\n" : L"\r\n" + Widen(line);
    const auto end = static_cast<LPARAM>(text.size());
    SendMessageW(form_.Memo1, EM_SETSEL, static_cast<WPARAM>(end), end);
    SendMessageW(form_.Memo1, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(added.c_str()));
}

void Win32WindowFace::ShowMessage(const std::string& text) {
    ShowPlainBox(form_.Owner().BoxOwner(), Widen(text));
}

bool Win32WindowFace::AskPathToOpen(const std::string& startName, std::string& path) {
    std::wstring chosen;
    if (!AskOpenPath(form_.Handle(), Widen(startName), chosen))
        return false;
    path = Narrow(chosen);
    return true;
}

bool Win32WindowFace::AskPathToSave(const std::string& startName, std::string& path) {
    std::wstring chosen;
    if (!AskSavePath(form_.Handle(), Widen(startName), chosen))
        return false;
    path = Narrow(chosen);
    return true;
}

void Win32WindowFace::BeginBusy() {
    if (busy_++ == 0)
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
}

void Win32WindowFace::EndBusy() {
    if (--busy_ == 0)
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
}

// Closing the main window ends the program once the handler has returned.
void Win32WindowFace::CloseWindow() {
    PostMessageW(form_.Handle(), WM_CLOSE, 0, 0);
}

} // namespace bytecarve::win32
