#include "Verify.h"

#include "BlockCopy.h"
#include "CliText.h"
#include "Platform.h"

#include <memory>

namespace bytecarve::cli {

void VerifyWritten(const std::string& path, const std::string& shown, const HashValue& expected) {
    const platform::Source source = platform::OpenSource(path, platform::SourceUse::ReadThrough);
    if (source.failure != platform::SourceFailure::None)
        throw Failure("cannot verify " + shown + ": " + Reason(source.error.code));
    const platform::File& file = source.file;
    BlockHashes hashes({expected.algorithm});
    const auto buffer = std::make_unique_for_overwrite<char[]>(BlockCopier::kBufferSize);
    while (true) {
        const std::int64_t n =
            platform::ReadSome(file, buffer.get(), std::int64_t{BlockCopier::kBufferSize});
        if (n < 0)
            throw Failure("cannot verify " + shown + ": " +
                          Reason(platform::SystemError::Last().code));
        if (n == 0)
            break;
        hashes.Add(buffer.get(), static_cast<std::size_t>(n));
    }
    const HashValue got = hashes.Finish().front();
    if (got.hex != expected.hex)
        throw Failure(shown + " differs from the block read back: " + HashTag(got.algorithm) + " " +
                      got.hex + " instead of " + expected.hex + "; the file is left as written");
}

} // namespace bytecarve::cli
