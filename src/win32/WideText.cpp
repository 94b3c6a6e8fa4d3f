#include "WideText.h"

#include "Platform.h"

namespace bytecarve::win32 {

std::wstring Widen(const std::string& utf8) {
    std::wstring wide;
    if (!platform::ToWide(utf8, wide))
        wide.clear();
    return wide;
}

std::string Narrow(const std::wstring& utf16) {
    return platform::ToUtf8(utf16);
}

} // namespace bytecarve::win32
