#pragma once
// Helpers shared by the Windows implementation of Platform.h: the UTF-8 to
// UTF-16 boundary, paths as the system wants them, and the one seam tests use
// to make writes fail.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "Platform.h"

#include <string>

namespace bytecarve::platform::win32 {

// UTF-8 to UTF-16 and back (Platform.h).
using platform::ToUtf8;
using platform::ToWide;

// The path in the form the system's wide functions take: UTF-16, and for a
// path too long for the classic limit of 260 characters its full form with
// the \\?\ prefix. False (with the thread's last error set) for a name no
// file can have: invalid UTF-8 or an embedded NUL.
bool SystemPath(const std::string& utf8, std::wstring& path);

// The same lengthening for a UTF-16 path built from one SystemPath gave.
std::wstring LongPathSafe(std::wstring path);

// Where every write of the implementation goes. Tests replace it to make a
// write fail the way a full disk does; the program never changes it.
using WriteFileFunction = BOOL(WINAPI*)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
extern WriteFileFunction writeFile;

} // namespace bytecarve::platform::win32
