#pragma once
// The calls of reading and writing (ReadSome, ReadSomeAt, WriteAll), of
// measuring a raw disk or volume (Devices.h) and of the safe replace,
// gathered in one table so that a test can make any of them fail, or do
// something else, at a chosen moment, or stand in for a device this machine
// lacks: opening a source, the destination, the temporary file
// (createFile), reading, writing, a file's size, the device queries
// (deviceIoControl: sector size, geometry, length, reads past a volume's
// file system), flushing, marking the temporary file for deletion and back,
// closing the kept temporary file, replacing, moving, deleting, asking
// whether the destination is still there, and the pauses between the tries
// of a replace. The table holds the system's own calls unless a test
// replaced them (SystemCallSeam.h). The replace path sets no end of file (a
// new file is written from empty), so SetEndOfFile has no place here.
// Plain calls, each for its reason: closing a handle nothing was written
// through or that is being given up after a failure (a File destroyed
// instead of closed), the probe that only asks what a name is (OpenProbe),
// the path and handle queries (GetFullPathNameW, GetFinalPathNameByHandleW,
// GetFileType, GetFileInformationByHandle, GetConsoleMode,
// SetFilePointerEx), and writing a message to standard error or a console
// (PrintError, PrintOutput's WriteConsoleW), the report's own channel.

#include "Win32.h"
#include "platform/SystemCallSeam.h"

namespace bytecarve::platform {

struct SystemCalls {
    decltype(&::CreateFileW) createFile;
    decltype(&::ReadFile) readFile;
    decltype(&::WriteFile) writeFile;
    decltype(&::GetFileSizeEx) getFileSizeEx;
    decltype(&::DeviceIoControl) deviceIoControl;
    decltype(&::FlushFileBuffers) flushFileBuffers;
    decltype(&::SetFileInformationByHandle) setFileInformationByHandle;
    decltype(&::CloseHandle) closeHandle;
    decltype(&::ReplaceFileW) replaceFile;
    decltype(&::MoveFileExW) moveFileEx;
    decltype(&::DeleteFileW) deleteFile;
    decltype(&::GetFileAttributesW) getFileAttributes;
    decltype(&::Sleep) sleep;
};

} // namespace bytecarve::platform
