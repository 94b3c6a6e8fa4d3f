#pragma once
// Child-window identifiers of the main window's controls, shared with the
// tests that drive the window from another process. None is IDOK (1) or
// IDCANCEL (2), so no control stands for the window's default or cancel
// button.

namespace bytecarve::win32 {

inline constexpr const wchar_t* kMainWindowClass = L"TForm1";
inline constexpr const wchar_t* kApplicationWindowClass = L"TApplication";
inline constexpr const wchar_t* kApplicationTitle = L"Bytecarve";

enum ControlId : int {
    kLabel1 = 101,
    kLabel2,
    kLabel3,
    kLabel4,
    kEdit1,
    kBtOpen,
    kEdit2,
    kEdit3,
    kEdit4,
    kEdit5,
    kBtSave,
    kMemo1,
    kButton1,
    kBtClear,
};

} // namespace bytecarve::win32
