// The safe replace on POSIX systems: the new content goes to a temporary
// file beside the destination (unnamed where the file system allows) and
// takes the destination's place only once complete.

#include "InterruptCleanup.h"
#include "Paths.h"
#include "Platform.h"
#include "SystemCalls.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bytecarve::platform {

namespace {

// Ends a save that cannot go on, with errno as it was at the failure; the
// one place that catches it turns it into the save's result.
struct Refusal {
    explicit Refusal(SaveOutcome why) : outcome(why), error(errno) {}
    SaveOutcome outcome;
    int error;
};

// The most symbolic links followed in a row, as the kernel itself allows.
constexpr int kMostLinks = 40;

// What a save writes to: the file at the end of any chain of links.
struct Destination {
    std::string path;
    bool exists = false;
    struct stat st {};
};

std::string LinkTarget(const std::string& link, const struct stat& st) {
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    const ssize_t n = Sys().readlink(link.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size())
        throw Refusal(SaveOutcome::CannotCreate);
    target.resize(static_cast<std::size_t>(n));
    return target.front() == '/' ? target : DirectoryOf(link) + "/" + target;
}

// Follows the last component through any chain of symbolic links, so that
// replacing the result replaces the link's target, not the link. Only "no
// such file" makes a new name; any other failure to learn about the
// destination, a loop or a chain of more than 40 links refuses the save,
// so that a link is never replaced by a regular file.
Destination ResolveDestination(const std::string& shownPath) {
    if (shownPath.empty() || shownPath.back() == '/')
        throw Refusal(SaveOutcome::CannotCreate);
    Destination dest{shownPath};
    for (int followed = 0;; ++followed) {
        if (Sys().lstat(dest.path.c_str(), &dest.st) != 0) {
            if (errno != ENOENT)
                throw Refusal(SaveOutcome::CannotCreate);
            return dest;
        }
        if (!S_ISLNK(dest.st.st_mode)) {
            dest.exists = true;
            return dest;
        }
        if (followed == kMostLinks)
            throw Refusal(SaveOutcome::CannotCreate);
        dest.path = LinkTarget(dest.path, dest.st);
    }
}

// In a folder with the sticky bit (like /tmp) only the owner of a file, the
// owner of the folder or root may put another file in its place.
bool StickyFolderForbidsReplacing(const Destination& dest) {
    struct stat folder;
    if (Sys().stat(DirectoryOf(dest.path).c_str(), &folder) != 0)
        throw Refusal(SaveOutcome::CannotCreate);
    const uid_t me = geteuid();
    return (folder.st_mode & S_ISVTX) != 0 && me != 0 && me != dest.st.st_uid &&
           me != folder.st_uid;
}

void WriteInPlace(const std::string& target, const ContentWriter& writeContent) {
    // O_NONBLOCK: a FIFO without a reader fails at once instead of hanging.
    // No O_CREAT: the file exists, and a sticky folder may refuse O_CREAT on
    // someone else's file even where it allows writing to it.
    const int fd =
        Sys().open(target.c_str(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0)
        throw Refusal(SaveOutcome::CannotCreate);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const bool written = writeContent(File::Borrow(fd));
    if (Sys().close(fd) != 0 || !written)
        throw Refusal(SaveOutcome::WriteFailed);
}

// A hidden name beside the destination. The destination's own name is cut
// short so that the longest valid name (255 bytes) still leaves room for the
// dot and the random suffix.
std::string HiddenNameFor(const std::string& target) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = DirectoryOf(target) + "/." + BaseNameOf(target).substr(0, 200) + ".";
    for (int i = 0; i < 6; ++i)
        name += kLetters[arc4random_uniform(sizeof kLetters - 1)];
    return name;
}

constexpr int kNameAttempts = 100;

// The new content's file until it takes the destination's place. Where the
// file system allows (O_TMPFILE) it has no name while it is written, so
// nothing of it outlives the process however the process ends; it gets a
// name only at the moment of replacement. Elsewhere it has a hidden name
// beside the destination, removed on failure and, once
// PrepareProcess() ran, on SIGINT, SIGTERM and SIGHUP.
class TemporaryFile {
public:
    // Check IsOpen(); errno tells why it is not.
    TemporaryFile(const std::string& target, mode_t mode) : target_(target) {
        fd_ = Sys().openat(AT_FDCWD, DirectoryOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC,
                           mode);
        if (fd_ >= 0 && !CanBeLinked()) {
            Sys().close(fd_);
            fd_ = -1;
            errno = EOPNOTSUPP;
        }
        // A file system without O_TMPFILE, or a kernel that does not know it.
        if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))
            OpenNamed(mode);
    }
    ~TemporaryFile() {
        if (fd_ >= 0)
            Sys().close(fd_);
        if (!committed_ && !name_.empty())
            Sys().unlink(name_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }
    bool HasName() const { return !name_.empty(); }
    const std::string& Name() const { return name_; }

    bool Flush() { return Sys().fsync(fd_) == 0; }

    // Gives the unnamed file the name; errno EEXIST when it is taken.
    bool LinkAs(const std::string& name) {
        const InterruptsHeld held;
        if (Sys().linkat(AT_FDCWD, DescriptorPath().c_str(), AT_FDCWD, name.c_str(),
                         AT_SYMLINK_FOLLOW) != 0)
            return false;
        Named(name);
        return true;
    }
    bool LinkAsHidden() {
        for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
            if (LinkAs(HiddenNameFor(target_)) || errno != EEXIST)
                return HasName();
        }
        return false;
    }

    // Only once it has a name: an unnamed file would vanish.
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return Sys().close(fd) == 0;
    }
    bool RenameTo(const std::string& target) {
        if (Sys().rename(name_.c_str(), target.c_str()) != 0)
            return false;
        name_ = target;
        return true;
    }
    // The file keeps its name from now on.
    void Commit() {
        committed_ = true;
        onInterrupt_.Disarm();
    }

