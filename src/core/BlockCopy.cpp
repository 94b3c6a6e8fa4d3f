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

// A write that failed, after done bytes were written; a piece read for it
// was taken from the source all the same.
CopyResult WriteFailed(std::uint64_t done, std::uint64_t pieceRead = 0) {
    CopyResult failed =
        Stopped(CopyResult::Stop::WriteFailed, done, platform::SystemError::Last().code);
    failed.taken += pieceRead;
    return failed;
}

// The processor's cores, as the system tells them once.
unsigned Cores() {
    static const unsigned cores = std::thread::hardware_concurrency();
    return cores;
}

// A thread reading ahead costs more than it saves for a stretch of one
// buffer or less.
bool ReadAheadPays(std::uint64_t size) {
    return size > kCopyBufferSize;
}

// What a copy's route is chosen from.
struct CopyFacts {
    bool sized = false; // read at offsets, else in order
    bool tapped = false;
    platform::WriteTarget target = platform::WriteTarget::Shared;
    bool systemCopyPays = false; // asked only where it decides (sized, no tap)
    std::uint64_t size = 0;
    unsigned cores = 1;
};

// The route through the copier's own buffers: a tap reads the buffers in
// turn, which the ring would overwrite, and on one core the reads and
// writes cannot overlap.
CopyRoute BufferRoute(const CopyFacts& facts) {
    const bool readAhead =
        facts.sized && !facts.tapped && facts.cores > 1 && ReadAheadPays(facts.size);
    return readAhead ? CopyRoute::ReadingAhead : CopyRoute::ThroughBuffer;
}

// The route table of BlockCopy.h. With a tap, into the save's new private
// file, the system's copy is the quicker one whatever the offsets (after
// idle, much quicker than a buffer's reads and writes), and the tap's work
// (a hash on another core) takes longer than the copy and the read back
// together. The tap reads the new file itself, which only this process can
// reach: a hash is of exactly the bytes that file holds, even if the
// source changes meanwhile.
CopyRoute ChooseRoute(const CopyFacts& facts) {
    if (!facts.sized)
        return facts.tapped ? CopyRoute::ThroughBuffer : CopyRoute::Spliced;
    if (facts.tapped)
        return facts.target == platform::WriteTarget::NewPrivateFile
                   ? CopyRoute::InSystemShowingWritten
                   : CopyRoute::ThroughBuffer;
    return facts.systemCopyPays ? CopyRoute::InSystem : BufferRoute(facts);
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
    ::operator delete (p, std::align_val_t{platform::PageSize()});
}

BlockCopier::Stretch BlockCopier::Stretch::Part(std::uint64_t count, std::uint64_t length) const {
    const std::optional<std::uint64_t> from =
        offset ? std::optional<std::uint64_t>(*offset + count) : std::nullopt;
    return Stretch{in, from, length, out, alreadyDone + count};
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
            ::operator new (kCopyBufferSize, std::align_val_t{platform::PageSize()})));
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

// ---- The three copies: the route chosen once, at the top -------------------

CopyResult BlockCopier::CopyAt(const platform::File& in, std::uint64_t offset, std::uint64_t size,
                               const platform::File& out, platform::WriteTarget target) {
    if (size == 0)
        return Stopped(CopyResult::Stop::Done, 0);
    CopyFacts facts{true, static_cast<bool>(tap_), target, false, size, Cores()};
    if (!tap_)
        facts.systemCopyPays = platform::CopyInSystemPays(in, platform::At(offset), out);
    Route route{ChooseRoute(facts), BufferRoute(facts)};
    const Stretch block{in, offset, size, &out, 0};
    if (target == platform::WriteTarget::NewPrivateFile)
        return MoveKeepingHoles(block, route);
    return Move(block, route);
}

CopyResult BlockCopier::Skip(const platform::File& in, std::uint64_t count) {
    if (count == 0)
        return Stopped(CopyResult::Stop::Done, 0);
    // Skipped bytes are never shown: no tap decides here. One sink for the
    // whole skip; without one the buffer drops the bytes.
    const Stretch gap{in, std::nullopt, count, nullptr, 0};
    const platform::File sink = platform::OpenDiscardSink();
    if (!sink.IsOpen())
        return CopyThroughBuffer(gap);
    Route route{CopyRoute::Spliced, CopyRoute::ThroughBuffer};
    return Splice(gap, sink, route);
}

