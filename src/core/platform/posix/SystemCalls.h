#pragma once
// The file-system calls that loading and saving make, gathered in one table
// so that a test can make any one of them fail, or stop the process, at a
// chosen moment. The table holds the real calls unless a test replaced them.

#include <sys/stat.h>
#include <sys/types.h>

namespace bytecarve {

struct SystemCalls {
    int (*open)(const char* path, int flags, mode_t mode);
    int (*openat)(int folder, const char* path, int flags, mode_t mode);
    int (*close)(int fd);
    int (*fstat)(int fd, struct stat* st);
    ssize_t (*readlinkat)(int folder, const char* path, char* buffer, size_t size);
    int (*faccessat)(int folder, const char* path, int mode, int flags);
    int (*fchmod)(int fd, mode_t mode);
    int (*fchown)(int fd, uid_t owner, gid_t group);
    ssize_t (*write)(int fd, const void* data, size_t size);
    ssize_t (*pread)(int fd, void* data, size_t size, off_t offset);
    off_t (*lseek)(int fd, off_t offset, int whence);
    int (*fsync)(int fd);
    int (*renameat)(int fromFolder, const char* from, int toFolder, const char* to);
    int (*linkat)(int fromFolder, const char* from, int toFolder, const char* to, int flags);
    int (*unlinkat)(int folder, const char* path, int flags);
};

// The operating system's own calls.
const SystemCalls& RealSystemCalls();

// The calls in use.
const SystemCalls& Sys();

// Puts calls in use and returns those they replace. Only while no load or
// save runs: the table is read without a lock.
SystemCalls ReplaceSystemCalls(const SystemCalls& calls);

} // namespace bytecarve
