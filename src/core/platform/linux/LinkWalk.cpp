#include "LinkWalk.h"

#include "PathParts.h"
#include "SystemCalls.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace bytecarve::platform {

bool OthersMayWrite(const struct stat& folder) {
    return (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

bool IsSharedFolder(const struct stat& folder) {
    return (folder.st_mode & S_ISVTX) != 0 && OthersMayWrite(folder);
}

namespace {

// A user other than root and the caller (its effective user).
bool IsAnotherUser(uid_t owner) {
    return owner != 0 && owner != geteuid();
}

} // namespace

bool PlantedInSharedFolder(const struct stat& folder, const struct stat& entry) {
    return IsSharedFolder(folder) && entry.st_uid != geteuid() && entry.st_uid != folder.st_uid;
}

bool LeadsAwayFromItsOwner(uid_t linkOwner, uid_t reachedOwner) {
    return IsAnotherUser(linkOwner) && reachedOwner != linkOwner;
}

bool MayHaveBeenPlanted(const struct stat& folder, const struct stat& entry) {
    const bool renamedByAnyone = OthersMayWrite(folder) && (folder.st_mode & S_ISVTX) == 0;
    return (IsAnotherUser(entry.st_uid) && entry.st_uid != folder.st_uid) ||
           (renamedByAnyone && entry.st_uid != geteuid());
}

namespace {

// The most symbolic links followed in a row, as the kernel itself allows.
constexpr int kMostLinks = 40;

ForeignEntry ForeignKind(const struct stat& entry) {
    if (S_ISLNK(entry.st_mode))
        return ForeignEntry::SymbolicLink;
    return S_ISFIFO(entry.st_mode) ? ForeignEntry::Fifo : ForeignEntry::File;
}

DestinationFound FoundKind(const struct stat& entry) {
    if (S_ISREG(entry.st_mode))
        return DestinationFound::File;
    return S_ISDIR(entry.st_mode) ? DestinationFound::Folder : DestinationFound::Other;
}

WalkEnd Failed(WalkEnd end, int error, DestinationFound found = DestinationFound::Unknown) {
    end.kind = WalkEnd::Kind::Failed;
    end.error = error;
    end.found = found;
    return end;
}

WalkEnd Refused(WalkEnd end, DestinationFound found, ForeignEntry foreign) {
    end.kind = WalkEnd::Kind::Refused;
    end.error = EACCES;
    end.found = found;
    end.foreign = foreign;
    return end;
}

std::string JoinedFolder(const std::string& base, const std::string& folder) {
    if (folder.front() == '/' || base == ".")
        return folder;
    return base + "/" + folder;
}

// The text of the link open as fd, read with readLink (the system-call
// table's entry for the destination's own links, or for those on the way);
// nullopt with errno on failure.
std::optional<std::string> LinkText(int fd, const struct stat& st,
                                    ssize_t (*readLink)(int, const char*, char*, size_t)) {
    std::string text(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
    const ssize_t n = readLink(fd, "", text.data(), text.size());
    if (n < 0)
        return std::nullopt;
    if (n == 0 || static_cast<std::size_t>(n) >= text.size()) {
        errno = n == 0 ? ENOENT : ENAMETOOLONG;
        return std::nullopt;
    }
    text.resize(static_cast<std::size_t>(n));
    return text;
}

// What the walk carries from one step to the next.
struct Steps {
    int links = 0;        // links followed in the whole walk, at most 40
    bool refused = false; // a step broke the ownership or the shared-folder rule
    ForeignEntry foreign = ForeignEntry::None; // which rule refused the step, and what
};

// Marks the walk refused (errno EACCES); a closed file, for the caller to
// return.
File RefuseStep(Steps& steps, ForeignEntry foreign) {
    steps.refused = true;
    steps.foreign = foreign;
    errno = EACCES;
    return File();
}

// Opens the folder path names (relative to base) as a path only, one name
// at a time: each is opened without following a link. A link on the way is
// held to rows f (planted in a shared folder) and a (leading away from its
// owner: to a folder they do not own, judged by the owner of what its target
// names), and the walk goes on through its target from the folder the link
// lies in. named is set to the owner of the entry the last name of path
// names, unfollowed (to the owner of the folder walked from when path names
// none). Not open on failure or refusal, with errno set (steps tells which).
File OpenFolderByNames(int base, const std::string& path, Steps& steps, uid_t& named) {
    File here = File::Own(Sys().openatOnPath(path.front() == '/' ? AT_FDCWD : base,
                                             path.front() == '/' ? "/" : ".",
                                             O_PATH | O_DIRECTORY | O_CLOEXEC, 0));
    struct stat hereStat;
    if (!here.IsOpen() || Sys().fstatOnPath(DescriptorOf(here), &hereStat) != 0)
        return File();
    named = hereStat.st_uid;
    std::size_t from = 0;
    while (from <= path.size()) {
        const std::size_t slash = std::min(path.find('/', from), path.size());
        const std::string name = path.substr(from, slash - from);
        from = slash + 1;
        if (name.empty() || name == ".")
            continue;
        File next = File::Own(Sys().openatOnPath(DescriptorOf(here), name.c_str(),
                                                 O_PATH | O_NOFOLLOW | O_CLOEXEC, 0));
        struct stat st;
        if (!next.IsOpen() || Sys().fstatOnPath(DescriptorOf(next), &st) != 0)
            return File();
        named = st.st_uid;
        if (S_ISDIR(st.st_mode)) {
            here = std::move(next);
            hereStat = st;
            continue;
        }
        if (!S_ISLNK(st.st_mode)) {
            errno = ENOTDIR;
            return File();
        }
        if (PlantedInSharedFolder(hereStat, st))
            return RefuseStep(steps, ForeignEntry::SymbolicLink);
        if (++steps.links > kMostLinks) {
            errno = ELOOP;
            return File();
        }
        const std::optional<std::string> target =
            LinkText(DescriptorOf(next), st, Sys().readlinkatOnPath);
        if (!target)
            return File();
        uid_t targetNamed = 0;
        here = OpenFolderByNames(DescriptorOf(here), *target, steps, targetNamed);
        if (!here.IsOpen())
            return File();
        if (LeadsAwayFromItsOwner(st.st_uid, targetNamed))
            return RefuseStep(steps, ForeignEntry::Crossing);
        if (Sys().fstatOnPath(DescriptorOf(here), &hereStat) != 0)
            return File();
    }
    return here;
}

// The folder found by name, opened for reading where that is allowed (so
// that it can be flushed), else kept as a path; not open, with errno set, on
// failure.
File OpenFolder(File byPath, bool& readable) {
    File folder = File::Own(
        Sys().openat(DescriptorOf(byPath), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    readable = folder.IsOpen();
    if (readable || errno != EACCES)
        return folder;
    return byPath;
}

// True when the open folder is this process's own descriptor folder, however
// it was reached (/dev/fd, /proc/self/fd, /proc/thread-self/fd, ...).
bool IsOwnDescriptorFolder(int folder) {
    char path[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(folder);
    const ssize_t n = Sys().readlink(link.c_str(), path, sizeof path);
    if (n <= 0 || n == sizeof path)
        return false;
    const std::string where(path, static_cast<std::size_t>(n));
    const std::string pid = std::to_string(getpid());
    return where == "/proc/" + pid + "/fd" || where == "/proc/" + pid + "/task/" + pid + "/fd";
}

std::optional<int> AsDescriptorNumber(const std::string& name) {
    int fd = -1;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), fd, 10);
    if (name.empty() || ec != std::errc() || end != name.data() + name.size() || fd < 0)
        return std::nullopt;
    return fd;
}

// A name that ends in a slash names a folder: the kernel tells what it is.
WalkEnd FolderName(WalkEnd end, int base, const std::string& path) {
    const File named = File::Own(Sys().openat(base, path.c_str(), O_PATH | O_CLOEXEC, 0));
    if (!named.IsOpen())
        return Failed(std::move(end), errno, errno == ENOENT ? DestinationFound::Missing
                                                             : DestinationFound::Unknown);
    return Failed(std::move(end), EISDIR, DestinationFound::Folder);
}

// The last name's folder, found by names from base; the end so far, with
// folder (and its stat, path and readability) filled in, or ended as a
// failure or refusal.
bool FindLastFolder(WalkEnd& end, int base, const std::string& basePath, const std::string& next,
                    Steps& steps) {
    end.folderPath = JoinedFolder(basePath, FolderOf(next));
    end.name = NameOf(next);
    uid_t named = 0;
    File byPath = OpenFolderByNames(base, FolderOf(next), steps, named);
    if (steps.refused) {
        end = Refused(std::move(end), DestinationFound::Unknown, steps.foreign);
        return false;
    }
    if (byPath.IsOpen())
        end.folder = OpenFolder(std::move(byPath), end.folderReadable);
    if (!end.folder.IsOpen()) {
        end = Failed(std::move(end), errno,
                     errno == ENOENT || errno == ENOTDIR ? DestinationFound::Missing
                                                         : DestinationFound::Unknown);
        return false;
    }
    if (Sys().fstat(DescriptorOf(end.folder), &end.folderStat) != 0) {
        end = Failed(std::move(end), errno);
        return false;
    }
    return true;
}

} // namespace

WalkEnd WalkLinks(const std::string& path) {
    WalkEnd end;
    if (path.empty())
        return Failed(std::move(end), ENOENT, DestinationFound::Missing);
    int base = AT_FDCWD;
    File baseFolder; // keeps the folder of the last link open
    std::string basePath = ".";
    std::string next = path;
    Steps steps;
    std::optional<uid_t> linkOwner; // of the link whose target next is
    // Row a: the link followed last leads to what its owner does not own.
    const auto leadsAway = [&linkOwner](uid_t reached) {
        return linkOwner && LeadsAwayFromItsOwner(*linkOwner, reached);
    };
    for (;;) {
        if (next.back() == '/')
            return FolderName(std::move(end), base, next);
        if (!FindLastFolder(end, base, basePath, next, steps))
            return end;
        // Row b: the caller's own stream, reached through another user's
        // link, is what that user does not own.
        if (const auto number = AsDescriptorNumber(end.name);
            number && IsOwnDescriptorFolder(DescriptorOf(end.folder))) {
            if (leadsAway(geteuid()))
                return Refused(std::move(end), DestinationFound::Unknown, ForeignEntry::Crossing);
            end.kind = WalkEnd::Kind::OwnStream;
            end.found = DestinationFound::Other;
            end.stream = *number;
            return end;
        }
        end.entry = File::Own(Sys().openat(DescriptorOf(end.folder), end.name.c_str(),
                                           O_PATH | O_NOFOLLOW | O_CLOEXEC, 0));
        if (!end.entry.IsOpen()) {
            if (errno != ENOENT)
                return Failed(std::move(end), errno);
            // Row e: a new name is judged by the folder that would hold it.
            if (leadsAway(end.folderStat.st_uid))
                return Refused(std::move(end), DestinationFound::Unknown, ForeignEntry::Crossing);
            end.kind = WalkEnd::Kind::Missing;
            end.found = DestinationFound::Missing;
            return end;
        }
        if (Sys().fstat(DescriptorOf(end.entry), &end.st) != 0)
            return Failed(std::move(end), errno);
        if (!S_ISDIR(end.st.st_mode) && PlantedInSharedFolder(end.folderStat, end.st))
            return Refused(std::move(end),
                           S_ISLNK(end.st.st_mode) ? DestinationFound::Unknown : FoundKind(end.st),
                           ForeignKind(end.st));
        if (leadsAway(end.st.st_uid))
            return Refused(std::move(end), DestinationFound::Unknown, ForeignEntry::Crossing);
        if (!S_ISLNK(end.st.st_mode)) {
            end.kind = WalkEnd::Kind::Entry;
            end.found = FoundKind(end.st);
            return end;
        }
        if (++steps.links > kMostLinks)
            return Failed(std::move(end), ELOOP);
        const std::optional<std::string> target =
            LinkText(DescriptorOf(end.entry), end.st, Sys().readlinkat);
        if (!target)
            return Failed(std::move(end), errno);
        // The target is read from the folder the link lies in.
        linkOwner = end.st.st_uid;
        baseFolder = std::move(end.folder);
        base = DescriptorOf(baseFolder);
        basePath = end.folderPath;
        next = *target;
        end.entry = File();
    }
}

namespace {

// In a sticky folder (like /tmp) only the owner of a file, the owner of the
// folder or root may put another file in its place.
bool StickyFolderForbidsReplacing(const WalkEnd& end) {
    const uid_t me = geteuid();
    return (end.folderStat.st_mode & S_ISVTX) != 0 && me != 0 && me != end.st.st_uid &&
           me != end.folderStat.st_uid;
}

// True when the caller may add a name to the walk's folder.
bool FolderTakesANewName(const WalkEnd& end) {
    return Sys().faccessat(DescriptorOf(end.folder), ".", W_OK | X_OK, AT_EACCESS) == 0;
}

Judgement RefusedNow(const WalkEnd& end, int error, ForeignEntry foreign = ForeignEntry::None) {
    Judgement judged;
    judged.verdict.outcome = SaveOutcome::CannotCreate;
    judged.verdict.found = end.found;
    judged.verdict.foreign = foreign;
    judged.verdict.error = SystemError{error};
    return judged;
}

// A descriptor of this process's that is not open: there is nothing to
// tell of it but that nothing was written.
Judgement ClosedStream(const WalkEnd& end) {
    Judgement judged = RefusedNow(end, errno);
    judged.verdict.found = DestinationFound::Unknown;
    return judged;
}

Judgement Allowed(const WalkEnd& end, SaveRoute route) {
    Judgement judged;
    judged.route = route;
    judged.verdict.found = end.found;
    return judged;
}

} // namespace

bool MayWriteInPlace(const WalkEnd& end) {
    return !MayHaveBeenPlanted(end.folderStat, end.st);
}

Judgement Judge(const WalkEnd& end) {
    switch (end.kind) {
    case WalkEnd::Kind::Failed:
    case WalkEnd::Kind::Refused:
        return RefusedNow(end, end.error, end.foreign);
    case WalkEnd::Kind::OwnStream:
        if (Sys().fcntl(end.stream, F_GETFL, 0) < 0)
            return ClosedStream(end);
        return Allowed(end, SaveRoute::OwnStream);
    case WalkEnd::Kind::Missing:
        if (!FolderTakesANewName(end))
            return RefusedNow(end, errno);
        return Allowed(end, SaveRoute::NewFile);
    case WalkEnd::Kind::Entry:
        break;
    }
    if (S_ISDIR(end.st.st_mode))
        return RefusedNow(end, EISDIR);
    // Renaming over a file we may not write would replace what its owner
    // protected; and an entry we may not write cannot be written in place.
    if (Sys().faccessat(DescriptorOf(end.folder), end.name.c_str(), W_OK, 0) != 0)
        return RefusedNow(end, errno);
    const bool regular = S_ISREG(end.st.st_mode);
    if (regular && !StickyFolderForbidsReplacing(end) && FolderTakesANewName(end))
        return Allowed(end, SaveRoute::Replace);
    if (!MayWriteInPlace(end))
        return RefusedNow(end, EACCES, ForeignEntry::InPlace);
    return Allowed(end, regular ? SaveRoute::InPlace : SaveRoute::Stream);
}

namespace {

std::optional<int> StandardStreamNamed(const std::string& path) {
    const std::array<std::string, 3> names = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};
    for (int fd = 0; fd < 3; ++fd)
        if (path == names[static_cast<std::size_t>(fd)])
            return fd;
    return std::nullopt;
}

} // namespace

File ProcessStreamNamed(const std::string& name) {
    if (const auto fd = StandardStreamNamed(name))
        return File::Borrow(*fd);
    const WalkEnd end = WalkLinks(name);
    return end.kind == WalkEnd::Kind::OwnStream ? File::Borrow(end.stream) : File();
}

} // namespace bytecarve::platform
