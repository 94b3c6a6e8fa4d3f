#include "PieceReader.h"

#include "Sizes.h"

namespace bytecarve {

int PieceReader::ReadToEnd(const platform::File& in, const Take& take) {
    while (true) {
        std::unique_ptr<char[]>& buffer = buffers_[next_];
        if (!buffer)
            buffer = std::make_unique_for_overwrite<char[]>(kCopyBufferSize);
        const std::int64_t n =
            platform::ReadSome(in, buffer.get(), static_cast<std::int64_t>(kCopyBufferSize));
        if (n < 0)
            return platform::SystemError::Last().code;
        if (n == 0)
            return 0;
        next_ = (next_ + 1) % kBuffers;
        take(buffer.get(), static_cast<std::size_t>(n));
    }
}

} // namespace bytecarve
