#pragma once
// Where a name leads: the entry at the end of any chain of symbolic links,
// found by one walk and judged by the ownership rule (Platform.h). Each name
// on the way, folders included, is opened by the kernel relative to the
// descriptor of the folder before it, without following a link; a link is
// read from its own descriptor and followed from the folder it lies in, so
// nothing is looked up twice by name. The rule's rows are applied as the walk
// meets what they speak of, before the end is recognised as one of this
// process's streams. The one walk serves finding a destination
// (FindDestination), the save (SafeReplace) and telling this process's own
// streams by name (ProcessStreamNamed).

#include "Platform.h"

#include <optional>
#include <string>
#include <sys/stat.h>

namespace bytecarve::platform {

// The descriptor a File holds (the walk's files are owned descriptors).
inline int DescriptorOf(const File& file) {
    return static_cast<int>(file.Native());
}

inline FileIdentity IdentityOfStat(const struct stat& st) {
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev),
                        static_cast<std::uint64_t>(st.st_ino)};
}

// ---- The ownership rule's rows (Platform.h's table) ------------------------

// True for a folder writable by its group or by all, as well as its owner.
bool OthersMayWrite(const struct stat& folder);

// True for a folder that is sticky and that others may write (/tmp,
// /var/tmp, a shared drop folder), where users may put entries under names
// that others will use.
bool IsSharedFolder(const struct stat& folder);

// Rows d' and f: in a shared folder, an entry owned by neither the caller
// (its effective user) nor the folder's owner; the kernel's
// protected_symlinks, protected_regular=2 and protected_fifos=2 at their
// strictest, whatever the system is set to.
bool PlantedInSharedFolder(const struct stat& folder, const struct stat& entry);

// Rows a, b and e: following a link of another user (not root, not the
// caller) to what that user does not own (reachedOwner: the entry the link
// leads to, or for a new name the folder that would hold it).
bool LeadsAwayFromItsOwner(uid_t linkOwner, uid_t reachedOwner);

// Row c: an entry written in place that another user may have put there: of
// a user other than the caller, root and the folder's owner; or not the
// caller's, in a folder others may write that is not sticky.
bool MayHaveBeenPlanted(const struct stat& folder, const struct stat& entry);

// ---- The walk ----------------------------------------------------------------

struct WalkEnd {
    enum class Kind {
        Failed,    // error tells why; found what is known
        Refused,   // a row of the ownership rule (foreign tells which)
        Missing,   // no entry of that name: a new file would go there
        Entry,     // an existing entry, not a link: entry and st
        OwnStream, // an entry of this process's descriptor folder: stream
    };
    Kind kind = Kind::Failed;
    int error = 0;
    DestinationFound found = DestinationFound::Unknown;
    ForeignEntry foreign = ForeignEntry::None;

    // The folder that holds the last name: opened for reading where that is
    // allowed (so that it can be flushed), else only as a path.
    File folder;
    bool folderReadable = false;
    struct stat folderStat {};
    // The same folder as a path, only to name files in it where no
    // descriptor can be used (a signal handler's cleanup).
    std::string folderPath;
    std::string name; // the last name, inside folder

    File entry; // Entry: the entry itself, opened as a path only
    struct stat st {};
    int stream = -1; // OwnStream: the descriptor number
};

// Walks path through at most 40 links (as the kernel allows). Never fails
// by throwing; a failure or refusal is the end's kind.
WalkEnd WalkLinks(const std::string& path);

// What a save does with what the walk found, and whether it may: the route,
// and the verdict (Saved, or CannotCreate with found, foreign and the
// system's reason). Asks the kernel whether the caller may write the entry
// and add a name to its folder; changes nothing.
struct Judgement {
    SaveRoute route = SaveRoute::Refused;
    SaveResult verdict;
};
Judgement Judge(const WalkEnd& end);

// Whether a regular file the save meant to replace by a rename may instead
// be written in place (its folder refused the new file): row c.
bool MayWriteInPlace(const WalkEnd& end);

} // namespace bytecarve::platform
