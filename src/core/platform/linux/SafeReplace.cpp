// The safe replace on POSIX systems: the new content goes to a temporary
// file beside the destination (unnamed where the file system allows) and
// takes the destination's place only once complete. The destination is
// found and judged by the one link walk (LinkWalk.h) and worked on through
// its folder's descriptor from then on.

#include "InterruptCleanup.h"
#include "LinkWalk.h"
#include "Platform.h"
#include "SystemCalls.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace bytecarve::platform {

namespace {

// Ends a save that cannot go on: sets its outcome and the system's reason,
// errno as it was at the failure unless another is given, beside what
// result says the save found and did by then. The caller returns at once.
void Stop(SaveResult& result, SaveOutcome outcome, int reason = errno) {
    result.outcome = outcome;
    result.error = SystemError{reason};
}

// A hidden name beside the destination (a name inside its folder). The
// destination's own name is cut short so that the longest valid name (255
// bytes) still leaves room for the dot and the random suffix.
std::string HiddenNameFor(const std::string& name) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string hidden(".");
    hidden.append(name, 0, 200).append(".");
    for (int i = 0; i < 6; ++i)
        hidden += kLetters[arc4random_uniform(sizeof kLetters - 1)];
    return hidden;
}

constexpr int kNameAttempts = 100;

