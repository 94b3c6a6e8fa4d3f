#pragma once
// File-system operations the commands rely on.

#include <cstddef>
#include <functional>
#include <string>

namespace bytecarve {

// True when path names an existing file that is not a directory.
bool FileExists(const std::string& path);

// Writes size bytes to path so that a failure never costs the old content:
// - a regular file or a new name is written to a temporary file in the same
//   folder and renamed over it (flushed to disk first when it replaces an
//   existing file, whose content it must never cost); an existing file keeps its
//   permissions and owner, and a symbolic link keeps pointing where it did
//   while its target is replaced;
// - an existing file that is not regular (a device, a FIFO) is written in
//   place and never renamed over.
// Throws EFCreateError when the destination cannot be created or opened for
// writing (nothing is changed then), EWriteError when the write fails part
// way (the old content is kept and no temporary file is left).
void WriteFileReplacing(const std::string& path, const void* data, std::size_t size);

// Writes a destination's whole content to an open descriptor; false when a
// write fails, with errno telling why.
using ContentWriter = std::function<bool(int fd)>;

// The same promises as above, for content that writeContent produces
// (streamed, copied in the kernel, ...) instead of a buffer in memory.
void WriteFileReplacing(const std::string& path, const ContentWriter& writeContent);

// Writes all size bytes to an open descriptor, going on after short writes
// and interruptions; false when a write fails.
bool WriteAll(int fd, const void* data, std::size_t size);

} // namespace bytecarve
