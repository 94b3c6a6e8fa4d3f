#pragma once
// Reading a file to its end piece by piece, without holding it whole: for a
// text read whole (the ranges file) and for a hash over a file read back.

#include "Platform.h"

#include <cstddef>
#include <functional>
#include <memory>

namespace bytecarve {

class PieceReader {
public:
    // Shown each piece read, in order.
    using Take = std::function<void(const char* data, std::size_t size)>;

    // Reads in from where it stands to its end, in pieces of at most
    // kCopyBufferSize, showing each to take. It cycles through kBuffers
    // buffers, as the copier does: a piece stays unchanged until take is
    // called with kBuffers - 1 more, and the last until the reader reads
    // again or is destroyed, so take may hash it where it lies
    // (BlockHashes::Lend with lentAtOnce = kBuffers, the reader outliving
    // the hashes). Returns 0 at the end, else the
    // system's error code of the read that failed. Throws std::bad_alloc
    // when a buffer cannot be had, and what take throws.
    int ReadToEnd(const platform::File& in, const Take& take);

    static constexpr std::size_t kBuffers = 2;

private:
    std::unique_ptr<char[]> buffers_[kBuffers];
    std::size_t next_ = 0;
};

} // namespace bytecarve
