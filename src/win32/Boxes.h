#pragma once
// The program's modal boxes and file dialogs, each owned by the window given
// and captioned "Bytecarve" where it is a box. The boxes are owned by the
// application window; while one is up, every window of the program is
// disabled, and afterwards the window and control that were active have the
// focus again.

#include <windows.h>

#include <string>

namespace bytecarve::win32 {

// The plain message box: no icon, one OK button that Enter and Esc close,
// at the centre of the screen.
void ShowPlainBox(HWND owner, const std::wstring& text);

// The error box: the error icon and one OK button.
void ShowErrorBox(HWND owner, const std::wstring& text);

// The system's open and save dialogs at their default settings: the
// read-only box hidden, resizable, every file listed (no filter), no
// extension added, no question before an existing file is replaced, and
// neither a typed name nor its folder need exist beforehand for Open.
// startName fills the name box (nothing when empty). True with the
// confirmed full path; false when cancelled or when the dialog failed.
bool AskOpenPath(HWND owner, const std::wstring& startName, std::wstring& path);
bool AskSavePath(HWND owner, const std::wstring& startName, std::wstring& path);

} // namespace bytecarve::win32
