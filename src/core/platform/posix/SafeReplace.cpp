// The safe replace on POSIX systems: a temporary file beside the destination,
// renamed over it once complete.

#include "Platform.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bytecarve::platform {

namespace {

SaveResult Failed(SaveOutcome outcome, int error) {
    return SaveResult{outcome, SystemError{error}};
}

std::string DirectoryOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows the last component through any chain of symbolic links, so that
// replacing the result replaces the link's target, not the link.
std::string FollowLinks(std::string path) {
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        const ssize_t n = readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size())
            return path;
        target.resize(static_cast<std::size_t>(n));
        path = target.front() == '/' ? target : DirectoryOf(path) + "/" + target;
    }
    return path;
}

mode_t NewFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

SaveResult WriteInPlace(const std::string& target, const ContentWriter& writeContent) {
    // O_NONBLOCK: a FIFO without a reader fails at once instead of hanging.
    const int fd = open(target.c_str(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return Failed(SaveOutcome::CannotCreate, errno);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    File file = File::Own(fd);
    const bool written = writeContent(file);
    const int error = errno;
    if (!file.Close() || !written)
        return Failed(SaveOutcome::WriteFailed, written ? errno : error);
    return {};
}

// A hidden name beside the destination. The destination's own name is cut
// short so that the longest valid name (255 bytes) still leaves room for the
// dot and the random suffix.
std::string TemporaryNameFor(const std::string& target) {
    return DirectoryOf(target) + "/." + BaseNameOf(target).substr(0, 200) + ".XXXXXX";
}

// A temporary file beside the destination, removed unless committed.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& target) : path_(TemporaryNameFor(target)) {
        fd_ = mkostemp(path_.data(), O_CLOEXEC);
    }
    ~TemporaryFile() {
        const int error = errno; // the caller's reason survives the cleanup
        if (fd_ >= 0)
            close(fd_);
        if (!committed_ && fd_ != -1)
            unlink(path_.c_str());
        errno = error;
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }

    // Closes, first flushing to disk if asked; false when the data may not
    // have been written.
    bool Finish(bool flush) {
        const bool synced = !flush || fsync(fd_) == 0;
        const bool closed = close(fd_) == 0;
        fd_ = -2; // closed, but the file still exists until committed
        return synced && closed;
    }
    bool RenameTo(const std::string& target) {
        committed_ = rename(path_.c_str(), target.c_str()) == 0;
        return committed_;
    }

private:
    std::string path_;
    int fd_ = -1;
    bool committed_ = false;
};

SaveResult WriteViaTemporary(const std::string& target, const struct stat* existing,
                             const ContentWriter& writeContent) {
    TemporaryFile temp(target);
    if (!temp.IsOpen())
        return Failed(SaveOutcome::CannotCreate, errno);
    if (existing != nullptr) {
        // Keeps the owner where we may (as root; an ordinary user cannot),
        // then the permissions, which a change of owner may have cleared.
        [[maybe_unused]] int ignored =
            fchown(temp.Descriptor(), existing->st_uid, existing->st_gid);
        fchmod(temp.Descriptor(), existing->st_mode & 07777);
    } else {
        fchmod(temp.Descriptor(), NewFileMode());
    }
    const bool written = writeContent(File::Borrow(temp.Descriptor()));
    const int error = errno;
    // Before an existing file is replaced, the new content is made durable,
    // so that a crash right after the rename cannot leave an empty file where
    // the old one was. A new name has nothing to lose and skips the wait.
    if (!written)
        return Failed(SaveOutcome::WriteFailed, error);
    if (!temp.Finish(existing != nullptr))
        return Failed(SaveOutcome::WriteFailed, errno);
    if (!temp.RenameTo(target))
        return Failed(SaveOutcome::CannotCreate, errno);
    return {};
}

} // namespace

SaveResult SafeReplace(const std::string& path, const ContentWriter& writeContent) {
    const std::string target = FollowLinks(path);
    struct stat st;
    const bool exists = stat(target.c_str(), &st) == 0;
    // A folder cannot be written, nor a file we may not write: renaming over
    // a read-only file would replace what its owner protected.
    if (exists && S_ISDIR(st.st_mode))
        return Failed(SaveOutcome::CannotCreate, EISDIR);
    if (exists && access(target.c_str(), W_OK) != 0)
        return Failed(SaveOutcome::CannotCreate, errno);
    if (exists && !S_ISREG(st.st_mode))
        return WriteInPlace(target, writeContent);
    return WriteViaTemporary(target, exists ? &st : nullptr, writeContent);
}

} // namespace bytecarve::platform
