#include "FileSystem.h"

#include "Exceptions.h"

namespace bytecarve {

namespace {

// The exception carries the system's reason for the failure.
template <class Failure>
[[noreturn]] void Throw(Failure failure, const platform::SystemError& why) {
    failure.SystemError = why.code;
    throw failure;
}

} // namespace

bool FileExists(const std::string& path) {
    const platform::PathKind kind = platform::KindOf(path);
    return kind == platform::PathKind::RegularFile || kind == platform::PathKind::Other;
}

void WriteFileReplacing(const std::string& path, const void* data, std::size_t size) {
    WriteFileReplacing(
        path,
        [data, size](const platform::File& file, platform::WriteTarget) {
            return platform::WriteAll(file, data, size);
        },
        size);
}

void WriteFileReplacing(const std::string& path, const ContentWriter& writeContent,
                        std::optional<std::uint64_t> size) {
    const platform::SaveResult result = platform::SafeReplace(path, writeContent, size);
    switch (result.outcome) {
    case platform::SaveOutcome::Saved:
        return;
    case platform::SaveOutcome::CannotCreate:
        Throw(EFCreateError(path), result.error);
    case platform::SaveOutcome::WriteFailed:
        Throw(EWriteError(), result.error);
    }
}

} // namespace bytecarve
