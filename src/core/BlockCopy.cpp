#include "BlockCopy.h"

#include <algorithm>

namespace bytecarve {

namespace {

// Each copy_file_range call moves at most this much, so that progress is
// reported often enough even on slow disks.
constexpr std::uint64_t kKernelPiece = 8u << 20;

CopyResult Stopped(CopyResult::Stop stop, std::uint64_t done, int error = 0) {
    return CopyResult{stop, error, done, done};
}

} // namespace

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

CopyResult BlockCopier::CopyAt(const platform::File& in, std::uint64_t offset, std::uint64_t size,
                               const platform::File& out) {
    // The system copies page cache to page cache (or shares extents) with
    // no trip through this process. Where it cannot (another file system,
    // a pipe, a device, an appending descriptor, another system) or stops
    // early, the buffer takes over from where it got to and reports the
    // true cause.
    if (tap_)
        return CopyThroughBuffer(in, offset, size, &out, 0);
    std::uint64_t done = 0;
    while (done < size) {
        const std::int64_t n = platform::CopyInSystem(in, out, std::min(size - done, kKernelPiece),
                                                      platform::At(offset + done));
        if (n <= 0)
            return CopyThroughBuffer(in, offset + done, size - done, &out, done);
        done += static_cast<std::uint64_t>(n);
        Report(done);
    }
    return Stopped(CopyResult::Stop::Done, done);
}

CopyResult BlockCopier::Skip(const platform::File& in, std::uint64_t count) {
    return SpliceNext(in, count, nullptr);
}

CopyResult BlockCopier::CopyNext(const platform::File& in, std::uint64_t size,
                                 const platform::File& out) {
    if (tap_)
        return CopyThroughBuffer(in, std::nullopt, size, &out, 0);
    return SpliceNext(in, size, &out);
}

CopyResult BlockCopier::SpliceNext(const platform::File& in, std::uint64_t size,
                                   const platform::File* out) {
    // A pipe's pages move to the destination (or are dropped) inside the
    // system. Where the system refuses (no pipe, an appending destination,
    // another system) or a call fails, nothing moved in that call and the
    // buffer takes over from where it got to, reporting the true cause.
    std::uint64_t done = 0;
    while (done < size) {
        const std::int64_t n = platform::SpliceFromPipe(in, out, std::min(size - done, kKernelPiece));
        if (n == 0)
            return Stopped(CopyResult::Stop::InputEnded, done);
        if (n < 0)
            return CopyThroughBuffer(in, std::nullopt, size - done, out, done);
        done += static_cast<std::uint64_t>(n);
        Report(done);
    }
    return Stopped(CopyResult::Stop::Done, done);
}

CopyResult BlockCopier::CopyThroughBuffer(const platform::File& in,
                                          std::optional<std::uint64_t> offset, std::uint64_t size,
                                          const platform::File* out, std::uint64_t alreadyDone) {
    std::uint64_t done = 0;
    char* const buffer = size > 0 ? Buffer() : nullptr;
    while (done < size) {
        const auto piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(size - done, kBufferSize));
        const std::int64_t n =
            offset
                ? platform::ReadSomeAt(in, buffer, static_cast<std::int64_t>(piece),
                                       platform::At(*offset + done))
                : platform::ReadSome(in, buffer, static_cast<std::int64_t>(piece));
        if (n < 0)
            return Stopped(CopyResult::Stop::ReadFailed, alreadyDone + done,
                           platform::SystemError::Last().code);
        if (n == 0)
            return Stopped(CopyResult::Stop::InputEnded, alreadyDone + done);
        if (out != nullptr && tap_)
            tap_(buffer, static_cast<std::size_t>(n));
        if (out != nullptr && !platform::WriteAll(*out, buffer, static_cast<std::size_t>(n))) {
            CopyResult failed = Stopped(CopyResult::Stop::WriteFailed, alreadyDone + done,
                                        platform::SystemError::Last().code);
            failed.taken += static_cast<std::uint64_t>(n);
            return failed;
        }
        done += static_cast<std::uint64_t>(n);
        Report(alreadyDone + done);
    }
    return Stopped(CopyResult::Stop::Done, alreadyDone + done);
}

} // namespace bytecarve