// The new content's file until it takes the destination's place, in the
// destination's folder (held open by dest). Where the file system allows
// (O_TMPFILE) it has no name while it is written, so nothing of it outlives
// the process however the process ends; it gets a name only at the moment of
// replacement. Elsewhere it has a hidden name beside the destination,
// removed on failure and, once SetUpProcess() ran, on SIGINT, SIGTERM and
// SIGHUP.
class TemporaryFile {
public:
    // Check IsOpen(); errno tells why it is not.
    TemporaryFile(const WalkEnd& dest, mode_t mode) : dest_(dest) {
        // Readable too: a copy may read back what it wrote (for a hash).
        file_ = File::Own(Sys().openat(Folder(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
        if (file_.IsOpen() && !CanBeLinked()) {
            file_ = File();
            errno = EOPNOTSUPP;
        }
        // A file system without O_TMPFILE, or a kernel that does not know it.
        if (!file_.IsOpen() && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))
            OpenNamed(mode);
    }
    ~TemporaryFile() {
        const int error = errno; // the caller's reason survives the cleanup
        file_ = File();
        if (!committed_ && !name_.empty())
            Sys().unlinkat(Folder(), name_.c_str(), 0);
        errno = error;
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool IsOpen() const { return file_.IsOpen(); }
    const File& Opened() const { return file_; }
    bool HasName() const { return !name_.empty(); }
    const std::string& Name() const { return name_; }

    bool Flush() { return Sys().fsync(DescriptorOf(file_)) == 0; }

    // Gives the unnamed file the name; errno EEXIST when it is taken.
    bool LinkAs(const std::string& name) {
        const InterruptsHeld held;
        if (Sys().linkat(AT_FDCWD, DescriptorPath().c_str(), Folder(), name.c_str(),
                         AT_SYMLINK_FOLLOW) != 0)
            return false;
        Named(name);
        return true;
    }
    bool LinkAsHidden() {
        for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
            if (LinkAs(HiddenNameFor(dest_.name)) || errno != EEXIST)
                return HasName();
        }
        return false;
    }

    // A second descriptor of the file, for reading it back once it is in
    // place; not open when the system refuses one.
    File Duplicate() const {
        return File::Own(Sys().fcntl(DescriptorOf(file_), F_DUPFD_CLOEXEC, 0));
    }

    // Only once it has a name: an unnamed file would vanish.
    bool Close() { return file_.Close(); }
    bool RenameTo(const std::string& name) {
        if (Sys().renameat(Folder(), name_.c_str(), Folder(), name.c_str()) != 0)
            return false;
        name_ = name;
        return true;
    }
    // The file keeps its name from now on.
    void Commit() {
        committed_ = true;
        onInterrupt_.Disarm();
    }

private:
    int Folder() const { return DescriptorOf(dest_.folder); }
    std::string DescriptorPath() const {
        return "/proc/self/fd/" + std::to_string(DescriptorOf(file_));
    }

    // Naming an unnamed file goes through /proc; without /proc it cannot be
    // named, and must not be written.
    bool CanBeLinked() const {
        return Sys().faccessat(AT_FDCWD, DescriptorPath().c_str(), F_OK, 0) == 0;
    }

    void OpenNamed(mode_t mode) {
        for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
            const std::string name = HiddenNameFor(dest_.name);
            const InterruptsHeld held;
            // Readable too, for a read-back once it is in place.
            file_ = File::Own(Sys().openat(
                Folder(), name.c_str(),
                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode));
            if (file_.IsOpen())
                return Named(name);
            if (errno != EEXIST)
                return;
        }
    }
    void Named(const std::string& name) {
        name_ = name;
        onInterrupt_.Arm(dest_.folderPath + "/" + name);
    }

    const WalkEnd& dest_;
    std::string name_;
    File file_;
    bool committed_ = false;
    RemovedOnInterrupt onInterrupt_;
};

// True when the file's cached content holds changes not yet on disk (or
// being written there), asked of the kernel's page-cache counts
// (cachestat, Linux 6.5); false when the kernel cannot tell.
bool HasUnwrittenContent(int fd) {
    struct Range {
        std::uint64_t offset = 0, length = 0; // 0: to the end
    } range;
    struct Counts {
        std::uint64_t cached, dirty, writeback, evicted, recentlyEvicted;
    } counts{};
    constexpr long kCachestat = 451; // the same number on every architecture
    return syscall(kCachestat, fd, &range, &counts, 0) == 0 &&
           (counts.dirty != 0 || counts.writeback != 0);
}

// Hands back the memory that caches a file's content, so that writing a
// replacement beside it needs no more memory than writing the file anew.
// Only a file whose cached content is all on disk: for changed pages the
// kernel would first write the content out, which is about to be replaced
// (a file written moments ago, cut again at once, would be written twice).
// Where the file cannot be read, nothing happens.
void ForgetCachedContent(const WalkEnd& dest) {
    const File file = File::Own(openat(DescriptorOf(dest.folder), dest.name.c_str(),
                                       O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (file.IsOpen() && !HasUnwrittenContent(DescriptorOf(file)))
        posix_fadvise(DescriptorOf(file), 0, 0, POSIX_FADV_DONTNEED);
}

// Gives the new file the old one's owner (where we are root; an ordinary
// user can give a file only a group of its own, and that is tried without
// insisting), then its permissions, which a change of owner may have
// cleared. False when either cannot be kept.
bool KeepOwnerAndMode(const File& file, const struct stat& old) {
    const int fd = DescriptorOf(file);
    if (geteuid() == 0) {
        if (Sys().fchown(fd, old.st_uid, old.st_gid) != 0)
            return false;
    } else if (old.st_gid != getegid()) {
        [[maybe_unused]] const int ignored = Sys().fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
    return Sys().fchmod(fd, old.st_mode & 07777) == 0;
}

// Makes a rename in the folder survive a power cut. The folder was opened
// before anything changed; one we may not read was opened only as a path
// and cannot be flushed: that is left to the system.
bool FlushFolder(const WalkEnd& dest) {
    if (!dest.folderReadable)
        return true;
    // EINVAL: a file system that does not flush folders.
    return Sys().fsync(DescriptorOf(dest.folder)) == 0 || errno == EINVAL;
}

// The refusals of a folder in which we may not create a file.
bool IsFolderRefusal(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

// Reads the new file back through file, from its start, once it is in
// place; false when that failed (SystemError::Last() tells why where the
// file could not be put at its start).
bool ReadBack(File file, const ContentReader& readBack) {
    return Sys().lseek(DescriptorOf(file), 0, SEEK_SET) == 0 && readBack(file);
}

// Writes into the existing entry itself, from its start. It is opened again
// by name in its folder without following a link, and must still be the
// entry the walk found; only then is a regular file emptied.
void WriteInPlace(const WalkEnd& dest, SaveResult& result, const ContentWriter& writeContent,
                  const ContentReader& readBack) {
    // O_NONBLOCK: a FIFO without a reader fails at once instead of hanging.
    // No O_CREAT: the file exists, and a sticky folder may refuse O_CREAT on
    // someone else's file even where it allows writing to it. Read too when
    // it is to be read back.
    const int access = readBack ? O_RDWR : O_WRONLY;
    File file =
        File::Own(Sys().openat(DescriptorOf(dest.folder), dest.name.c_str(),
                               access | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0));
    if (!file.IsOpen())
        return Stop(result, SaveOutcome::CannotCreate);
    struct stat now;
    if (Sys().fstat(DescriptorOf(file), &now) != 0)
        return Stop(result, SaveOutcome::CannotCreate);
    // Another entry has taken the name since the walk looked.
    if (now.st_dev != dest.st.st_dev || now.st_ino != dest.st.st_ino)
        return Stop(result, SaveOutcome::CannotCreate, EAGAIN);
    if (S_ISREG(now.st_mode) && Sys().ftruncate(DescriptorOf(file), 0) != 0)
        return Stop(result, SaveOutcome::CannotCreate);
    // Writes wait from now on; where the flag cannot be cleared, WriteAll
    // waits in poll instead.
    const int flags = Sys().fcntl(DescriptorOf(file), F_GETFL, 0);
    if (flags >= 0)
        Sys().fcntl(DescriptorOf(file), F_SETFL, flags & ~O_NONBLOCK);
    result.change = DestinationChange::WrittenInPlace;
    if (!writeContent(file, WriteTarget::Shared))
        return Stop(result, SaveOutcome::WriteFailed);
    if (readBack && !ReadBack(File::Borrow(file.Native()), readBack))
        return Stop(result, SaveOutcome::WriteFailed);
    if (!file.Close())
        return Stop(result, SaveOutcome::WriteFailed);
}

void WriteViaTemporary(const WalkEnd& dest, SaveResult& result, const ContentWriter& writeContent,
                       const ContentReader& readBack) {
    const bool exists = dest.kind == WalkEnd::Kind::Entry;
    // A new file gets the usual permissions from the system (umask, default
    // ACL); a replacement starts private and takes the old file's.
    TemporaryFile temp(dest, exists ? 0600 : 0666);
    if (!temp.IsOpen()) {
        if (exists && IsFolderRefusal(errno) && MayWriteInPlace(dest))
            return WriteInPlace(dest, result, writeContent, readBack);
        if (exists && IsFolderRefusal(errno))
            result.foreign = ForeignEntry::InPlace;
        return Stop(result, SaveOutcome::CannotCreate);
    }
    if (exists && !KeepOwnerAndMode(temp.Opened(), dest.st))
        return Stop(result, SaveOutcome::CannotCreate);
    // The read-back's own descriptor of the new file, had before anything
    // is written.
    File kept = readBack ? temp.Duplicate() : File();
    if (readBack && !kept.IsOpen())
        return Stop(result, SaveOutcome::CannotCreate);
    if (exists)
        ForgetCachedContent(dest);
    if (!writeContent(temp.Opened(),
                      temp.HasName() ? WriteTarget::Shared : WriteTarget::NewPrivateFile))
        return Stop(result, SaveOutcome::WriteFailed);
    // A new name is linked straight in: that cannot replace anything. A file
    // that appeared there meanwhile is replaced like any existing one, except
    // in a shared folder, where it may be another user's.
    bool replacing = exists;
    if (!replacing && !temp.HasName() && !temp.LinkAs(dest.name)) {
        if (errno != EEXIST || IsSharedFolder(dest.folderStat))
            return Stop(result, SaveOutcome::CannotCreate);
        replacing = true;
    }
    // Before an existing file is replaced, the new content is made durable,
    // so that a crash right after the rename cannot leave an empty file where
    // the old one was. A new name has nothing to lose and skips the wait.
    if (replacing && !temp.Flush())
        return Stop(result, SaveOutcome::WriteFailed);
    if (!temp.HasName() && !temp.LinkAsHidden())
        return Stop(result, SaveOutcome::CannotCreate);
    if (!temp.Close())
        return Stop(result, SaveOutcome::WriteFailed);
    if (temp.Name() != dest.name && !temp.RenameTo(dest.name))
        return Stop(result, SaveOutcome::CannotCreate);
    temp.Commit();
    result.change = replacing ? DestinationChange::Replaced : DestinationChange::Created;
    // Read back first: a file that fails it is left as written, and its
    // folder's flush would make durable only what the caller is told is
    // wrong.
    if (readBack && !ReadBack(std::move(kept), readBack))
        return Stop(result, SaveOutcome::WriteFailed);
    if (replacing && !FlushFolder(dest))
        return Stop(result, SaveOutcome::WriteFailed);
}

// One of this process's own streams, named (/dev/fd/3): written through the
// open descriptor, after what it holds, as the process's own writes are.
void WriteToStream(int stream, SaveResult& result, const ContentWriter& writeContent) {
    result.change = DestinationChange::WrittenInPlace;
    if (!writeContent(File::Borrow(stream), WriteTarget::Shared))
        return Stop(result, SaveOutcome::WriteFailed);
}

// True when the walk found what was found for planned: the same entry, or
// for a new name the same folder with the name still free, or the same
// stream.
bool StillAsFound(const Destination& planned, const WalkEnd& dest) {
    switch (planned.route) {
    case SaveRoute::NewFile:
        return dest.kind == WalkEnd::Kind::Missing && planned.folder == IdentityOfStat(dest.folderStat);
    case SaveRoute::OwnStream:
        return dest.kind == WalkEnd::Kind::OwnStream && planned.stream == dest.stream;
    case SaveRoute::Replace:
    case SaveRoute::InPlace:
    case SaveRoute::Stream:
        return dest.kind == WalkEnd::Kind::Entry && planned.entry == IdentityOfStat(dest.st) &&
               planned.folder == IdentityOfStat(dest.folderStat);
    case SaveRoute::Refused:
        break;
    }
    return false;
}

// The body of SafeReplace: walks to the destination, judges it, and writes it
// by the route found (planned, when given, must still be what the walk
// finds); fills in result with what it found and did, and how it ended.
void Replace(const std::string& path, const Destination* planned, SaveResult& result,
             const ContentWriter& writeContent, const ContentReader& readBack) {
    const WalkEnd dest = WalkLinks(path);
    const Judgement judged = Judge(dest);
    result.found = dest.found;
    result.foreign = judged.verdict.foreign;
    if (judged.route == SaveRoute::Refused)
        return Stop(result, SaveOutcome::CannotCreate, judged.verdict.error.code);
    if (planned != nullptr && !StillAsFound(*planned, dest)) {
        result.changedSinceFound = true;
        return Stop(result, SaveOutcome::CannotCreate, EAGAIN);
    }
    switch (judged.route) {
    case SaveRoute::OwnStream:
        return WriteToStream(dest.stream, result, writeContent);
    case SaveRoute::NewFile:
    case SaveRoute::Replace:
        return WriteViaTemporary(dest, result, writeContent, readBack);
    case SaveRoute::InPlace:
        return WriteInPlace(dest, result, writeContent, readBack);
    case SaveRoute::Stream:
        return WriteInPlace(dest, result, writeContent, {});
    case SaveRoute::Refused:
        break;
    }
}

} // namespace

SaveResult SafeReplace(const Destination& planned, const ContentWriter& writeContent,
                       const ContentReader& readBack) {
    SaveResult result;
    if (planned.Refused())
        return planned.verdict;
    if (planned.route == SaveRoute::OwnStream && planned.path == "-") {
        result.found = DestinationFound::Other;
        WriteToStream(static_cast<int>(planned.stream), result, writeContent);
        return result;
    }
    Replace(planned.path, &planned, result, writeContent, readBack);
    return result;
}

// A Linux device takes content of any length.
SaveResult SafeReplace(const std::string& path, const ContentWriter& writeContent,
                       std::optional<std::uint64_t>) {
    SaveResult result;
    Replace(path, nullptr, result, writeContent, {});
    return result;
}

} // namespace bytecarve::platform
