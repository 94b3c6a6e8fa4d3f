// Pipes read as sources, on Linux.

#include "Platform.h"
#include "Sizes.h"
#include "SystemCalls.h"

#include <fcntl.h>

namespace bytecarve::platform {

void WidenPipe(const File& file) {
    // One copy buffer, which is also the default limit for unprivileged
    // processes (/proc/sys/fs/pipe-max-size). Anything but a pipe or FIFO refuses
    // (EBADF), and so may a pipe; a refusal leaves the descriptor as it was.
    Sys().fcntl(static_cast<int>(file.Native()), F_SETPIPE_SZ, static_cast<long>(kCopyBufferSize));
}

} // namespace bytecarve::platform
