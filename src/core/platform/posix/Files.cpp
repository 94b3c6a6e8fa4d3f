// Opening, reading and writing files on POSIX systems.

#include "Platform.h"
#include "SystemCalls.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace bytecarve::platform {

namespace {

int AsDescriptor(NativeHandle handle) {
    return static_cast<int>(handle);
}

// File systems whose files state a length that is not their content: /proc
// says 0, /sys says 4096, whatever they hold.
bool OnPseudoFileSystem(int fd) {
    struct statfs fs;
    if (fstatfs(fd, &fs) != 0)
        return false;
    switch (fs.f_type) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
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

// ---- Sources ----------------------------------------------------------------

Source OpenSource(const std::string& path) {
    Source source;
    // O_NONBLOCK: a FIFO without a writer opens at once instead of hanging.
    source.file =
        File::Own(Sys().open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
    struct stat st {};
    if (!source.file.IsOpen() || Sys().fstat(AsDescriptor(source.file.Native()), &st) != 0 ||
        S_ISDIR(st.st_mode)) {
        source.error = SystemError{S_ISDIR(st.st_mode) ? EISDIR : errno};
        source.file.Close();
        return source;
    }
    // The length of what the descriptor refers to: of a file or block
    // device; none for pipes, sockets, terminals and other files without
    // one. A file that has a length but cannot tell it is a failed read.
    const off_t end = Sys().lseek(AsDescriptor(source.file.Native()), 0, SEEK_END);
    if (end >= 0) {
        source.sized = true;
        source.size = end;
        lseek(AsDescriptor(source.file.Native()), 0, SEEK_SET); // read in order from the start
    } else if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) {
        source.error = SystemError::Last();
        source.lengthUnknown = true;
        source.file.Close();
    }
    return source;
}

File OpenForReading(const std::string& path) {
    return File::Own(open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
}

std::optional<SourceShape> DescribeSource(const File& file) {
    const int fd = AsDescriptor(file.Native());
    struct stat st;
    if (fstat(fd, &st) != 0)
        return std::nullopt;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return std::nullopt;
    }
    SourceShape shape;
    const bool regular = S_ISREG(st.st_mode) && st.st_size > 0 && !OnPseudoFileSystem(fd);
    if (!regular && !S_ISBLK(st.st_mode))
        return shape;
    const off_t position = lseek(fd, 0, SEEK_CUR);
    const off_t end = regular ? st.st_size : lseek(fd, 0, SEEK_END);
    if (position < 0 || end < 0)
        return std::nullopt;
    lseek(fd, position, SEEK_SET);
    shape.sized = true;
    shape.base = static_cast<std::uint64_t>(position);
    shape.size = static_cast<std::uint64_t>(std::max<off_t>(end - position, 0));
    return shape;
}

std::int64_t ReadSome(const File& file, void* data, std::int64_t size) {
    for (;;) {
        const ssize_t got = read(AsDescriptor(file.Native()), data, static_cast<std::size_t>(size));
        if (got < 0 && errno == EINTR)
            continue;
        return got;
    }
}

std::int64_t ReadSomeAt(const File& file, void* data, std::int64_t size, std::uint64_t offset) {
    for (;;) {
        const ssize_t got = Sys().pread(AsDescriptor(file.Native()), data,
                                        static_cast<std::size_t>(size), static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        return got;
    }
}

std::int64_t CopyInSystem(const File& in, std::uint64_t offset, const File& out,
                          std::uint64_t size) {
    // Page cache to page cache (or shared extents), where both ends allow.
    for (;;) {
        loff_t from = static_cast<loff_t>(offset);
        const ssize_t n =
            copy_file_range(AsDescriptor(in.Native()), &from, AsDescriptor(out.Native()), nullptr,
                            static_cast<std::size_t>(size), 0);
        if (n < 0 && errno == EINTR)
            continue;
        return n;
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

bool FileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// ---- Writing ----------------------------------------------------------------

bool WriteAll(const File& file, const void* data, std::size_t size) {
    // At most 1 MiB per call. The kernel caches a larger write of a file in
    // 2 MiB pieces of memory, and on virtual machines that hand idle memory
    // back to the host such pieces cost several times more to fill after a
    // few seconds of idle. Smaller calls gain nothing more.
    constexpr std::size_t kMostPerCall = std::size_t{1} << 20;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = Sys().write(AsDescriptor(file.Native()), bytes + done,
                                      std::min(size - done, kMostPerCall));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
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

bool IsUsable(const File& file) {
    return file.IsOpen() && fcntl(AsDescriptor(file.Native()), F_GETFL) >= 0;
}

} // namespace bytecarve::platform
