// What bytecarve-cli learns before it writes: whether a name is the file
// already open as the source, and whether the safe replace would refuse a
// destination. Nothing here writes; the destination is found by the same
// link walk the save uses (LinkWalk.h), so both see the same entry.

#include "LinkWalk.h"
#include "Platform.h"
#include "SystemCalls.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bytecarve::platform {

namespace {

FileIdentity IdentityOfStat(const struct stat& st) {
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

SaveResult Refused(const WalkEnd& end, int error, DestinationFound found) {
    SaveResult result;
    result.outcome = SaveOutcome::CannotCreate;
    result.found = found;
    result.foreign = end.foreign;
    result.error = SystemError{error};
    return result;
}

} // namespace

std::optional<FileIdentity> IdentityOf(const File& file) {
    struct stat st;
    if (!file.IsOpen() || Sys().fstat(static_cast<int>(file.Native()), &st) != 0)
        return std::nullopt;
    return IdentityOfStat(st);
}

std::optional<FileIdentity> IdentityOf(const std::string& path) {
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return IdentityOfStat(st);
}

SaveResult CheckReplace(const std::string& path, std::optional<std::uint64_t>) {
    const WalkEnd end = WalkLinks(path);
    SaveResult result;
    result.found = end.found;
    switch (end.kind) {
    case WalkEnd::Kind::Failed:
    case WalkEnd::Kind::Refused:
        return Refused(end, end.error, end.found);
    case WalkEnd::Kind::ProcessStream:
        if (fcntl(end.stream, F_GETFL) < 0)
            return Refused(end, errno, end.found);
        return result;
    case WalkEnd::Kind::Missing:
        // The new file is created in the folder: it must let us add a name.
        if (Sys().faccessat(DescriptorOf(end.folder), ".", W_OK | X_OK, AT_EACCESS) != 0)
            return Refused(end, errno, end.found);
        return result;
    case WalkEnd::Kind::Entry:
        break;
    }
    if (S_ISDIR(end.st.st_mode))
        return Refused(end, EISDIR, DestinationFound::Folder);
    // The save writes an existing entry only where we may write it (in
    // place when its folder takes no new name), as SafeReplace checks.
    if (Sys().faccessat(DescriptorOf(end.folder), end.name.c_str(), W_OK, 0) != 0)
        return Refused(end, errno, end.found);
    return result;
}

} // namespace bytecarve::platform
