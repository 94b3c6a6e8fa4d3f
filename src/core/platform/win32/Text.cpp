#include "Win32.h"

#include <string_view>

namespace bytecarve::platform {

namespace {

constexpr std::size_t kClassicPathLimit = MAX_PATH - 1; // 259 characters and the NUL

bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// GetFullPathNameW's answer, or false where the system cannot complete the path.
bool CompletePath(const std::wstring& path, std::wstring& full) {
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return false;
    full.assign(needed, L'\0');
    const DWORD got = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (got == 0 || got >= needed)
        return false;
    full.resize(got);
    return true;
}

bool HasSystemPrefix(const std::wstring& path) {
    return StartsWith(path, L"\\\\?\\") || StartsWith(path, L"\\\\.\\");
}

// A file's unnamed data stream named as such (file.bin::$DATA, any case) is
// the file itself: the name is cut to the file's, so that the checks and the
// save see that file, as Windows itself opens it (Wine, and the rule that a
// named stream is written in place, would take it for something else).
void NameTheFileItself(std::wstring& path) {
    constexpr std::wstring_view kUnnamedStream = L"::$DATA";
    if (path.size() <= kUnnamedStream.size())
        return;
    const std::size_t at = path.size() - kUnnamedStream.size();
    const wchar_t before = path[at - 1];
    if (_wcsicmp(path.c_str() + at, kUnnamedStream.data()) == 0 && before != L':' &&
        before != L'\\' && before != L'/')
        path.resize(at);
}

} // namespace

bool ToWide(const std::string& utf8, std::wstring& wide) {
    wide.clear();
    if (utf8.empty())
        return true;
    const int length = static_cast<int>(utf8.size());
    const int needed =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, nullptr, 0);
    if (needed <= 0)
        return false;
    wide.resize(static_cast<std::size_t>(needed));
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, wide.data(),
                               needed) == needed;
}

std::string ToUtf8(const std::wstring& wide) {
    if (wide.empty())
        return {};
    const int length = static_cast<int>(wide.size());
    const int needed =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(needed > 0 ? needed : 0), '\0');
    if (needed > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, utf8.data(), needed, nullptr, nullptr);
    return utf8;
}

std::wstring FullPathName(const std::wstring& path) {
    std::wstring full;
    if (HasSystemPrefix(path) || !CompletePath(path, full))
        return path;
    return full;
}

std::wstring LongPathSafe(std::wstring path) {
    std::wstring full;
    if (path.size() <= kClassicPathLimit || HasSystemPrefix(path) || !CompletePath(path, full))
        return path;
    if (HasSystemPrefix(full))
        return full;
    if (StartsWith(full, L"\\\\")) // \\server\share\... becomes \\?\UNC\server\share\...
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

bool SystemPath(const std::string& utf8, std::wstring& path) {
    if (utf8.find('\0') != std::string::npos) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    if (!ToWide(utf8, path)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return false;
    }
    NameTheFileItself(path);
    path = LongPathSafe(std::move(path));
    return true;
}

} // namespace bytecarve::platform
