#include "Verify.h"

#include "CliText.h"
#include "PieceReader.h"
#include "Platform.h"
#include "Progress.h"

namespace bytecarve::cli {

Verification Unreadable(const std::string& shown, int error) {
    return Verification{true, "cannot read " + shown + " back to verify it: " + Reason(error)};
}

Verification VerifyRead(const platform::File& file, const std::string& shown,
                        const HashValue& expected, ProgressLine* progress) {
    // The reader outlives the hashes, which read its pieces where they lie.
    PieceReader reader;
    BlockHashes hashes({expected.algorithm}, PieceReader::kBuffers);
    std::uint64_t done = 0;
    const int error = reader.ReadToEnd(file, [&](const char* data, std::size_t size) {
        hashes.Lend(data, size);
        done += size;
        if (progress != nullptr)
            progress->Update(done);
    });
    if (error != 0)
        return Unreadable(shown, error);
    const HashValue got = hashes.Finish().front();
    if (got.hex != expected.hex)
        return Verification{false,
                            shown + " differs from the block read back: " + HashTag(got.algorithm) +
                                " " + got.hex + " instead of " + expected.hex};
    return {};
}

} // namespace bytecarve::cli
