#pragma once
// The UTF-8 texts of the window logic as the UTF-16 texts of the Windows
// API and back, through the platform's converter (Platform.h). Every text
// the window shows is valid UTF-8 (the program's own texts, and paths and
// messages that came from the system in UTF-16); one that is not shows as
// nothing. Unpaired UTF-16 surrogates become U+FFFD.

#include <string>

namespace bytecarve::win32 {

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& utf16);

} // namespace bytecarve::win32
