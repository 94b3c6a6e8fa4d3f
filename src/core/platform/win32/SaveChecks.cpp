// What bytecarve-cli learns before it writes: whether a name is the file
// already open as the source, and whether the safe replace would refuse a
// destination. The destination is opened as SafeReplace opens it, for
// writing without changing it (a raw disk or volume is measured against the
// content's size); whether its folder takes a new file is learned by
// creating one there that deletes itself when closed.

#include "Devices.h"
#include "PathParts.h"
#include "Platform.h"
#include "SystemCalls.h"
#include "Win32.h"

namespace bytecarve::platform {

namespace {

std::optional<FileIdentity> IdentityOfHandle(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &information))
        return std::nullopt;
    return FileIdentity{information.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) |
                            information.nFileIndexLow};
}

SaveResult Refused(DestinationFound found, DWORD error) {
    SaveResult result;
    result.outcome = SaveOutcome::CannotCreate;
    result.found = found;
    result.error = SystemError{static_cast<int>(error)};
    return result;
}

// True when a new file can be created in the folder of target (a full path).
bool FolderTakesAFile(const std::wstring& target, DWORD& error) {
    const std::wstring folder = FolderPrefixOf(target);
    const std::wstring probe =
        folder + L".bytecarve-check." + std::to_wstring(GetCurrentProcessId());
    const HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return false;
    }
    CloseHandle(file);
    return true;
}

} // namespace

std::optional<FileIdentity> IdentityOf(const File& file) {
    if (!file.IsOpen())
        return std::nullopt;
    return IdentityOfHandle(reinterpret_cast<HANDLE>(file.Native()));
}

std::optional<FileIdentity> IdentityOf(const std::string& path) {
    return IdentityOf(OpenProbe(path));
}

SaveResult CheckReplace(const std::string& path, std::optional<std::uint64_t> size) {
    std::wstring target;
    if (!SystemPath(path, target))
        return Refused(DestinationFound::Unknown, GetLastError());
    if (target.empty() || target.back() == L'\\' || target.back() == L'/')
        return Refused(DestinationFound::Folder, ERROR_INVALID_NAME);
    target = LongPathSafe(FullPathName(target));
    const HANDLE existing =
        Sys().createFile(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    SaveResult result;
    DWORD error = NO_ERROR;
    if (existing == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) {
            const DWORD attributes = GetFileAttributesW(target.c_str());
            const bool folder = attributes != INVALID_FILE_ATTRIBUTES &&
                                (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            return Refused(error == ERROR_PATH_NOT_FOUND ? DestinationFound::Missing
                           : folder                      ? DestinationFound::Folder
                                                         : DestinationFound::File,
                           error);
        }
        result.found = DestinationFound::Missing;
    } else {
        // Devices (the console, NUL, raw disks and volumes) are written in place.
        const bool inPlace =
            GetFileType(existing) != FILE_TYPE_DISK || target.rfind(L"\\\\.\\", 0) == 0;
        const DWORD refusal = inPlace ? InPlaceRefusal(existing, size) : NO_ERROR;
        CloseHandle(existing);
        result.found = inPlace ? DestinationFound::Other : DestinationFound::File;
        if (refusal != NO_ERROR)
            return Refused(result.found, refusal);
        if (inPlace)
            return result;
    }
    if (!FolderTakesAFile(target, error))
        return Refused(result.found, error);
    return result;
}

} // namespace bytecarve::platform
