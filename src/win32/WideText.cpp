#include "WideText.h"

#include "platform/win32/Win32.h"

namespace bytecarve::win32 {

std::wstring Widen(const std::string& utf8) {
    if (utf8.empty())
        return {};
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                        length);
    return wide;
}

std::string Narrow(const std::wstring& utf16) {
    return platform::win32::ToUtf8(utf16);
}

} // namespace bytecarve::win32
