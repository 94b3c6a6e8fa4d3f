#pragma once
// Streams one block of a source to a file without holding the block in
// memory: inside the system (copy_file_range on Linux) where both ends allow
// it and it measures quicker, else through a reused page-aligned buffer of
// kCopyBufferSize (1 MiB), in which a thread of its own reads the next
// pieces of a sized source while the caller's thread writes the one before.
// Into the save's new temporary file, the source's holes stay holes, and a
// tap (a hash) reads what the file holds. Nothing here throws except
// std::bad_alloc when the buffer cannot be had; failures come back as a
// CopyResult carrying the system's error code, so that the caller can name
// the file and the system's reason.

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

class BlockCopier {
public:
    explicit BlockCopier(CopyProgress progress = {});
    ~BlockCopier();
    BlockCopier(const BlockCopier&) = delete;
    BlockCopier& operator=(const BlockCopier&) = delete;

    // Copies size bytes of a sized source, from offset on, to out at out's
    // current position. When out is the save's new temporary file
    // (platform::IsNewUnnamedFile), the source's holes are left as holes
    // there instead of written as zeros; the bytes read back are the same.
    CopyResult CopyAt(const platform::File& in, std::uint64_t offset, std::uint64_t size,
                      const platform::File& out);

    // Reads count bytes of a source read in order and drops them.
    CopyResult Skip(const platform::File& in, std::uint64_t count);

    // Copies the next size bytes of a source read in order to out.
    CopyResult CopyNext(const platform::File& in, std::uint64_t size, const platform::File& out);

    // Every copy from now on passes its bytes through tap (none when
    // empty). A copy with a tap goes through the buffer, except into the
    // save's new temporary file, where the system copies and the tap is
    // shown the bytes read back from that file. Skipped bytes are not shown.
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

    // The buffer to fill next: with a tap, the buffers in turn.
    char* Buffer();
    // A buffer of zeros standing for a hole, for the tap.
    const char* Zeros();
    void Report(std::uint64_t done) const;
    // Copies [offset, offset + size) of in, all of it counted as data, the
    // way that measures quicker; alreadyDone is added to what is reported.
    // intoNewFile: out is the save's new unnamed file, at alreadyDone; with
    // a tap, the system copies there and the tap is shown the bytes read
    // back from it.
    CopyResult CopyRangeAt(const platform::File& in, std::uint64_t offset, std::uint64_t size,
                           const platform::File& out, std::uint64_t alreadyDone,
                           bool intoNewFile);
    // Shows the tap count bytes of out from at on, read into the buffers.
    // False when a read fails (SystemError::Last() tells why).
    bool ShowWritten(const platform::File& out, std::uint64_t at, std::uint64_t count);
    // Leaves count bytes of out as a hole and shows them to the tap as zeros.
    bool SkipHole(std::uint64_t count, const platform::File& out, std::uint64_t alreadyDone);
    // Moves the next size bytes of in into to (out, or for a skip the
    // discard sink with out null) inside the system where it can, else
    // through the buffer to out (dropped when out is null).
    CopyResult SpliceNext(const platform::File& in, std::uint64_t size, const platform::File& to,
                          const platform::File* out);
    // Copies [offset, offset + size) of in to out through the buffers:
    // without a tap, reading ahead on a thread of its own where that pays
    // (more than one buffer, more than one core), else as CopyThroughBuffer.
    CopyResult CopyBuffered(const platform::File& in, std::uint64_t offset, std::uint64_t size,
                            const platform::File& out, std::uint64_t alreadyDone);
    // The same, a thread of its own reading each piece while this one
    // writes the piece before, so that the two copies (the source's cache
    // into a buffer, a buffer into the destination) overlap. The reads go
    // no further than kReadAheadPieces pieces ahead of the writes, and stop
    // when a write fails. nullopt when no thread could be started.
    std::optional<CopyResult> CopyReadingAhead(const platform::File& in, std::uint64_t offset,
                                               std::uint64_t size, const platform::File& out,
                                               std::uint64_t alreadyDone);
    // Reads at offset when offset is given, else in order; writes nothing
    // when out is null.
    CopyResult CopyThroughBuffer(const platform::File& in, std::optional<std::uint64_t> offset,
                                 std::uint64_t size, const platform::File* out,
                                 std::uint64_t alreadyDone);

    AlignedBuffer buffers_[kTapBuffers];
    std::size_t nextBuffer_ = 0;
    std::unique_ptr<char[]> zeros_;
    CopyProgress progress_;
    CopyTap tap_;
};

} // namespace bytecarve
