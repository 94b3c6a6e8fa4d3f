#pragma once
// File-system operations the commands rely on, in the core's terms: the
// exceptions the window shows, over the platform layer (Platform.h).

#include "Platform.h"

#include <cstddef>
#include <string>

namespace bytecarve {

// True when path names an existing file that is not a directory.
bool FileExists(const std::string& path);

// Writes size bytes to path so that a failure never costs the old content
// (platform::SafeReplace, Platform.h, says how on each system):
// - a regular file or a new name is written to a temporary file in the same
//   folder and takes the destination's place only when complete; replacing
//   an existing file flushes the new content to disk first. The file keeps
//   its permissions; a symbolic link keeps pointing where it did while its
//   target is replaced;
// - an existing file that is not regular (a device, a FIFO, the console) is
//   written in place and never renamed over. On Linux so is a file we may
//   write in a folder where no file may be put in its place (a read-only
//   folder, or a sticky folder of someone else): there alone a failed write
//   costs the old content;
// - on Linux, in a shared folder (sticky, writable by others), a link, FIFO
//   or file owned by neither the caller nor the folder's owner is refused,
//   as root too; anywhere, so is a destination reached through an entry of
//   a user other than root and the caller that leads to what that user does
//   not own (their link to root's file, root's file in their folder).
// Throws EFCreateError when the destination cannot be created or opened for
// writing, is refused as above or may not be replaced, cannot be learned
// about (its folder or entry cannot be opened or examined, a link cannot be
// read, a loop or more than 40 links), or would not keep its permissions
// (and its owner, where we are root): nothing is changed then. Throws
// EWriteError when the write fails part way (the old content is kept and no
// temporary file is left), and when the replacement is in place, complete,
// but could not be made durable (on Linux: the folder could not be flushed).
void WriteFileReplacing(const std::string& path, const void* data, std::size_t size);

// Writes a destination's whole content to an open file; false when a write
// fails, with the system's reason set (see platform::ContentWriter).
using ContentWriter = platform::ContentWriter;

// The same promises as above, for content that writeContent produces
// (streamed, copied in the kernel, ...) instead of a buffer in memory.
void WriteFileReplacing(const std::string& path, const ContentWriter& writeContent);

} // namespace bytecarve
