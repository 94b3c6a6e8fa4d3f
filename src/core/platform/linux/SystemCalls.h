#pragma once
// The file-system calls that loading, copying and saving make, gathered in
// one table so that a test can make any one of them fail, return a chosen
// value, or stop the process, at a chosen moment. The table holds the real
// calls unless a test replaced them.
//
// Every call the load (OpenSource, ExamineSource, WidenPipe, ReadAt,
// ReadSome), the copy (CopyInSystem, SpliceFromPipe and OpenDiscardSink's /dev/null,
// WriteAll, the waits for a non-blocking stream, and the hole-keeping
// NextData, SkipAhead and EndHere) and the save make goes
// through the table: opening, examining, truncating, writing, flushing,
// linking, renaming and removing the destination and its temporary file,
// and in the walk to the destination (LinkWalk.cpp) the openat, fstat and
// readlinkat of each folder and link on the way (entries of their own, the
// ...OnPath ones, so that a fault in the destination's own calls is counted
// the same however deep its path lies) and the readlink that tells whether
// a folder is the process's own descriptor folder. Sys() and
// ReplaceSystemCalls, the same for both systems, are in SystemCallSeam.h.
//
// These stay plain calls, each for its reason:
// - any File's close when it is destroyed instead of closed (the walk's
//   folders and links, a descriptor given up after a failure; File::Close
//   goes through the table): a failure there has nothing to report and
//   changes nothing;
// - in the save, the best-effort hand-back of a replaced file's cached pages
//   (ForgetCachedContent: openat, cachestat, posix_fadvise): a failure there
//   changes nothing;
// - the removal of a temporary file by the interrupt handler (unlink): it
//   runs in a signal handler, which must not depend on a table a test may
//   be changing;
// - KindOf's stat: the window's test whether a file exists before it opens
//   it, never a save's;
// - writing a message to standard error (PrintError): the report's own
//   channel, whose failure nothing could report;
// - the memory calls (mmap, madvise) and the process's set-up (sigaction,
//   setrlimit), which are no file-system calls.

#include "platform/SystemCallSeam.h"

#include <poll.h>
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
    // Waiting for a stream opened non-blocking (a pipe or FIFO with nothing
    // in it yet, or no room).
    int (*poll)(struct pollfd* fds, nfds_t count, int timeout);
    // fcntl with one integer argument (F_GETFL, F_SETFL, F_SETPIPE_SZ).
    int (*fcntl)(int fd, int command, long argument);
    int (*ftruncate)(int fd, off_t length);
    // The walk's steps through each folder and link on the way.
    int (*openatOnPath)(int folder, const char* path, int flags, mode_t mode);
    int (*fstatOnPath)(int fd, struct stat* st);
    ssize_t (*readlinkatOnPath)(int folder, const char* path, char* buffer, size_t size);
    ssize_t (*readlink)(const char* path, char* buffer, size_t size);
};

} // namespace bytecarve::platform
