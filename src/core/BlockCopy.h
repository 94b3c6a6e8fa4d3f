#pragma once
// Streams one block of a source to a descriptor without holding the block in
// memory: in the kernel (copy_file_range) where both ends allow it, else
// through one reused buffer of 1 MiB. Nothing here throws except
// std::bad_alloc when the buffer cannot be had; failures come back as a
// CopyResult carrying errno, so that the caller can name the file and the
// system's reason.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace bytecarve {

// A source opened for reading. A sized source (a regular file with a true
// length, a block device) is read at offsets; any other (a pipe, a FIFO, a
// character device, a file of /proc or /sys, whose stated length is not its
// content) is read in order.
struct SourceShape {
    bool sized = false;
    std::uint64_t base = 0; // offset of the source's first byte in the descriptor
    std::uint64_t size = 0; // bytes from base to the end, when sized
};

// Describes the source open on fd; nullopt with errno when it cannot be
// examined or is a folder (EISDIR). A descriptor already moved past the start of a file (standard
// input redirected from a file someone has read from) counts from where it
// stands.
std::optional<SourceShape> DescribeSource(int fd);

struct CopyResult {
    enum class Stop {
        Done,        // every byte asked for was copied (or skipped)
        InputEnded,  // the source ended first
        ReadFailed,  // error holds errno
        WriteFailed, // error holds errno
    };
    Stop stop = Stop::Done;
    int error = 0;
    std::uint64_t done = 0; // bytes copied (or skipped) before the stop
};

// Told the bytes done so far, after each piece.
using CopyProgress = std::function<void(std::uint64_t done)>;

class BlockCopier {
public:
    explicit BlockCopier(CopyProgress progress = {});
    ~BlockCopier();
    BlockCopier(const BlockCopier&) = delete;
    BlockCopier& operator=(const BlockCopier&) = delete;

    // Copies size bytes of a sized source, from offset on, to out at out's
    // current position.
    CopyResult CopyAt(int in, std::uint64_t offset, std::uint64_t size, int out);

    // Reads count bytes of a source read in order and drops them.
    CopyResult Skip(int in, std::uint64_t count);

    // Copies the next size bytes of a source read in order to out.
    CopyResult CopyNext(int in, std::uint64_t size, int out);

    static constexpr std::size_t kBufferSize = 1 << 20;

private:
    char* Buffer();
    void Report(std::uint64_t done) const;
    // Reads with pread at offset when offset is given, else with read.
    CopyResult CopyThroughBuffer(int in, std::optional<std::uint64_t> offset, std::uint64_t size,
                                 int out, std::uint64_t alreadyDone);

    std::unique_ptr<char[]> buffer_;
    CopyProgress progress_;
};

} // namespace bytecarve