private:
    std::string DescriptorPath() const { return "/proc/self/fd/" + std::to_string(fd_); }

    // Naming an unnamed file goes through /proc; without /proc it cannot be
    // named, and must not be written.
    bool CanBeLinked() const { return Sys().access(DescriptorPath().c_str(), F_OK) == 0; }

    void OpenNamed(mode_t mode) {
        for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
            const std::string name = HiddenNameFor(target_);
            const InterruptsHeld held;
            fd_ =
                Sys().open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
            if (fd_ >= 0)
                return Named(name);
            if (errno != EEXIST)
                return;
        }
    }
    void Named(const std::string& name) {
        name_ = name;
        onInterrupt_.Arm(name);
    }

    std::string target_;
    std::string name_;
    int fd_ = -1;
    bool committed_ = false;
    RemovedOnInterrupt onInterrupt_;
};

// Hands back the memory that caches a file's content (its clean pages; the
// content itself stays on disk untouched), so that writing a replacement
// beside it needs no more memory than writing the file anew. Where the file
// cannot be read, nothing happens.
void ForgetCachedContent(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
}

// Gives the new file the old one's owner (where we are root; an ordinary
// user can give a file only a group of its own, and that is tried without
// insisting), then its permissions, which a change of owner may have
// cleared. False when either cannot be kept.
bool KeepOwnerAndMode(int fd, const struct stat& old) {
    if (geteuid() == 0) {
        if (Sys().fchown(fd, old.st_uid, old.st_gid) != 0)
            return false;
    } else if (old.st_gid != getegid()) {
        [[maybe_unused]] const int ignored = Sys().fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
    return Sys().fchmod(fd, old.st_mode & 07777) == 0;
}

// Makes a rename in the folder survive a power cut. A folder we may not read
// cannot be opened to be flushed: it is left to the system.
bool FlushFolder(const std::string& folder) {
    const int fd = Sys().open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0)
        return errno == EACCES;
    // EINVAL: a file system that does not flush folders.
    const bool flushed = Sys().fsync(fd) == 0 || errno == EINVAL;
    Sys().close(fd);
    return flushed;
}

// The refusals of a folder in which we may not create a file.
bool IsFolderRefusal(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

void WriteViaTemporary(const Destination& dest, const ContentWriter& writeContent) {
    // A new file gets the usual permissions from the system (umask, default
    // ACL); a replacement starts private and takes the old file's.
    TemporaryFile temp(dest.path, dest.exists ? 0600 : 0666);
    if (!temp.IsOpen()) {
        if (dest.exists && IsFolderRefusal(errno))
            return WriteInPlace(dest.path, writeContent);
        throw Refusal(SaveOutcome::CannotCreate);
    }
    if (dest.exists && !KeepOwnerAndMode(temp.Descriptor(), dest.st))
        throw Refusal(SaveOutcome::CannotCreate);
    if (dest.exists)
        ForgetCachedContent(dest.path);
    if (!writeContent(File::Borrow(temp.Descriptor())))
        throw Refusal(SaveOutcome::WriteFailed);
    // A new name is linked straight in: that cannot replace anything. A file
    // that appeared there meanwhile is replaced like any existing one.
    bool replacing = dest.exists;
    if (!replacing && !temp.HasName() && !temp.LinkAs(dest.path)) {
        if (errno != EEXIST)
            throw Refusal(SaveOutcome::CannotCreate);
        replacing = true;
    }
    // Before an existing file is replaced, the new content is made durable,
    // so that a crash right after the rename cannot leave an empty file where
    // the old one was. A new name has nothing to lose and skips the wait.
    if (replacing && !temp.Flush())
        throw Refusal(SaveOutcome::WriteFailed);
    if (!temp.HasName() && !temp.LinkAsHidden())
        throw Refusal(SaveOutcome::CannotCreate);
    if (!temp.Close())
        throw Refusal(SaveOutcome::WriteFailed);
    if (temp.Name() != dest.path && !temp.RenameTo(dest.path))
        throw Refusal(SaveOutcome::CannotCreate);
    temp.Commit();
    if (replacing && !FlushFolder(DirectoryOf(dest.path)))
        throw Refusal(SaveOutcome::WriteFailed);
}

// The body of SafeReplace; throws Refusal.
void Replace(const std::string& path, const ContentWriter& writeContent) {
    const Destination dest = ResolveDestination(path);
    // A folder cannot be written, nor a file we may not write: renaming over
    // a read-only file would replace what its owner protected.
    if (dest.exists && (S_ISDIR(dest.st.st_mode) || Sys().access(dest.path.c_str(), W_OK) != 0))
        throw Refusal(SaveOutcome::CannotCreate);
    if (dest.exists && (!S_ISREG(dest.st.st_mode) || StickyFolderForbidsReplacing(dest)))
        WriteInPlace(dest.path, writeContent);
    else
        WriteViaTemporary(dest, writeContent);
}

} // namespace

SaveResult SafeReplace(const std::string& path, const ContentWriter& writeContent) {
    try {
        Replace(path, writeContent);
        return {};
    } catch (const Refusal& refusal) {
        return SaveResult{refusal.outcome, SystemError{refusal.error}};
    }
}

} // namespace bytecarve::platform
