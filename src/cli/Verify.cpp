#include "Verify.h"

#include "BlockCopy.h"
#include "CliText.h"
#include "Platform.h"
#include "Progress.h"

#include <memory>

namespace bytecarve::cli {

namespace {

Verification Unreadable(const std::string& shown, int error) {
    return Verification{true, "cannot read " + shown + " back to verify it: " + Reason(error)};
}

} // namespace

Verification VerifyWritten(const std::string& path, const std::string& shown,
                           const HashValue& expected, ProgressLine* progress) {
    const platform::Source source = platform::OpenSource(path, platform::SourceUse::ReadThrough);
    if (source.failure != platform::SourceFailure::None)
        return Unreadable(shown, source.error.code);
    const platform::File& file = source.file;
    BlockHashes hashes({expected.algorithm});
    const auto buffer = std::make_unique_for_overwrite<char[]>(BlockCopier::kBufferSize);
    std::uint64_t done = 0;
    while (true) {
        const std::int64_t n =
            platform::ReadSome(file, buffer.get(), std::int64_t{BlockCopier::kBufferSize});
        if (n < 0)
            return Unreadable(shown, platform::SystemError::Last().code);
        if (n == 0)
            break;
        hashes.Add(buffer.get(), static_cast<std::size_t>(n));
        done += static_cast<std::uint64_t>(n);
        if (progress != nullptr)
            progress->Update(done);
    }
    const HashValue got = hashes.Finish().front();
    if (got.hex != expected.hex)
        return Verification{false, shown + " differs from the block read back: " +
                                       HashTag(got.algorithm) + " " + got.hex + " instead of " +
                                       expected.hex};
    return {};
}

} // namespace bytecarve::cli
