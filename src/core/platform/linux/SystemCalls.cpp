#include "SystemCalls.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace bytecarve::platform {

namespace {

// open and openat take their mode as a variadic argument: these give them a
// fixed signature that a table can hold.
int OpenFile(const char* path, int flags, mode_t mode) {
    return ::open(path, flags, mode);
}

int OpenFileAt(int folder, const char* path, int flags, mode_t mode) {
    return ::openat(folder, path, flags, mode);
}

constexpr SystemCalls kReal = {
    OpenFile, OpenFileAt, ::close, ::fstat,  ::readlinkat, ::faccessat, ::fchmod,
    ::fchown, ::write,    ::pread, ::lseek, ::fsync, ::renameat, ::linkat, ::unlinkat,
    ::read, ::fstatfs, ::copy_file_range, ::splice, ::ftruncate,
};

SystemCalls inUse = kReal;

} // namespace

const SystemCalls& RealSystemCalls() {
    return kReal;
}

const SystemCalls& Sys() {
    return inUse;
}

SystemCalls ReplaceSystemCalls(const SystemCalls& calls) {
    const SystemCalls replaced = inUse;
    inUse = calls;
    return replaced;
}

} // namespace bytecarve::platform
