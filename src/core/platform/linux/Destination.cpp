// A save's destination, found and judged by the one link walk (LinkWalk.h)
// that the save itself uses, so that both see the same entry by the same
// rule; and what tells one open file from another. Nothing here writes.

#include "LinkWalk.h"
#include "Platform.h"
#include "SystemCalls.h"

#include <fcntl.h>
#include <unistd.h>

namespace bytecarve::platform {

std::optional<FileIdentity> IdentityOf(const File& file) {
    struct stat st;
    if (!file.IsOpen() || Sys().fstat(DescriptorOf(file), &st) != 0)
        return std::nullopt;
    return IdentityOfStat(st);
}

Destination FindDestination(const std::string& path) {
    const WalkEnd end = WalkLinks(path);
    const Judgement judged = Judge(end);
    Destination found;
    found.path = path;
    found.found = end.found;
    found.route = judged.route;
    found.verdict = judged.verdict;
    found.name = end.name;
    if (end.folder.IsOpen())
        found.folder = IdentityOfStat(end.folderStat);
    if (end.kind == WalkEnd::Kind::Entry)
        found.entry = IdentityOfStat(end.st);
    if (end.kind == WalkEnd::Kind::OwnStream) {
        found.stream = end.stream;
        found.entry = IdentityOf(File::Borrow(end.stream));
    }
    return found;
}

SaveResult RefusalOfContent(const Destination&, std::uint64_t) {
    return {}; // a Linux device takes content of any length
}

Destination StandardOutputDestination() {
    Destination found;
    // Not from the literal: GCC 12 warns falsely about assigning one to a
    // string member here (-Wrestrict, GCC bug 105329).
    found.path.assign(1, '-');
    found.found = DestinationFound::Other;
    found.route = SaveRoute::OwnStream;
    found.stream = STDOUT_FILENO;
    found.entry = IdentityOf(File::Borrow(STDOUT_FILENO));
    if (Sys().fcntl(STDOUT_FILENO, F_GETFL, 0) < 0) {
        found.route = SaveRoute::Refused;
        found.verdict.outcome = SaveOutcome::CannotCreate;
        found.verdict.found = DestinationFound::Unknown; // nothing was written
        found.verdict.error = SystemError::Last();
    }
    return found;
}

Destination ProbedForDryRun(Destination destination) {
    if (destination.route != SaveRoute::Stream)
        return destination;
    const WalkEnd end = WalkLinks(destination.path);
    if (end.kind != WalkEnd::Kind::Entry)
        return destination; // the save's own walk will tell
    const File opened =
        File::Own(Sys().openat(DescriptorOf(end.folder), end.name.c_str(),
                               O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0));
    if (!opened.IsOpen()) {
        destination.route = SaveRoute::Refused;
        destination.verdict.outcome = SaveOutcome::CannotCreate;
        destination.verdict.error = SystemError::Last();
    }
    return destination;
}

} // namespace bytecarve::platform
