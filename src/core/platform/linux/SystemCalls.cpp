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

// fcntl takes its argument as a variadic one too.
int FileControl(int fd, int command, long argument) {
    return ::fcntl(fd, command, argument);
}

constexpr SystemCalls kReal = {
    OpenFile, OpenFileAt, ::close, ::fstat,  ::readlinkat, ::faccessat, ::fchmod,
    ::fchown, ::write,    ::pread, ::lseek, ::fsync, ::renameat, ::linkat, ::unlinkat,
    ::read, ::fstatfs, ::copy_file_range, ::splice, ::poll, FileControl, ::ftruncate,
    OpenFileAt, ::fstat, ::readlinkat, ::readlink,
};

} // namespace

const SystemCalls& RealSystemCalls() {
    return kReal;
}

} // namespace bytecarve::platform
