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

bool IsSharedFolder(const struct stat& folder) {
    return (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

bool PlantedByAnotherUser(const struct stat& folder, const struct stat& entry) {
    const uid_t me = geteuid();
    return IsSharedFolder(folder) && entry.st_uid != me && entry.st_uid != folder.st_uid;
}

bool CrossesFromAnotherUser(uid_t from, uid_t to) {
    return from != 0 && from != geteuid() && to != from;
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

// Marks the walk refused (errno EACCES); -1, for the caller to return.
int RefuseStep(Steps& steps, ForeignEntry foreign) {
    steps.refused = true;
    steps.foreign = foreign;
    errno = EACCES;
    return -1;
}

// Opens the folder path names (relative to base) as a path only, one name
// at a time: each is opened without following a link, and each step, from
// a folder to an entry in it and from a link to the entry its target names,
// is held to the ownership rule (CrossesFromAnotherUser); each link on the
// way is held to the shared-folder rule too. The walk goes on through a
// link's target from the folder the link lies in. named is set to the owner
// of the entry the last name of path names, unfollowed (to the owner of the
// folder walked from when path names none). -1 with errno on failure or
// refusal (steps tells which).
int OpenFolderByNames(int base, const std::string& path, Steps& steps, uid_t& named) {
    File here = File::Own(Sys().openatOnPath(path.front() == '/' ? AT_FDCWD : base,
                                             path.front() == '/' ? "/" : ".",
                                             O_PATH | O_DIRECTORY | O_CLOEXEC, 0));
    struct stat hereStat;
    if (!here.IsOpen() || Sys().fstatOnPath(DescriptorOf(here), &hereStat) != 0)
        return -1;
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
            return -1;
        named = st.st_uid;
        if (S_ISLNK(st.st_mode) && PlantedByAnotherUser(hereStat, st))
            return RefuseStep(steps, ForeignEntry::SymbolicLink);
        if (CrossesFromAnotherUser(hereStat.st_uid, st.st_uid))
            return RefuseStep(steps, ForeignEntry::Crossing);
        if (S_ISDIR(st.st_mode)) {
            here = std::move(next);
            hereStat = st;
            continue;
        }
        if (!S_ISLNK(st.st_mode)) {
            errno = ENOTDIR;
            return -1;
        }
        if (++steps.links > kMostLinks) {
            errno = ELOOP;
            return -1;
        }
        const std::optional<std::string> target =
            LinkText(DescriptorOf(next), st, Sys().readlinkatOnPath);
        if (!target)
            return -1;
        uid_t targetNamed = 0;
        here = File::Own(OpenFolderByNames(DescriptorOf(here), *target, steps, targetNamed));
        if (!here.IsOpen())
            return -1;
        if (CrossesFromAnotherUser(st.st_uid, targetNamed))
            return RefuseStep(steps, ForeignEntry::Crossing);
        if (Sys().fstatOnPath(DescriptorOf(here), &hereStat) != 0)
            return -1;
    }
    return static_cast<int>(here.Release());
}

// The folder found by name, opened for reading where that is allowed (so
// that it can be flushed), else kept as a path; -1 with errno on failure.
int OpenFolder(File byPath, bool& readable) {
    const int fd = Sys().openat(DescriptorOf(byPath), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    readable = fd >= 0;
    if (fd >= 0 || errno != EACCES)
        return fd;
    return static_cast<int>(byPath.Release());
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
    const int fd = Sys().openat(base, path.c_str(), O_PATH | O_CLOEXEC, 0);
    if (fd < 0)
        return Failed(std::move(end), errno, errno == ENOENT ? DestinationFound::Missing
                                                             : DestinationFound::Unknown);
    close(fd);
    return Failed(std::move(end), EISDIR, DestinationFound::Folder);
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
    for (;;) {
        if (next.back() == '/')
            return FolderName(std::move(end), base, next);
        end.folderPath = JoinedFolder(basePath, FolderOf(next));
        end.name = NameOf(next);
        uid_t named = 0;
        File byPath = File::Own(OpenFolderByNames(base, FolderOf(next), steps, named));
        if (steps.refused)
            return Refused(std::move(end), DestinationFound::Unknown, steps.foreign);
        if (byPath.IsOpen())
            end.folder = File::Own(OpenFolder(std::move(byPath), end.folderReadable));
        if (!end.folder.IsOpen())
            return Failed(std::move(end), errno,
                          errno == ENOENT || errno == ENOTDIR ? DestinationFound::Missing
                                                              : DestinationFound::Unknown);
        if (Sys().fstat(DescriptorOf(end.folder), &end.folderStat) != 0)
            return Failed(std::move(end), errno);
        if (const auto number = AsDescriptorNumber(end.name);
            number && IsOwnDescriptorFolder(DescriptorOf(end.folder))) {
            end.kind = WalkEnd::Kind::ProcessStream;
            end.found = DestinationFound::Other;
            end.stream = *number;
            return end;
        }
        end.entry = File::Own(Sys().openat(DescriptorOf(end.folder), end.name.c_str(),
                                           O_PATH | O_NOFOLLOW | O_CLOEXEC, 0));
        if (!end.entry.IsOpen()) {
            if (errno != ENOENT)
                return Failed(std::move(end), errno);
            // The new file would be the caller's: another user's link may
            // not lead there.
            if (linkOwner && CrossesFromAnotherUser(*linkOwner, geteuid()))
                return Refused(std::move(end), DestinationFound::Unknown, ForeignEntry::Crossing);
            end.kind = WalkEnd::Kind::Missing;
            end.found = DestinationFound::Missing;
            return end;
        }
        if (Sys().fstat(DescriptorOf(end.entry), &end.st) != 0)
            return Failed(std::move(end), errno);
        if (!S_ISDIR(end.st.st_mode) && PlantedByAnotherUser(end.folderStat, end.st))
            return Refused(std::move(end),
                           S_ISLNK(end.st.st_mode) ? DestinationFound::Unknown : FoundKind(end.st),
                           ForeignKind(end.st));
        if (CrossesFromAnotherUser(end.folderStat.st_uid, end.st.st_uid) ||
            (linkOwner && CrossesFromAnotherUser(*linkOwner, end.st.st_uid)))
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
    return end.kind == WalkEnd::Kind::ProcessStream ? File::Borrow(end.stream) : File();
}

} // namespace bytecarve::platform
