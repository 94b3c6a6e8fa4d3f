// Opening, reading and writing files on POSIX systems.

#include "Platform.h"
#include "Sizes.h"
#include "SystemCalls.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace bytecarve::platform {

namespace {

// The reason given for a write that took no byte and set no errno.
constexpr int kNoProgress = EIO;

int AsDescriptor(NativeHandle handle) {
    return static_cast<int>(handle);
}

// File systems whose files state a length that is not their content: /proc
// says 0, /sys says 4096, whatever they hold (and the file systems mounted
// under /sys, /sys/fs/selinux among them, say 0).
bool OnPseudoFileSystem(int fd) {
    struct statfs fs;
    if (Sys().fstatfs(fd, &fs) != 0)
        return false;
    switch (fs.f_type) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case SELINUX_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

// Waits until fd can be read (POLLIN) or written (POLLOUT): for a pipe or
// FIFO opened non-blocking, whose calls fail with EAGAIN instead of
// waiting. An end that closed counts as ready (the next call tells). Waits
// for as long as it takes: a signal that ends the process (SIGINT, SIGTERM)
// ends the wait too, and one that does not is waited through. False with
// errno when the wait itself fails.
bool WaitUntilReady(int fd, short events) {
    struct pollfd one {fd, events, 0};
    for (;;) {
        const int n = Sys().poll(&one, 1, -1);
        if (n >= 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

bool WouldWait(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

} // namespace

// ---- SystemError ------------------------------------------------------------

SystemError SystemError::Last() {
    return SystemError{errno};
}

std::string SystemError::Text() const {
    return std::strerror(code);
}

void SystemError::MakeLast() const {
    errno = code;
}

// ---- File -------------------------------------------------------------------

NativeHandle File::Invalid() {
    return -1;
}

bool File::IsOpen() const {
    return handle_ >= 0;
}

bool File::Close() {
    const bool closed = !IsOpen() || !owned_ || Sys().close(AsDescriptor(handle_)) == 0;
    handle_ = Invalid();
    owned_ = false;
    return closed;
}

void File::Drop() noexcept {
    if (IsOpen() && owned_)
        close(AsDescriptor(handle_));
    handle_ = Invalid();
    owned_ = false;
}

// ---- Sources ----------------------------------------------------------------

namespace {

Source NotHad(SourceFailure failure, int error) {
    Source source;
    source.failure = failure;
    source.error = SystemError{error};
    return source;
}

// The position and the length of a file or disk device. A file of /proc or
// /sys is read in order, whatever length it states; any other file that
// will not tell its length is a failed read.
Source Measured(File file, const struct stat& st) {
    const int fd = AsDescriptor(file.Native());
    const bool pseudo = S_ISREG(st.st_mode) && OnPseudoFileSystem(fd);
    const off_t position = Sys().lseek(fd, 0, SEEK_CUR);
    const off_t end = position < 0 ? -1 : Sys().lseek(fd, 0, SEEK_END);
    Source source;
    if (end < 0 && !pseudo)
        return NotHad(SourceFailure::Length, errno);
    source.file = std::move(file);
    if (end < 0) {
        source.shape.stated = std::nullopt;
        source.error = SystemError::Last();
        return source;
    }
    Sys().lseek(fd, position, SEEK_SET);
    const auto length = static_cast<std::uint64_t>(std::max<off_t>(end - position, 0));
    source.shape.stated = length;
    source.shape.base = static_cast<std::uint64_t>(position);
    // An empty regular file is a file of 0 bytes, a source like any other;
    // only the pseudo files' stated length (0 or a page) is not their size.
    source.shape.sized = !pseudo;
    source.shape.size = source.shape.sized ? length : 0;
    return source;
}

} // namespace

Source OpenSource(const std::string& path, SourceUse use) {
    // O_NONBLOCK: a FIFO without a writer opens at once instead of hanging;
    // regular files and disks ignore it.
    const int nonBlocking = use == SourceUse::LoadWhole ? O_NONBLOCK : 0;
    File file =
        File::Own(Sys().open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | nonBlocking, 0));
    if (!file.IsOpen())
        return NotHad(SourceFailure::Open, errno);
    return ExamineSource(std::move(file));
}

Source ExamineSource(File file) {
    struct stat st {};
    if (Sys().fstat(AsDescriptor(file.Native()), &st) != 0)
        return NotHad(SourceFailure::Examine, errno);
    if (S_ISDIR(st.st_mode))
        return NotHad(SourceFailure::Examine, EISDIR);
    if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))
        return Measured(std::move(file), st);
    // Pipes, sockets, terminals and other devices: read in order, and
    // stating no length.
    Source source;
    source.file = std::move(file);
    return source;
}

std::int64_t ReadSome(const File& file, void* data, std::int64_t size) {
    const int fd = AsDescriptor(file.Native());
    for (;;) {
        const ssize_t got = Sys().read(fd, data, static_cast<std::size_t>(size));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && WouldWait(errno) && WaitUntilReady(fd, POLLIN))
            continue;
        return got;
    }
}

std::int64_t ReadSomeAt(const File& file, void* data, std::int64_t size, At where) {
    for (;;) {
        const ssize_t got =
            Sys().pread(AsDescriptor(file.Native()), data, static_cast<std::size_t>(size),
                        static_cast<off_t>(where.offset));
        if (got < 0 && errno == EINTR)
            continue;
        return got;
    }
}

std::int64_t CopyInSystem(const File& in, const File& out, std::uint64_t size, At from) {
    // Page cache to page cache (or shared extents), where both ends allow.
    for (;;) {
        loff_t offset = static_cast<loff_t>(from.offset);
        const ssize_t n =
            Sys().copy_file_range(AsDescriptor(in.Native()), &offset, AsDescriptor(out.Native()),
                                  nullptr, static_cast<std::size_t>(size), 0);
        if (n < 0 && errno == EINTR)
            continue;
        return n;
    }
}

std::size_t PageSize() {
    static const std::size_t size = [] {
        const long page = sysconf(_SC_PAGESIZE);
        return page > 0 ? static_cast<std::size_t>(page) : std::size_t{4096};
    }();
    return size;
}

namespace {

// File systems where copy_file_range is a copy on the server: the bytes
// never cross the network, whatever the offsets.
bool OnNetworkFileSystem(int fd) {
    constexpr unsigned long kCifs = 0xFF534D42, kSmb2 = 0xFE534D42, kCeph = 0x00C36400;
    struct statfs fs;
    if (Sys().fstatfs(fd, &fs) != 0)
        return false;
    const auto type = static_cast<unsigned long>(fs.f_type);
    return type == NFS_SUPER_MAGIC || type == SMB_SUPER_MAGIC || type == kCifs ||
           type == kSmb2 || type == kCeph;
}

} // namespace

bool CopyInSystemPays(const File& in, At from, const File& out) {
    // Measured on ext4 (512 MiB, page cache to page cache): where the source
    // and destination offsets lie differently within a page, the kernel's
    // copy (through a pipe, page by page) takes some 10-20 % more processor
    // time than 1 MiB reads and writes; where they lie alike it takes less.
    // File systems that clone extents (XFS, btrfs) do so only for offsets
    // that lie alike, so nothing is lost there.
    const off_t position = Sys().lseek(AsDescriptor(out.Native()), 0, SEEK_CUR);
    if (position < 0)
        return true; // a pipe or the like: the kernel refuses and says so
    const std::uint64_t page = PageSize();
    if ((from.offset - static_cast<std::uint64_t>(position)) % page == 0)
        return true;
    return OnNetworkFileSystem(AsDescriptor(in.Native()));
}

DataExtent NextData(const File& file, At from) {
    const int fd = AsDescriptor(file.Native());
    struct stat st {};
    if (Sys().fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    const auto length = static_cast<std::uint64_t>(st.st_size);
    if (from.offset >= length)
        return {true, length, length};
    // SEEK_DATA and SEEK_HOLE move the position, which other readers of an
    // inherited descriptor (standard input) see: it is put back.
    const off_t position = Sys().lseek(fd, 0, SEEK_CUR);
    if (position < 0)
        return {};
    DataExtent extent;
    const off_t data = Sys().lseek(fd, static_cast<off_t>(from.offset), SEEK_DATA);
    if (data < 0 && errno == ENXIO) {
        extent = {true, length, length};
    } else if (data >= 0) {
        const off_t hole = Sys().lseek(fd, data, SEEK_HOLE);
        if (hole >= data)
            extent = {true, static_cast<std::uint64_t>(data), static_cast<std::uint64_t>(hole)};
    }
    Sys().lseek(fd, position, SEEK_SET);
    return extent;
}

bool SkipAhead(const File& out, std::uint64_t count) {
    return Sys().lseek(AsDescriptor(out.Native()), static_cast<off_t>(count), SEEK_CUR) >= 0;
}

bool EndHere(const File& out) {
    const int fd = AsDescriptor(out.Native());
    const off_t position = Sys().lseek(fd, 0, SEEK_CUR);
    return position >= 0 && Sys().ftruncate(fd, position) == 0;
}

File OpenDiscardSink() {
    return File::Own(Sys().open("/dev/null", O_WRONLY | O_CLOEXEC, 0));
}

std::int64_t SpliceFromPipe(const File& in, const File& out, std::uint64_t size) {
    const int from = AsDescriptor(in.Native());
    const int to = AsDescriptor(out.Native());
    for (;;) {
        const ssize_t n = Sys().splice(from, nullptr, to, nullptr, static_cast<std::size_t>(size),
                                       SPLICE_F_MOVE);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        // A non-blocking pipe with nothing in it now, or an end opened
        // non-blocking with no room: waited on, one end after the other
        // (each wait ends at once where that end is ready).
        if (WouldWait(errno) && WaitUntilReady(from, POLLIN) && WaitUntilReady(to, POLLOUT))
            continue;
        // Refused before any byte moved (neither end is a pipe, an end opened
        // for appending or that cannot take spliced pages, a kernel without
        // the call), or failed.
        return -1;
    }
}

PathKind KindOf(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return PathKind::Missing;
    if (S_ISDIR(st.st_mode))
        return PathKind::Folder;
    return S_ISREG(st.st_mode) ? PathKind::RegularFile : PathKind::Other;
}

// ---- Writing ----------------------------------------------------------------

bool WriteAll(const File& file, const void* data, std::size_t size) {
    // At most kMostPerWrite per call (Sizes.h says why).
    constexpr std::size_t kMostPerCall = kMostPerWrite;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = Sys().write(AsDescriptor(file.Native()), bytes + done,
                                      std::min(size - done, kMostPerCall));
        if (n < 0 && errno == EINTR)
            continue;
        // A stream opened non-blocking (standard output) with no room now.
        if (n < 0 && WouldWait(errno) &&
            WaitUntilReady(AsDescriptor(file.Native()), POLLOUT))
            continue;
        if (n < 0)
            return false;
        // A write that takes nothing sets no errno: what errno holds is an
        // earlier call's (a refused copy_file_range's EXDEV). Its own reason.
        if (n == 0) {
            errno = kNoProgress;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

File StandardInput() {
    return File::Borrow(STDIN_FILENO);
}

File StandardOutput() {
    return File::Borrow(STDOUT_FILENO);
}

} // namespace bytecarve::platform
