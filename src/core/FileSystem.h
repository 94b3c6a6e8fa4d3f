#pragma once
// File-system operations the commands rely on, in the core's terms: the
// exceptions the window shows, over the platform layer (Platform.h).

#include "Platform.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace bytecarve {

// True when path names an existing file that is not a directory.
bool FileExists(const std::string& path);

// Writes size bytes to path under the save contract of
// platform::SafeReplace (Platform.h), which says what is kept, what is
// refused and what a failure leaves. Throws EFCreateError for its
// CannotCreate (nothing is changed then) and EWriteError for its
// WriteFailed, each carrying the system's reason.
void WriteFileReplacing(const std::string& path, const void* data, std::size_t size);

// Writes a destination's whole content to an open file; false when a write
// fails, with the system's reason set (see platform::ContentWriter).
using ContentWriter = platform::ContentWriter;

// The same promises as above, for content that writeContent produces
// (streamed, copied in the kernel, ...) instead of a buffer in memory;
// size, when known, is its length (a raw disk or volume refuses content
// that is not whole sectors: platform::SafeReplace).
void WriteFileReplacing(const std::string& path, const ContentWriter& writeContent,
                        std::optional<std::uint64_t> size = std::nullopt);

} // namespace bytecarve
