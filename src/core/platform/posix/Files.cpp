// Opening, reading and writing files on POSIX systems.

#include "Platform.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace bytecarve::platform {

namespace {

int AsDescriptor(NativeHandle handle) {
    return static_cast<int>(handle);
}

// The length of a regular file or block device; false for pipes, sockets and
// other files that cannot seek.
bool LengthOf(int fd, std::int64_t& length) {
    const off_t end = lseek(fd, 0, SEEK_END);
    if (end < 0)
        return false;
    lseek(fd, 0, SEEK_SET);
    length = end;
    return true;
}

} // namespace

// ---- SystemError ------------------------------------------------------------

SystemError SystemError::Last() {
    return SystemError{errno};
}

std::string SystemError::Text() const {
    return std::strerror(code);
}

// ---- File -------------------------------------------------------------------

NativeHandle File::Invalid() {
    return -1;
}

File File::Own(NativeHandle handle) {
    return File(handle, true);
}

File File::Borrow(NativeHandle handle) {
    return File(handle, false);
}

File::~File() {
    Close();
}

File::File(File&& other) noexcept
    : handle_(std::exchange(other.handle_, Invalid())), owned_(std::exchange(other.owned_, false)) {
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, Invalid());
        owned_ = std::exchange(other.owned_, false);
    }
    return *this;
}

bool File::IsOpen() const {
    return handle_ >= 0;
}

bool File::Close() {
    const bool closed = !IsOpen() || !owned_ || close(AsDescriptor(handle_)) == 0;
    handle_ = Invalid();
    owned_ = false;
    return closed;
}

// ---- Sources ----------------------------------------------------------------

Source OpenSource(const std::string& path) {
    Source source;
    // O_NONBLOCK: a FIFO without a writer opens at once instead of hanging.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        source.error = SystemError::Last();
        return source;
    }
    source.file = File::Own(fd);
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        source.error = SystemError{S_ISDIR(st.st_mode) ? EISDIR : errno};
        source.file.Close();
        return source;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    source.sized = (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) && LengthOf(fd, source.size);
    if (!source.sized)
        source.size = 0;
    return source;
}

bool ReadAt(const File& file, void* data, std::int64_t offset, std::int64_t size) {
    auto* bytes = static_cast<std::uint8_t*>(data);
    std::int64_t done = 0;
    while (done < size) {
        const ssize_t got = pread(AsDescriptor(file.Native()), bytes + done,
                                  static_cast<std::size_t>(size - done), offset + done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += got;
    }
    return true;
}

std::int64_t ReadSome(const File& file, void* data, std::int64_t size) {
    for (;;) {
        const ssize_t got = read(AsDescriptor(file.Native()), data, static_cast<std::size_t>(size));
        if (got < 0 && errno == EINTR)
            continue;
        return got;
    }
}

bool FileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// ---- Writing ----------------------------------------------------------------

bool WriteAll(const File& file, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = write(AsDescriptor(file.Native()), bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

File StandardOutput() {
    return File::Borrow(STDOUT_FILENO);
}

} // namespace bytecarve::platform
