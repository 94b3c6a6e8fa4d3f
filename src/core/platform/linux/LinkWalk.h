#pragma once
// Where a name leads: the entry at the end of any chain of symbolic links.
// Each name on the way, folders included, is opened by the kernel relative
// to the descriptor of the folder before it, without following a link; a
// link is read from its own descriptor and followed from the folder it lies
// in, so nothing is looked up twice by name. Each step, from a folder to an
// entry in it and from a link to the entry its target names, is held to the
// ownership rule (CrossesFromAnotherUser); each link on the way, and the
// entry at the end, to the shared-folder rule (PlantedByAnotherUser).
// The one walk serves saving (SafeReplace) and telling this process's own
// streams by name (ProcessStreamNamed).

#include "Platform.h"

#include <string>
#include <sys/stat.h>

namespace bytecarve::platform {

// The descriptor a File holds (the walk's files are owned descriptors).
inline int DescriptorOf(const File& file) {
    return static_cast<int>(file.Native());
}

// True for a folder that is sticky and writable by others than its owner
// (/tmp, /var/tmp, a shared drop folder), where users may put entries under
// names that others will use.
bool IsSharedFolder(const struct stat& folder);

// The kernel's protected_symlinks, protected_regular=2 and
// protected_fifos=2 rule, whatever the system is set to: in a shared folder,
// an entry owned by neither the caller (its effective user) nor the
// folder's owner is not followed or written.
bool PlantedByAnotherUser(const struct stat& folder, const struct stat& entry);

// The ownership rule, for one step of the walk (from a folder to an entry in
// it, or from a link to the entry its target names; a file the save would
// create counts as the caller's): a step from an entry owned by a user other
// than root and the caller (its effective user) to an entry that user does
// not own would let that user aim the save at what is not theirs. Such a
// step is refused, wherever it stands, shared folder or not. A new name in
// another user's folder is no step: nothing is there to be aimed at.
bool CrossesFromAnotherUser(uid_t from, uid_t to);

struct WalkEnd {
    enum class Kind {
        Failed,        // error tells why; found what is known
        Refused,       // a step the ownership rule refuses (foreign Crossing), or
                       // another user's entry in a shared folder (foreign)
        Missing,       // no entry of that name: a new file would go there
        Entry,         // an existing entry, not a link: entry and st
        ProcessStream, // an entry of this process's descriptor folder: stream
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
    int stream = -1; // ProcessStream: the descriptor number
};

// Walks path through at most 40 links (as the kernel allows). Never fails
// by throwing; a failure or refusal is the end's kind.
WalkEnd WalkLinks(const std::string& path);

} // namespace bytecarve::platform
