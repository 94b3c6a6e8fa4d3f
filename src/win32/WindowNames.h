#pragma once
// The names by which the program's windows are known outside it: the tests
// that drive the window from another process find them by these. The main
// window's controls are in the table of controls (WindowControls.h).

namespace bytecarve::win32 {

inline constexpr const wchar_t* kMainWindowClass = L"TForm1";
inline constexpr const wchar_t* kApplicationWindowClass = L"TApplication";
inline constexpr const wchar_t* kApplicationTitle = L"Bytecarve";

} // namespace bytecarve::win32
