#pragma once
// Streams one block of a source to a file without holding the block in
// memory: inside the system where both ends allow it and it pays, else
// through a reused page-aligned buffer of kCopyBufferSize (1 MiB). Each copy
// chooses its route once, at its top, from the facts of that copy (CopyRoute
// below), and runs it straight. Into the save's new private file
// (platform::WriteTarget::NewPrivateFile, which the save tells the writer),
// the source's holes stay holes and a tap (a hash) reads what the file
// holds. Nothing here throws except std::bad_alloc when the buffer cannot be
// had; failures come back as a CopyResult carrying the system's error code,
// so that the caller can name the file and the system's reason.

#include "Platform.h"
#include "Sizes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace bytecarve {

struct CopyResult {
    enum class Stop {
        Done,        // every byte asked for was copied (or skipped)
        InputEnded,  // the source ended first
        ReadFailed,  // error holds the system's code
        WriteFailed, // error holds the system's code
    };
    Stop stop = Stop::Done;
    int error = 0;
    std::uint64_t done = 0; // bytes copied (or skipped) before the stop
    // Bytes taken from the source: done, plus a piece read whose write
    // failed. Where a source read in order now stands.
    std::uint64_t taken = 0;
};

// Told the bytes done so far, after each piece.
using CopyProgress = std::function<void(std::uint64_t done)>;

// Shown each piece of a block as it is read, in order, before it is
// written: the way a hash is computed in the same pass as the copy. The
// copier cycles through BlockCopier::kTapBuffers buffers, so a piece stays
// unchanged until the tap has been called with kTapBuffers - 1 more (in
// this copy or a later one): the tap may hash it where it lies, that many
// pieces behind (BlockHashes::Lend). Holes are shown as zeros.
using CopyTap = std::function<void(const char* data, std::size_t size)>;

// How a copy moves its bytes, chosen once at the top of each copy from its
// facts: a source read at offsets (CopyAt) or in order (CopyNext), a tap or
// none, what it writes into, whether the system's copy pays there
// (platform::CopyInSystemPays), the block's size and the cores.
//
//   route                   chosen for                     the bytes go
//   InSystem                read at offsets, no tap, the   copy_file_range, 8 MiB a call
//                           system's copy paying
//   InSystemShowingWritten  read at offsets, a tap, into   copy_file_range; each piece is read
//                           the save's new private file    back from the file and shown to the tap
//   ReadingAhead            read at offsets, no tap, the   the copy buffer in kReadAheadPieces
//                           system's copy not paying, more pieces: a thread of its own reads
//                           than one buffer, two cores     them while this one writes the piece
//                           or more                        before (a stretch of one buffer or
//                                                          less: on this thread)
//   ThroughBuffer           read at offsets otherwise (a   the buffers in turn on this thread;
//                           tap into anything else, one    a tap is shown each piece read
//                           buffer or less, one core), and
//                           read in order with a tap
//   Spliced                 read in order, no tap          splice from the pipe, 8 MiB a call
//
// A route inside the system hands the rest of the block to the buffer's
// route for the same facts (ReadingAhead or ThroughBuffer) when one of its
// calls fails, and the rest of the block stays there. Refusals come at the
// first call, before any byte moved (another file system, a pipe, a device,
// an appending destination, a sandbox's filter, Windows: Platform.h lists
// them), and the buffer takes the whole block. A call that fails after bytes
// moved hands over too, from the byte where the system stopped (a failing
// call moves nothing, so no byte is lost or doubled): the system's copy does
// not say which end failed, and the buffer's own read or write, whichever
// fails, gives the caller the file to name (CopyResult's ReadFailed or
// WriteFailed) with that call's reason; where the failure was the system
// copy's own, the buffer completes the block.
enum class CopyRoute { InSystem, InSystemShowingWritten, ReadingAhead, ThroughBuffer, Spliced };

class BlockCopier {
public:
    explicit BlockCopier(CopyProgress progress = {});
    ~BlockCopier();
    BlockCopier(const BlockCopier&) = delete;
    BlockCopier& operator=(const BlockCopier&) = delete;

