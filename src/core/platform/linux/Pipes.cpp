// Pipes read as sources, on Linux.

#include "Platform.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace bytecarve::platform {

void WidenPipe(const File& file) {
    const int fd = static_cast<int>(file.Native());
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISFIFO(status.st_mode))
        return;
    // The default limit for unprivileged processes
    // (/proc/sys/fs/pipe-max-size); a refusal leaves the pipe as it was.
    fcntl(fd, F_SETPIPE_SZ, 1 << 20);
}

} // namespace bytecarve::platform
