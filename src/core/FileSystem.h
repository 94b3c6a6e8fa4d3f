#pragma once
// File-system operations the commands rely on.

#include "Platform.h"

#include <cstddef>
#include <string>

namespace bytecarve {

// True when path names an existing file that is not a directory.
bool FileExists(const std::string& path);

// Writes size bytes to path so that a failure never costs the old content:
// - a regular file or a new name is written to a temporary file in the same
//   folder that has no name while it is written (where the file system
//   allows; elsewhere a hidden name beside the destination), and takes the
//   destination's place only when complete. Replacing an existing file
//   flushes the new content to disk first and the folder after the rename;
//   the file keeps its permissions, and its owner where we are root; a
//   symbolic link keeps pointing where it did while its target is replaced;
// - an existing file that is not regular (a device, a FIFO) is written in
//   place and never renamed over; so is a file we may write in a folder
//   where no file may be put in its place (a read-only folder, or a sticky
//   folder of someone else): there alone a failed write costs the old
//   content;
// - in a shared folder (sticky, writable by others), a link, FIFO or file
//   owned by neither the caller nor the folder's owner is refused, as root
//   too (see platform::SafeReplace).
// Throws EFCreateError when the destination cannot be created or opened for
// writing, is refused as above, or cannot be learned about (its folder or
// entry cannot be opened or examined, a link cannot be read, a loop or more
// than 40 links) or its owner or permissions cannot be kept: nothing is
// changed then. Throws
// EWriteError when the write fails part way (the old content is kept and no
// temporary file is left), and when the folder cannot be flushed after the
// replacement (the new content is then in place, complete).
void WriteFileReplacing(const std::string& path, const void* data, std::size_t size);

// Writes a destination's whole content to an open file; false when a write
// fails, with the system's reason set (see platform::ContentWriter).
using ContentWriter = platform::ContentWriter;

// The same promises as above, for content that writeContent produces
// (streamed, copied in the kernel, ...) instead of a buffer in memory.
void WriteFileReplacing(const std::string& path, const ContentWriter& writeContent);

} // namespace bytecarve