    // Copies size bytes of a sized source, from offset on, to out at out's
    // current position; target is what out is, as the save told its writer.
    // Into the save's new private file the source's holes are left as holes
    // (skipped, and the file ended after a last one) instead of written as
    // zeros, whatever the route: the route moves each stretch of data, and
    // the bytes read back are the same. After a failure out holds the
    // block's first done bytes (and where a write failed, perhaps part of
    // the piece after them).
    CopyResult CopyAt(const platform::File& in, std::uint64_t offset, std::uint64_t size,
                      const platform::File& out, platform::WriteTarget target);

    // Reads count bytes of a source read in order and drops them: spliced
    // into the system's discard sink, else through the buffer.
    CopyResult Skip(const platform::File& in, std::uint64_t count);

    // Copies the next size bytes of a source read in order to out, written
    // in order from its position. taken says where the source now stands.
    CopyResult CopyNext(const platform::File& in, std::uint64_t size, const platform::File& out);

    // Every copy from now on passes its bytes through tap (none when
    // empty). Skipped bytes are not shown.
    void SetTap(CopyTap tap) { tap_ = std::move(tap); }

    // Buffers a copy with a tap cycles through while the tap's hash works on
    // them on another core: enough that the two rarely wait for each other,
    // each 1 MiB of memory.
    static constexpr std::size_t kTapBuffers = 4;
    // Reading ahead, the copy buffer is cut into this many pieces of one
    // write call each, so the reads run up to three pieces ahead. More or
    // larger buffers would save no time: on a virtual machine, memory touched
    // for the first time costs more than the overlap gains on a short block.
    static constexpr std::size_t kReadAheadPieces = 4;
    static constexpr std::size_t kReadAheadPiece = kCopyBufferSize / kReadAheadPieces;
    static_assert(kReadAheadPiece <= kMostPerWrite);

private:
    struct FreeAligned {
        void operator()(char* p) const;
    };
    using AlignedBuffer = std::unique_ptr<char, FreeAligned>;

    // One stretch of a copy: size bytes of in, from offset when it is
    // read at offsets, else from where it stands, to out (dropped when out
    // is null); alreadyDone bytes of the block came before it, and are
    // counted in what is reported and returned.
    struct Stretch {
        const platform::File& in;
        std::optional<std::uint64_t> offset;
        std::uint64_t size;
        const platform::File* out;
        std::uint64_t alreadyDone;

        // The part from count bytes in, of length bytes.
        Stretch Part(std::uint64_t count, std::uint64_t length) const;
        // What is left after the first count bytes.
        Stretch Rest(std::uint64_t count) const { return Part(count, size - count); }
    };
    // The copy's route, and the one it hands over to when the system fails.
    struct Route {
        CopyRoute now;
        CopyRoute handOver;
    };

    // The buffer to fill next: with a tap, the buffers in turn.
    char* Buffer();
    // A buffer of zeros standing for a hole, for the tap.
    const char* Zeros();
    void Report(std::uint64_t done) const;
    // Moves the stretch by the route.
    CopyResult Move(const Stretch& stretch, Route& route);
    // Copies the stretch's data by the route and leaves its holes as holes
    // in out, the save's new private file.
    CopyResult MoveKeepingHoles(const Stretch& stretch, Route& route);
    // The routes, each run straight.
    CopyResult CopyInSystem(const Stretch& stretch, Route& route);
    CopyResult Splice(const Stretch& stretch, const platform::File& to, Route& route);
    CopyResult CopyReadingAhead(const Stretch& stretch);
    CopyResult CopyThroughBuffer(const Stretch& stretch);
    // The rest of the stretch from done on, by the route handed over to.
    CopyResult HandOver(const Stretch& stretch, std::uint64_t done, Route& route);
    // CopyReadingAhead's reading thread and the writes; nullopt when no
    // thread could be started. The reads go no further than
    // kReadAheadPieces pieces ahead of the writes, and stop when a write
    // fails.
    std::optional<CopyResult> ReadAhead(const Stretch& stretch);
    // Shows the tap count bytes of out from at on, read into the buffers.
    // False when a read fails (SystemError::Last() tells why).
    bool ShowWritten(const platform::File& out, std::uint64_t at, std::uint64_t count);
    // Leaves count bytes of out as a hole and shows them to the tap as zeros.
    bool SkipHole(std::uint64_t count, const platform::File& out, std::uint64_t alreadyDone);

    AlignedBuffer buffers_[kTapBuffers];
    std::size_t nextBuffer_ = 0;
    std::unique_ptr<char[]> zeros_;
    CopyProgress progress_;
    CopyTap tap_;
};

} // namespace bytecarve
