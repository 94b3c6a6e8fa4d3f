#include "SystemCalls.h"

namespace bytecarve::platform {

const SystemCalls& RealSystemCalls() {
    static const SystemCalls real = {
        ::CreateFileW,        ::WriteFile,    ::FlushFileBuffers, ::SetFileInformationByHandle,
        ::CloseHandle,        ::ReplaceFileW, ::MoveFileExW,      ::DeleteFileW,
        ::GetFileAttributesW, ::Sleep,
    };
    return real;
}

} // namespace bytecarve::platform
