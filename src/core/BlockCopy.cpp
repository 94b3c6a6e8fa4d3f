#include "BlockCopy.h"

#include "FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace bytecarve {

namespace {

// Each copy_file_range call moves at most this much, so that progress is
// reported often enough even on slow disks.
constexpr std::uint64_t kKernelPiece = 8u << 20;

constexpr int kNoOutput = -1;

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

CopyResult Stopped(CopyResult::Stop stop, std::uint64_t done, int error = 0) {
    return CopyResult{stop, error, done};
}

} // namespace

std::optional<SourceShape> DescribeSource(int fd) {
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

BlockCopier::BlockCopier(CopyProgress progress) : progress_(std::move(progress)) {}

BlockCopier::~BlockCopier() = default;

char* BlockCopier::Buffer() {
    if (!buffer_)
        buffer_ = std::make_unique_for_overwrite<char[]>(kBufferSize);
    return buffer_.get();
}

void BlockCopier::Report(std::uint64_t done) const {
    if (progress_)
        progress_(done);
}

CopyResult BlockCopier::CopyAt(int in, std::uint64_t offset, std::uint64_t size, int out) {
    // The kernel copies page cache to page cache (or shares extents) with
    // no trip through this process. Where it cannot (another file system,
    // a pipe, a device, an appending descriptor) or stops early, the buffer
    // takes over from where it got to and reports the true cause.
    std::uint64_t done = 0;
    while (done < size) {
        loff_t from = static_cast<loff_t>(offset + done);
        const auto piece = static_cast<std::size_t>(std::min(size - done, kKernelPiece));
        const ssize_t n = copy_file_range(in, &from, out, nullptr, piece, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return CopyThroughBuffer(in, offset + done, size - done, out, done);
        done += static_cast<std::uint64_t>(n);
        Report(done);
    }
    return Stopped(CopyResult::Stop::Done, done);
}

CopyResult BlockCopier::Skip(int in, std::uint64_t count) {
    return CopyThroughBuffer(in, std::nullopt, count, kNoOutput, 0);
}

CopyResult BlockCopier::CopyNext(int in, std::uint64_t size, int out) {
    return CopyThroughBuffer(in, std::nullopt, size, out, 0);
}

CopyResult BlockCopier::CopyThroughBuffer(int in, std::optional<std::uint64_t> offset,
                                          std::uint64_t size, int out, std::uint64_t alreadyDone) {
    std::uint64_t done = 0;
    char* const buffer = size > 0 ? Buffer() : nullptr;
    while (done < size) {
        const auto piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(size - done, kBufferSize));
        const ssize_t n = offset ? pread(in, buffer, piece, static_cast<off_t>(*offset + done))
                                 : read(in, buffer, piece);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Stopped(CopyResult::Stop::ReadFailed, alreadyDone + done, errno);
        if (n == 0)
            return Stopped(CopyResult::Stop::InputEnded, alreadyDone + done);
        if (out != kNoOutput && !WriteAll(out, buffer, static_cast<std::size_t>(n)))
            return Stopped(CopyResult::Stop::WriteFailed, alreadyDone + done, errno);
        done += static_cast<std::uint64_t>(n);
        Report(alreadyDone + done);
    }
    return Stopped(CopyResult::Stop::Done, alreadyDone + done);
}

} // namespace bytecarve
