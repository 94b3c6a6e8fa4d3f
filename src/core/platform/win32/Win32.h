#pragma once
// Helpers shared by the Windows implementation of Platform.h: paths as the
// system wants them, and the seam tests use to make the calls of writing
// and of the safe replace fail (the UTF-8 to UTF-16 conversion itself is in
// Platform.h).

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "Platform.h"

#include <string>

namespace bytecarve::platform {

// The path in the form the system's wide functions take: UTF-16, and for a
// path too long for the classic limit of 260 characters its full form with
// the \\?\ prefix. False (with the thread's last error set) for a name no
// file can have: invalid UTF-8 or an embedded NUL.
bool SystemPath(const std::string& utf8, std::wstring& path);

// The path with its folder spelled out (GetFullPathNameW): the replace and
// rename calls want it, which a bare or relative name (out.bin, sub\x) does
// not give. Device names (NUL) come back in their \\.\ form; a path already
// in \\?\ or \\.\ form, or one the system cannot complete, as it is.
std::wstring FullPathName(const std::wstring& path);

// The same lengthening for a UTF-16 path built from one SystemPath gave.
std::wstring LongPathSafe(std::wstring path);

// The calls of writing (WriteAll) and of the safe replace, gathered in one
// table so that a test can make any of them fail, or do something else, at
// a chosen moment: creating the temporary file and opening the destination
// (createFile), writing, flushing, marking the temporary file for deletion
// and back, closing the kept temporary file, replacing, moving, deleting,
// asking whether the destination is still there, and the pauses between
// the tries of a replace. The table holds the system's own calls unless a
// test replaced them. The replace path sets no end of file (a new file is
// written from empty), so SetEndOfFile has no place here.
// Plain calls, each for its reason: opening a source (OpenSource, not the
// save's), closing a handle nothing was written through or that is being
// given up after a failure, the path and handle queries
// (GetFullPathNameW, GetFinalPathNameByHandleW, GetFileType).
struct SystemCalls {
    decltype(&::CreateFileW) createFile;
    decltype(&::WriteFile) writeFile;
    decltype(&::FlushFileBuffers) flushFileBuffers;
    decltype(&::SetFileInformationByHandle) setFileInformationByHandle;
    decltype(&::CloseHandle) closeHandle;
    decltype(&::ReplaceFileW) replaceFile;
    decltype(&::MoveFileExW) moveFileEx;
    decltype(&::DeleteFileW) deleteFile;
    decltype(&::GetFileAttributesW) getFileAttributes;
    decltype(&::Sleep) sleep;
};

// The system's own calls.
const SystemCalls& RealSystemCalls();

// The calls in use.
const SystemCalls& Sys();

// Puts calls in use and returns those they replace. Only while no save
// runs: the table is read without a lock.
SystemCalls ReplaceSystemCalls(const SystemCalls& calls);

} // namespace bytecarve::platform
