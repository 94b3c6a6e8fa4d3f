#include "BlockCopy.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace bytecarve {

namespace {

// Each copy_file_range call moves at most this much, so that progress is
// reported often enough even on slow disks.
constexpr std::uint64_t kKernelPiece = 8u << 20;

CopyResult Stopped(CopyResult::Stop stop, std::uint64_t done, int error = 0) {
    return CopyResult{stop, error, done, done};
}

// What the reading thread found for one piece: the bytes read, 0 at the
// source's end, -1 when the read failed (error tells why).
struct PieceRead {
    std::int64_t n = 0;
    int error = 0;
};

// The hand-over between a thread reading pieces into a ring of buffers and
// the thread writing them out, in order. Piece k goes into buffer k % size;
// the reader may fill it once piece k - size has been written.
class ReadAheadRing {
public:
    explicit ReadAheadRing(std::size_t buffers) : reads_(buffers) {}

    // The reader: waits until piece's buffer is free; false once the writer
    // has stopped.
    bool WaitForFree(std::uint64_t piece) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || piece < written_ + reads_.size(); });
        return !stopped_;
    }

    void Filled(std::uint64_t piece, PieceRead read) {
        {
            const std::lock_guard lock(mutex_);
            reads_[piece % reads_.size()] = read;
            filled_ = piece + 1;
        }
        changed_.notify_all();
    }

    // The writer: waits until piece has been read.
    PieceRead WaitForFilled(std::uint64_t piece) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return piece < filled_; });
        return reads_[piece % reads_.size()];
    }

    void Written(std::uint64_t piece) {
        {
            const std::lock_guard lock(mutex_);
            written_ = piece + 1;
        }
        changed_.notify_all();
    }

    // The writer is done, whatever the reader is doing.
    void Stop() {
        {
            const std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<PieceRead> reads_;
    std::uint64_t filled_ = 0;
    std::uint64_t written_ = 0;
    bool stopped_ = false;
};

} // namespace

BlockCopier::BlockCopier(CopyProgress progress) : progress_(std::move(progress)) {}

BlockCopier::~BlockCopier() = default;

void BlockCopier::FreeAligned::operator()(char* p) const {
    ::operator delete(p, std::align_val_t{platform::PageSize()});
}

char* BlockCopier::Buffer() {
    // With a tap the pieces shown last may still be in use (being hashed),
    // so the next piece goes into the buffer shown longest ago.
    const std::size_t which = tap_ ? nextBuffer_ : 0;
    if (tap_)
        nextBuffer_ = (nextBuffer_ + 1) % kTapBuffers;
    AlignedBuffer& buffer = buffers_[which];
    if (!buffer)
        buffer.reset(static_cast<char*>(
            ::operator new(kCopyBufferSize, std::align_val_t{platform::PageSize()})));
    return buffer.get();
}

const char* BlockCopier::Zeros() {
    // Never written: the system maps its pages only as they are read, and
    // then all to one page of zeros.
    if (!zeros_)
        zeros_ = std::make_unique<char[]>(kCopyBufferSize);
    return zeros_.get();
}

void BlockCopier::Report(std::uint64_t done) const {
    if (progress_)
        progress_(done);
}

CopyResult BlockCopier::CopyAt(const platform::File& in, std::uint64_t offset, std::uint64_t size,
                               const platform::File& out) {
    if (size == 0 || !platform::IsNewUnnamedFile(out))
        return CopyRangeAt(in, offset, size, out, 0, false);
    // The source's data is copied extent by extent; its holes within the
    // block are skipped in the new file, which the system then reads as
    // zeros, so they take no room on the disk.
    const std::uint64_t end = offset + size;
    std::uint64_t done = 0;
    bool endsInHole = false;
    while (done < size) {
        const platform::DataExtent data = platform::NextData(in, platform::At(offset + done));
        if (!data.known)
            return CopyRangeAt(in, offset + done, size - done, out, done, true);
        const std::uint64_t dataStart = std::min(data.start, end) - offset;
        if (dataStart > done) {
            if (!SkipHole(dataStart - done, out, done))
                return Stopped(CopyResult::Stop::WriteFailed, done,
                               platform::SystemError::Last().code);
            done = dataStart;
            endsInHole = true;
            continue;
        }
        // At the source's end: the read says where it ended.
        if (data.start == data.end)
            return CopyRangeAt(in, offset + done, size - done, out, done, true);
        const std::uint64_t dataEnd = std::min(data.end, end) - offset;
        const CopyResult copied =
            CopyRangeAt(in, offset + done, dataEnd - done, out, done, true);
        if (copied.stop != CopyResult::Stop::Done)
            return copied;
        done = dataEnd;
        endsInHole = false;
    }
    if (endsInHole && !platform::EndHere(out))
        return Stopped(CopyResult::Stop::WriteFailed, done, platform::SystemError::Last().code);
    return Stopped(CopyResult::Stop::Done, done);
}

