#include "SystemCalls.h"

namespace bytecarve::platform {

const SystemCalls& RealSystemCalls() {
    static const SystemCalls real = {
        .createFile = ::CreateFileW,
        .readFile = ::ReadFile,
        .writeFile = ::WriteFile,
        .getFileSizeEx = ::GetFileSizeEx,
        .deviceIoControl = ::DeviceIoControl,
        .flushFileBuffers = ::FlushFileBuffers,
        .setFileInformationByHandle = ::SetFileInformationByHandle,
        .closeHandle = ::CloseHandle,
        .replaceFile = ::ReplaceFileW,
        .moveFileEx = ::MoveFileExW,
        .deleteFile = ::DeleteFileW,
        .getFileAttributes = ::GetFileAttributesW,
        .sleep = ::Sleep,
    };
    return real;
}

} // namespace bytecarve::platform
