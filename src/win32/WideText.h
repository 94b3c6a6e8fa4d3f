#pragma once
// Conversions between the UTF-8 texts of the window logic and the UTF-16
// texts of the Windows API. Invalid sequences become U+FFFD.

#include <string>

namespace bytecarve::win32 {

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& utf16);

} // namespace bytecarve::win32