bool BlockCopier::SkipHole(std::uint64_t count, const platform::File& out,
                           std::uint64_t alreadyDone) {
    if (tap_) {
        const char* const zeros = Zeros();
        for (std::uint64_t left = count; left > 0;) {
            const auto piece =
                static_cast<std::size_t>(std::min<std::uint64_t>(left, kCopyBufferSize));
            tap_(zeros, piece);
            left -= piece;
        }
    }
    if (!platform::SkipAhead(out, count))
        return false;
    Report(alreadyDone + count);
    return true;
}

CopyResult BlockCopier::CopyRangeAt(const platform::File& in, std::uint64_t offset,
                                    std::uint64_t size, const platform::File& out,
                                    std::uint64_t alreadyDone, bool intoNewFile) {
    // The system copies page cache to page cache (or shares extents) with
    // no trip through this process, where that measures quicker. Where it
    // cannot (another file system, a pipe, a device, an appending
    // descriptor, another system) or stops early, the buffer takes over from
    // where it got to and reports the true cause.
    //
    // With a tap, into the save's new file, the system's copy is the quicker
    // one whatever the offsets (after idle, much quicker than a buffer's
    // reads and writes), and the tap's work (a hash on another core) takes
    // longer than the copy and the read back together. The tap reads the new
    // file itself, which only this process can reach: a hash is of exactly
    // the bytes that file holds, even if the source changes meanwhile.
    const bool showWritten = tap_ && intoNewFile;
    if (!showWritten && (tap_ || !platform::CopyInSystemPays(in, platform::At(offset), out)))
        return CopyBuffered(in, offset, size, out, alreadyDone);
    std::uint64_t done = 0;
    while (done < size) {
        const std::int64_t n = platform::CopyInSystem(in, out, std::min(size - done, kKernelPiece),
                                                      platform::At(offset + done));
        if (n <= 0)
            return CopyBuffered(in, offset + done, size - done, out, alreadyDone + done);
        if (showWritten && !ShowWritten(out, alreadyDone + done, static_cast<std::uint64_t>(n)))
            return Stopped(CopyResult::Stop::WriteFailed, alreadyDone + done,
                           platform::SystemError::Last().code);
        done += static_cast<std::uint64_t>(n);
        Report(alreadyDone + done);
    }
    return Stopped(CopyResult::Stop::Done, alreadyDone + done);
}

CopyResult BlockCopier::CopyBuffered(const platform::File& in, std::uint64_t offset,
                                     std::uint64_t size, const platform::File& out,
                                     std::uint64_t alreadyDone) {
    // A tap reads the buffers in turn, which the ring would overwrite; a
    // thread costs more than it saves for a block of one buffer; and on one
    // core the reads and writes cannot overlap.
    if (!tap_ && size > kCopyBufferSize && std::thread::hardware_concurrency() > 1) {
        if (auto copied = CopyReadingAhead(in, offset, size, out, alreadyDone))
            return *copied;
    }
    return CopyThroughBuffer(in, offset, size, &out, alreadyDone);
}

