#pragma once
// Helpers shared by the Windows implementation of Platform.h: paths as the
// system wants them (the UTF-8 to UTF-16 conversion itself is in
// Platform.h). The seam tests use to make the calls of writing and of the
// safe replace fail is SystemCalls.h.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "Platform.h"

#include <cstdint>
#include <string>

namespace bytecarve::platform {

// One ReadFile or WriteFile moves at most a DWORD's worth; a gigabyte per
// call keeps every count well inside it (and is whole sectors of any size).
constexpr std::int64_t kLargestTransfer = std::int64_t{1} << 30;

// The path in the form the system's wide functions take: UTF-16, and for a
// path too long for the classic limit of 260 characters its full form with
// the \\?\ prefix; a name of a file's unnamed data stream (file.bin::$DATA)
// as the file's own. False (with the thread's last error set) for a name no
// file can have: invalid UTF-8 or an embedded NUL.
bool SystemPath(const std::string& utf8, std::wstring& path);

// The path with its folder spelled out (GetFullPathNameW): the replace and
// rename calls want it, which a bare or relative name (out.bin, sub\x) does
// not give. Device names (NUL) come back in their \\.\ form; a path already
// in \\?\ or \\.\ form, or one the system cannot complete, as it is.
std::wstring FullPathName(const std::wstring& path);

// The same lengthening for a UTF-16 path built from one SystemPath gave.
std::wstring LongPathSafe(std::wstring path);

// What path names, following links, opened for no access at all (which
// nothing refuses; folders are opened with backup semantics), only to ask
// what it is. Not open when there is none or it cannot be opened.
File OpenProbe(const std::string& path);

} // namespace bytecarve::platform
