#pragma once
// Paths as the Windows tests spell and compare them.

#include "platform/win32/Win32.h"

#include <algorithm>
#include <string>

namespace bytecarve::test {

// A UTF-8 path in the UTF-16 that Windows' own functions take.
inline std::wstring Wide(const std::string& utf8) {
    std::wstring wide;
    platform::ToWide(utf8, wide);
    return wide;
}

// The same path with forward slashes instead of backslashes.
inline std::string WithSlashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

} // namespace bytecarve::test
