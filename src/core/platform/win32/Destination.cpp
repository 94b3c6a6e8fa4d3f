// A save's destination on Windows, found by the one look the save itself
// makes (DestinationLook.h) and judged: whether its folder takes a new file
// is learned by creating one there that deletes itself when closed; a raw
// disk or volume is measured for the content it takes. Nothing here writes.

#include "DestinationLook.h"
#include "Devices.h"
#include "PathParts.h"
#include "Platform.h"
#include "SystemCalls.h"
#include "Win32.h"

namespace bytecarve::platform {

namespace {

HANDLE AsHandleOf(const File& file) {
    return reinterpret_cast<HANDLE>(file.Native());
}

SaveResult Refusal(DestinationFound found, DWORD error) {
    SaveResult result;
    result.outcome = SaveOutcome::CannotCreate;
    result.found = found;
    result.error = SystemError{static_cast<int>(error)};
    return result;
}

// NO_ERROR when a new file can be created in the folder of target (a full
// path), else why not.
DWORD FolderRefusal(const std::wstring& target) {
    const std::wstring probe =
        FolderPrefixOf(target) + L".bytecarve-check." + std::to_wstring(GetCurrentProcessId());
    const File file = File::Own(reinterpret_cast<NativeHandle>(
        Sys().createFile(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr)));
    return file.IsOpen() ? NO_ERROR : GetLastError();
}

// The verdict on what a look found, and what a raw disk or volume takes.
SaveResult Judged(const DestinationLook& look, Destination& found) {
    switch (look.route) {
    case SaveRoute::Refused:
        return Refusal(look.found, look.error);
    case SaveRoute::NewFile:
    case SaveRoute::Replace:
        if (const DWORD refusal = FolderRefusal(look.target); refusal != NO_ERROR)
            return Refusal(look.found, refusal);
        break;
    case SaveRoute::Stream:
        if (look.existing.IsOpen()) {
            std::optional<Device> device;
            if (const DWORD refusal =
                    InPlaceRefusal(AsHandleOf(look.existing), std::nullopt, &device);
                refusal != NO_ERROR)
                return Refusal(look.found, refusal);
            if (device)
                found.sectorSize = device->sector;
        }
        break;
    case SaveRoute::InPlace:
    case SaveRoute::OwnStream:
        break;
    }
    SaveResult saved;
    saved.found = look.found;
    return saved;
}

} // namespace

std::optional<FileIdentity> IdentityOf(const File& file) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!file.IsOpen() || GetFileType(AsHandleOf(file)) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(AsHandleOf(file), &information))
        return std::nullopt;
    return FileIdentity{information.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) |
                            information.nFileIndexLow};
}

std::optional<FileIdentity> FolderIdentityOf(const DestinationLook& look) {
    return IdentityOf(OpenProbe(ToUtf8(FolderPrefixOf(look.target))));
}

Destination FindDestination(const std::string& path) {
    const DestinationLook look = LookAtDestination(path);
    Destination found;
    found.path = path;
    found.found = look.found;
    found.name = ToUtf8(look.target.substr(FolderPrefixOf(look.target).size()));
    found.folder = FolderIdentityOf(look);
    found.entry = IdentityOf(look.existing);
    found.verdict = Judged(look, found);
    found.route = found.Refused() ? SaveRoute::Refused : look.route;
    return found;
}

SaveResult RefusalOfContent(const Destination& destination, std::uint64_t size) {
    if (destination.sectorSize == 0 || size % destination.sectorSize == 0)
        return {};
    return Refusal(destination.found, kNotWholeSectors);
}

Destination ProbedForDryRun(Destination destination) {
    return destination; // opening a pipe or device for writing is the look's own question
}

Destination StandardOutputDestination() {
    Destination found;
    found.path.assign(1, '-');
    found.found = DestinationFound::Other;
    found.route = SaveRoute::OwnStream;
    const File output = StandardOutput();
    found.stream = output.Native();
    found.entry = IdentityOf(output);
    // A handle the process was started without: no type, and a reason.
    SetLastError(NO_ERROR);
    if (!output.IsOpen() ||
        (GetFileType(AsHandleOf(output)) == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR)) {
        found.route = SaveRoute::Refused;
        found.verdict = Refusal(DestinationFound::Unknown, ERROR_INVALID_HANDLE);
    }
    return found;
}

} // namespace bytecarve::platform