std::optional<CopyResult> BlockCopier::CopyReadingAhead(const platform::File& in,
                                                        std::uint64_t offset, std::uint64_t size,
                                                        const platform::File& out,
                                                        std::uint64_t alreadyDone) {
    // The ring is the one copy buffer (there is no tap) cut in
    // kReadAheadPieces: no more memory to touch than a copy without a thread.
    char* const whole = Buffer();
    const auto slot = [whole](std::uint64_t piece) {
        return whole + (piece % kReadAheadPieces) * kReadAheadPiece;
    };
    ReadAheadRing ring(kReadAheadPieces);
    const auto readPieces = [&] {
        std::uint64_t read = 0;
        for (std::uint64_t piece = 0; read < size && ring.WaitForFree(piece); ++piece) {
            const auto want = static_cast<std::int64_t>(std::min(size - read, kReadAheadPiece));
            const std::int64_t n = platform::ReadSomeAt(in, slot(piece), want,
                                                        platform::At(offset + read));
            ring.Filled(piece, {n, n < 0 ? platform::SystemError::Last().code : 0});
            if (n <= 0)
                return;
            read += static_cast<std::uint64_t>(n);
        }
    };
    std::thread reader;
    try {
        reader = std::thread(readPieces);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    // However the writing ends, the reader is told and waited for.
    const struct Joined {
        ReadAheadRing& ring;
        std::thread& reader;
        ~Joined() {
            ring.Stop();
            reader.join();
        }
    } joined{ring, reader};

    std::uint64_t done = 0;
    for (std::uint64_t piece = 0; done < size; ++piece) {
        const PieceRead read = ring.WaitForFilled(piece);
        if (read.n < 0)
            return Stopped(CopyResult::Stop::ReadFailed, alreadyDone + done, read.error);
        if (read.n == 0)
            return Stopped(CopyResult::Stop::InputEnded, alreadyDone + done);
        const auto n = static_cast<std::size_t>(read.n);
        if (!platform::WriteAll(out, slot(piece), n)) {
            CopyResult failed = Stopped(CopyResult::Stop::WriteFailed, alreadyDone + done,
                                        platform::SystemError::Last().code);
            failed.taken += n;
            return failed;
        }
        ring.Written(piece);
        done += n;
        Report(alreadyDone + done);
    }
    return Stopped(CopyResult::Stop::Done, alreadyDone + done);
}

bool BlockCopier::ShowWritten(const platform::File& out, std::uint64_t at, std::uint64_t count) {
    for (std::uint64_t shown = 0; shown < count;) {
        const auto piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(count - shown, kCopyBufferSize));
        char* const buffer = Buffer();
        const std::int64_t n = platform::ReadSomeAt(out, buffer, static_cast<std::int64_t>(piece),
                                                    platform::At(at + shown));
        if (n <= 0) {
            // The file ends before what was just written: it cannot be trusted.
            if (n == 0)
                platform::SystemError{EIO}.MakeLast();
            return false;
        }
        tap_(buffer, static_cast<std::size_t>(n));
        shown += static_cast<std::uint64_t>(n);
    }
    return true;
}

CopyResult BlockCopier::Skip(const platform::File& in, std::uint64_t count) {
    if (count == 0)
        return Stopped(CopyResult::Stop::Done, 0);
    // One sink for the whole skip; without one the buffer drops the bytes.
    const platform::File sink = platform::OpenDiscardSink();
    if (!sink.IsOpen())
        return CopyThroughBuffer(in, std::nullopt, count, nullptr, 0);
    return SpliceNext(in, count, sink, nullptr);
}

CopyResult BlockCopier::CopyNext(const platform::File& in, std::uint64_t size,
                                 const platform::File& out) {
    if (tap_)
        return CopyThroughBuffer(in, std::nullopt, size, &out, 0);
    return SpliceNext(in, size, out, &out);
}

CopyResult BlockCopier::SpliceNext(const platform::File& in, std::uint64_t size,
                                   const platform::File& to, const platform::File* out) {
    // A pipe's pages move to the destination (or are dropped) inside the
    // system. Where the system refuses (no pipe, an appending destination,
    // another system) or a call fails, nothing moved in that call and the
    // buffer takes over from where it got to, reporting the true cause.
    std::uint64_t done = 0;
    while (done < size) {
        const std::int64_t n = platform::SpliceFromPipe(in, to, std::min(size - done, kKernelPiece));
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
    // Pieces of the whole buffer from the block's start: into a new file
    // every write then fills whole pages, which measured cheaper on ext4
    // than lining the reads up with the source's pages instead.
    std::uint64_t done = 0;
    while (done < size) {
        const auto piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(size - done, kCopyBufferSize));
        char* const buffer = Buffer();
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