CopyResult BlockCopier::CopyNext(const platform::File& in, std::uint64_t size,
                                 const platform::File& out) {
    const CopyFacts facts{
        false, static_cast<bool>(tap_), platform::WriteTarget::Shared, false, size, Cores()};
    Route route{ChooseRoute(facts), BufferRoute(facts)};
    return Move(Stretch{in, std::nullopt, size, &out, 0}, route);
}

// ---- Running a route -------------------------------------------------------

CopyResult BlockCopier::Move(const Stretch& stretch, Route& route) {
    switch (route.now) {
    case CopyRoute::InSystem:
    case CopyRoute::InSystemShowingWritten:
        return CopyInSystem(stretch, route);
    case CopyRoute::Spliced:
        return Splice(stretch, *stretch.out, route);
    case CopyRoute::ReadingAhead:
        return CopyReadingAhead(stretch);
    case CopyRoute::ThroughBuffer:
        break;
    }
    return CopyThroughBuffer(stretch);
}

CopyResult BlockCopier::HandOver(const Stretch& stretch, std::uint64_t done, Route& route) {
    route.now = route.handOver;
    return Move(stretch.Rest(done), route);
}

CopyResult BlockCopier::MoveKeepingHoles(const Stretch& block, Route& route) {
    // The source's data is copied extent by extent; its holes within the
    // block are skipped in the new file, which the system then reads as
    // zeros, so they take no room on the disk.
    const platform::File& out = *block.out;
    const std::uint64_t end = *block.offset + block.size;
    std::uint64_t done = 0;
    bool endsInHole = false;
    while (done < block.size) {
        const platform::DataExtent data =
            platform::NextData(block.in, platform::At(*block.offset + done));
        // Where the system cannot tell, the rest counts as data.
        if (!data.known)
            return Move(block.Rest(done), route);
        const std::uint64_t dataStart = std::min(data.start, end) - *block.offset;
        if (dataStart > done) {
            if (!SkipHole(dataStart - done, out, done))
                return WriteFailed(done);
            done = dataStart;
            endsInHole = true;
            continue;
        }
        // At the source's end: the route's read says where it ended.
        if (data.start == data.end)
            return Move(block.Rest(done), route);
        const std::uint64_t dataEnd = std::min(data.end, end) - *block.offset;
        const CopyResult copied = Move(block.Part(done, dataEnd - done), route);
        if (copied.stop != CopyResult::Stop::Done)
            return copied;
        done = dataEnd;
        endsInHole = false;
    }
    if (endsInHole && !platform::EndHere(out))
        return WriteFailed(done);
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

// ---- The routes --------------------------------------------------------------

CopyResult BlockCopier::CopyInSystem(const Stretch& stretch, Route& route) {
    // Page cache to page cache (or shared extents, or a copy on the server)
    // with no trip through this process. A failing call moved nothing: the
    // buffer's route takes over at that byte (BlockCopy.h says why).
    const bool showWritten = route.now == CopyRoute::InSystemShowingWritten;
    std::uint64_t done = 0;
    while (done < stretch.size) {
        const std::int64_t n = platform::CopyInSystem(stretch.in, *stretch.out,
                                                      std::min(stretch.size - done, kKernelPiece),
                                                      platform::At(*stretch.offset + done));
        if (n <= 0)
            return HandOver(stretch, done, route);
        const std::uint64_t at = stretch.alreadyDone + done;
        if (showWritten && !ShowWritten(*stretch.out, at, static_cast<std::uint64_t>(n)))
            return WriteFailed(at);
        done += static_cast<std::uint64_t>(n);
        Report(stretch.alreadyDone + done);
    }
    return Stopped(CopyResult::Stop::Done, stretch.alreadyDone + done);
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

CopyResult BlockCopier::Splice(const Stretch& stretch, const platform::File& to, Route& route) {
    // A pipe's pages move to the destination (or into the discard sink)
    // inside the system. Where the system refuses (no pipe, an appending
    // destination, another system) or a call fails, nothing moved in that
    // call: the bytes are still in the pipe, and the buffer takes over from
    // there.
    std::uint64_t done = 0;
    while (done < stretch.size) {
        const std::int64_t n =
            platform::SpliceFromPipe(stretch.in, to, std::min(stretch.size - done, kKernelPiece));
        if (n == 0)
            return Stopped(CopyResult::Stop::InputEnded, stretch.alreadyDone + done);
        if (n < 0)
            return HandOver(stretch, done, route);
        done += static_cast<std::uint64_t>(n);
        Report(stretch.alreadyDone + done);
    }
    return Stopped(CopyResult::Stop::Done, stretch.alreadyDone + done);
}

CopyResult BlockCopier::CopyReadingAhead(const Stretch& stretch) {
    // A stretch of one buffer or less (data between two holes, the rest
    // after a hand-over) goes through the buffer on this thread, and so does
    // all of it when no thread can be started.
    if (ReadAheadPays(stretch.size)) {
        if (auto copied = ReadAhead(stretch))
            return *copied;
    }
    return CopyThroughBuffer(stretch);
}

std::optional<CopyResult> BlockCopier::ReadAhead(const Stretch& stretch) {
    // The ring is the one copy buffer (there is no tap) cut in
    // kReadAheadPieces: no more memory to touch than a copy without a thread.
    char* const whole = Buffer();
    const auto slot = [whole](std::uint64_t piece) {
        return whole + (piece % kReadAheadPieces) * kReadAheadPiece;
    };
    const std::uint64_t size = stretch.size;
    ReadAheadRing ring(kReadAheadPieces);
    const auto readPieces = [&] {
        std::uint64_t read = 0;
        for (std::uint64_t piece = 0; read < size && ring.WaitForFree(piece); ++piece) {
            const auto want = static_cast<std::int64_t>(std::min(size - read, kReadAheadPiece));
            const std::int64_t n = platform::ReadSomeAt(stretch.in, slot(piece), want,
                                                        platform::At(*stretch.offset + read));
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

    const std::uint64_t before = stretch.alreadyDone;
    std::uint64_t done = 0;
    for (std::uint64_t piece = 0; done < size; ++piece) {
        const PieceRead read = ring.WaitForFilled(piece);
        if (read.n < 0)
            return Stopped(CopyResult::Stop::ReadFailed, before + done, read.error);
        if (read.n == 0)
            return Stopped(CopyResult::Stop::InputEnded, before + done);
        const auto n = static_cast<std::size_t>(read.n);
        if (!platform::WriteAll(*stretch.out, slot(piece), n))
            return WriteFailed(before + done, n);
        ring.Written(piece);
        done += n;
        Report(before + done);
    }
    return Stopped(CopyResult::Stop::Done, before + done);
}

CopyResult BlockCopier::CopyThroughBuffer(const Stretch& stretch) {
    // Pieces of the whole buffer from the stretch's start: into a new file
    // every write then fills whole pages, which measured cheaper on ext4
    // than lining the reads up with the source's pages instead.
    const std::uint64_t before = stretch.alreadyDone;
    std::uint64_t done = 0;
    while (done < stretch.size) {
        const auto piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(stretch.size - done, kCopyBufferSize));
        char* const buffer = Buffer();
        const std::int64_t n =
            stretch.offset
                ? platform::ReadSomeAt(stretch.in, buffer, static_cast<std::int64_t>(piece),
                                       platform::At(*stretch.offset + done))
                : platform::ReadSome(stretch.in, buffer, static_cast<std::int64_t>(piece));
        if (n < 0)
            return Stopped(CopyResult::Stop::ReadFailed, before + done,
                           platform::SystemError::Last().code);
        if (n == 0)
            return Stopped(CopyResult::Stop::InputEnded, before + done);
        const auto got = static_cast<std::size_t>(n);
        if (stretch.out != nullptr && tap_)
            tap_(buffer, got);
        if (stretch.out != nullptr && !platform::WriteAll(*stretch.out, buffer, got))
            return WriteFailed(before + done, got);
        done += got;
        Report(before + done);
    }
    return Stopped(CopyResult::Stop::Done, before + done);
}

} // namespace bytecarve
