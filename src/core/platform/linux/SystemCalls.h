#pragma once
// The file-system calls that loading and saving make, gathered in one table
// so that a test can make any one of them fail, or stop the process, at a
// chosen moment. The table holds the real calls unless a test replaced them.
//
// Every call the load (OpenSource, ExamineSource, ReadAt, ReadSome) and the
// copy (CopyInSystem, SpliceFromPipe, WriteAll, NextData, SkipAhead, EndHere) make goes through the table, and so do the
// save's opening, examining, writing, flushing, linking, renaming and
// removing of the destination and its temporary file. These are plain calls
// and cannot be made to fail:
// - KindOf's stat, and whether an open stream is usable (IsUsable: fcntl);
// - in the save's walk to the destination (LinkWalk.cpp): the openat and
//   fstat of each folder and link on the way, closing them, and the readlink
//   that tells whether a folder is the process's own descriptor folder;
// - in the save (SafeReplace.cpp): the best-effort hand-back of a replaced
//   file's cached pages (openat, posix_fadvise, close; a failure there
//   changes nothing), the ftruncate and the fcntl that clears O_NONBLOCK on
//   a destination written in place, the fcntl that checks a named stream,
//   and the close of a folder opened to name a folder in a message;
// - the removal of a temporary file by the interrupt handler (unlink).

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/vfs.h>

namespace bytecarve::platform {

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
    ssize_t (*read)(int fd, void* data, size_t size);
    int (*fstatfs)(int fd, struct statfs* fs);
    ssize_t (*copy_file_range)(int in, loff_t* inOffset, int out, loff_t* outOffset, size_t size,
                               unsigned int flags);
    ssize_t (*splice)(int in, loff_t* inOffset, int out, loff_t* outOffset, size_t size,
                      unsigned int flags);
    int (*ftruncate)(int fd, off_t length); // the end of a copy that ends in a hole
};

// The operating system's own calls.
const SystemCalls& RealSystemCalls();

// The calls in use.
const SystemCalls& Sys();

// Puts calls in use and returns those they replace. Only while no load or
// save runs: the table is read without a lock.
SystemCalls ReplaceSystemCalls(const SystemCalls& calls);

} // namespace bytecarve::platform
