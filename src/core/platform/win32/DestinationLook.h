#pragma once
// What a destination's name leads to on Windows, looked at once: the one
// look that both FindDestination and the save make, so that they judge the
// same entry alike.

#include "Platform.h"
#include "Win32.h"

#include <optional>
#include <string>

namespace bytecarve::platform {

struct DestinationLook {
    std::wstring target; // the full path (a link or junction's final one for a file)
    DestinationFound found = DestinationFound::Unknown;
    SaveRoute route = SaveRoute::Refused;
    // The entry opened for writing without changing it, where it exists
    // (not for a named stream, which is opened only to be written).
    File existing;
    DWORD error = NO_ERROR; // why it is refused
};

// Looks at path: a name ending in a separator or no file can have, a named
// stream (written in place), what opening it for writing finds (missing, a
// folder, read-only, held by a program that shares no writing, a device).
DestinationLook LookAtDestination(const std::string& path);

// The identity of the folder that holds, or would hold, the look's target.
std::optional<FileIdentity> FolderIdentityOf(const DestinationLook& look);

// Opens (creating or emptying) a named stream of a file for writing.
File OpenNamedStream(const std::wstring& target);

} // namespace bytecarve::platform
