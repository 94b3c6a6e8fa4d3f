// The safe replace on Windows: a temporary file beside the destination that
// deletes itself unless committed, then ReplaceFileW or MoveFileExW.

#include "DestinationLook.h"
#include "Devices.h"
#include "PathParts.h"
#include "Platform.h"
#include "SystemCalls.h"
#include "Win32.h"

#include <atomic>

namespace bytecarve::platform {

namespace {

NativeHandle AsNative(HANDLE handle) {
    return reinterpret_cast<NativeHandle>(handle);
}

// What the save found at the destination and did there, filled in as it
// goes, so that a failure reports both.
struct Progress {
    DestinationFound found = DestinationFound::Unknown;
    DestinationChange change = DestinationChange::None;
};

SaveResult Failed(const Progress& progress, SaveOutcome outcome, DWORD error) {
    SaveResult result;
    result.outcome = outcome;
    result.found = progress.found;
    result.change = progress.change;
    result.error = SystemError{static_cast<int>(error)};
    return result;
}

SaveResult FailedNow(const Progress& progress, SaveOutcome outcome) {
    return Failed(progress, outcome, GetLastError());
}

SaveResult Succeeded(const Progress& progress) {
    SaveResult result;
    result.found = progress.found;
    result.change = progress.change;
    return result;
}

// The name after the folder prefix (after a bare drive's colon too).
std::wstring NameAfterFolderOf(const std::wstring& path) {
    return path.substr(FolderPrefixOf(path).size());
}

// The destination's name cut short enough that the dot and the suffix still
// fit in a name of 255 characters, without splitting a surrogate pair.
std::wstring ShortenedName(const std::wstring& name) {
    constexpr std::size_t kKept = 200;
    if (name.size() <= kKept)
        return name;
    std::size_t keep = kKept;
    if (IS_HIGH_SURROGATE(name[keep - 1]))
        --keep;
    return name.substr(0, keep);
}

// A name for the temporary file that differs from every earlier one in this
// process and, through the process id and the clock, from other processes'.
std::wstring TemporaryName(const std::wstring& target) {
    static std::atomic<unsigned> counter{0};
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const unsigned long long mix = (static_cast<unsigned long long>(GetCurrentProcessId()) << 40) ^
                                   static_cast<unsigned long long>(now.QuadPart) ^
                                   (static_cast<unsigned long long>(counter++) << 20);
    wchar_t suffix[17];
    swprintf(suffix, 17, L"%06llx", mix & 0xFFFFFF);
    return LongPathSafe(FolderPrefixOf(target) + L"." + ShortenedName(NameAfterFolderOf(target)) +
                        L"." + suffix);
}

bool MarkForDeletion(HANDLE file, bool remove) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = remove ? TRUE : FALSE;
    return Sys().setFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                            sizeof disposition) != 0;
}

// A new file beside the destination. From its creation it is marked for
// deletion, so that it vanishes with the last handle: on a failure, and when
// the process ends in any way before the content is committed.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::wstring& target) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            path_ = TemporaryName(target);
            file_ = File::Own(
                AsNative(Sys().createFile(path_.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0,
                                          nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)));
            if (file_.IsOpen() || GetLastError() != ERROR_FILE_EXISTS)
                break;
        }
        if (file_.IsOpen())
            selfDeleting_ = MarkForDeletion(Handle(), true);
    }
    ~TemporaryFile() { Discard(); }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool IsOpen() const { return file_.IsOpen(); }
    const File& Opened() const { return file_; }
    HANDLE Handle() const { return reinterpret_cast<HANDLE>(file_.Native()); }
    const std::wstring& Path() const { return path_; }

    // Keeps the file beyond its handle and closes it (through the seam);
    // false when either fails (the file goes when this object does: by
    // itself while it still deletes itself, by name once it no longer does,
    // even where the close failed).
    bool Keep() {
        if (selfDeleting_ && !MarkForDeletion(Handle(), false))
            return false;
        selfDeleting_ = false;
        kept_ = true;
        return Sys().closeHandle(reinterpret_cast<HANDLE>(file_.Release())) != 0;
    }
    // The kept file now has another name; nothing is left to clean up.
    void Committed() { kept_ = false; }

private:
    void Discard() {
        const DWORD error = GetLastError(); // the caller's reason survives the cleanup
        const bool open = file_.IsOpen();
        file_ = File(); // closed; a self-deleting file goes with its handle
        if ((open && !selfDeleting_) || kept_)
            Sys().deleteFile(path_.c_str());
        kept_ = false;
        SetLastError(error);
    }

    std::wstring path_;
    File file_;
    bool selfDeleting_ = false;
    bool kept_ = false;
};

// Virus scanners and the search indexer open a newly written file for a
// moment, and a replace or rename then fails as if the file were in use.
// Such a failure is tried again a few times within about a second, after
// growing pauses (970 ms in all), as Git for Windows does for its renames.
constexpr DWORD kRetryPauses[] = {10, 30, 60, 120, 250, 500};

bool IsMomentaryRefusal(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
           error == ERROR_UNABLE_TO_REMOVE_REPLACED;
}

// Makes the call, and again after each pause while it fails for a moment's
// reason; false with the last failure's error.
template <typename Call> bool Retried(const Call& call) {
    for (const DWORD pause : kRetryPauses) {
        if (call())
            return true;
        const DWORD error = GetLastError();
        if (!IsMomentaryRefusal(error))
            return false;
        Sys().sleep(pause);
        SetLastError(error);
    }
    return call();
}

bool MoveInPlace(const TemporaryFile& temp, const std::wstring& target) {
    constexpr DWORD kMove = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    return Retried(
        [&] { return Sys().moveFileEx(temp.Path().c_str(), target.c_str(), kMove) != 0; });
}

// Puts the complete temporary file in the destination's place. An existing
// file is replaced with ReplaceFileW, which keeps its attributes, security
// and creation time; a new name is a rename. Both are retried while another
// program holds a file for a moment. False with nothing changed when the
// destination may not be replaced.
bool Commit(TemporaryFile& temp, const std::wstring& target, bool replacing) {
    if (!replacing)
        return MoveInPlace(temp, target);
    if (Retried([&] {
            return Sys().replaceFile(target.c_str(), temp.Path().c_str(), nullptr,
                                     REPLACEFILE_IGNORE_MERGE_ERRORS |
                                         REPLACEFILE_IGNORE_ACL_ERRORS,
                                     nullptr, nullptr) != 0;
        }))
        return true;
    const DWORD error = GetLastError();
    // Without a backup name, this failure may leave the old file removed and
    // the new content under the temporary name: finish the move by hand.
    if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT &&
        Sys().getFileAttributes(target.c_str()) == INVALID_FILE_ATTRIBUTES)
        return MoveInPlace(temp, target);
    // A file system that cannot merge the two files: a plain rename still
    // replaces it safely.
    if (error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED ||
        error == ERROR_INVALID_PARAMETER)
        return MoveInPlace(temp, target);
    SetLastError(error);
    return false;
}

SaveResult WriteViaTemporary(const std::wstring& target, Progress progress,
                             const ContentWriter& writeContent) {
    const bool replacing = progress.found == DestinationFound::File;
    TemporaryFile temp(target);
    if (!temp.IsOpen())
        return FailedNow(progress, SaveOutcome::CannotCreate);
    if (!writeContent(temp.Opened(), WriteTarget::NewPrivateFile))
        return FailedNow(progress, SaveOutcome::WriteFailed);
    // The content reaches the disk before it takes the destination's name,
    // so that a crash right after cannot leave an empty file there.
    if (!Sys().flushFileBuffers(temp.Handle()))
        return FailedNow(progress, SaveOutcome::WriteFailed);
    if (!temp.Keep())
        return FailedNow(progress, SaveOutcome::WriteFailed);
    if (!Commit(temp, target, replacing)) {
        const DWORD error = GetLastError();
        // The rare failure that leaves the old file gone keeps the new content
        // under the temporary name rather than losing both.
        if (replacing && Sys().getFileAttributes(target.c_str()) == INVALID_FILE_ATTRIBUTES &&
            GetLastError() != ERROR_PATH_NOT_FOUND) {
            temp.Committed();
            progress.change = DestinationChange::Removed;
        }
        return Failed(progress, SaveOutcome::CannotCreate, error);
    }
    temp.Committed();
    progress.change = replacing ? DestinationChange::Replaced : DestinationChange::Created;
    return Succeeded(progress);
}

// The file a symbolic link or junction finally names, so that replacing it
// replaces the target and the link stays a link.
bool FinalPath(HANDLE file, std::wstring& path) {
    const DWORD needed = GetFinalPathNameByHandleW(file, nullptr, 0, FILE_NAME_NORMALIZED);
    if (needed == 0)
        return false;
    std::wstring final(needed, L'\0');
    const DWORD got = GetFinalPathNameByHandleW(file, final.data(), needed, FILE_NAME_NORMALIZED);
    if (got == 0 || got >= needed)
        return false;
    final.resize(got);
    path = final;
    return true;
}

bool IsDeviceNamespace(const std::wstring& path) {
    return path.rfind(L"\\\\.\\", 0) == 0;
}

// A named stream of a file (file.bin:notes) cannot be put in place by a
// rename: it is written where it is.
bool IsNamedStream(const std::wstring& path) {
    return !IsDeviceNamespace(path) && NameAfterFolderOf(path).find(L':') != std::wstring::npos;
}

// A raw disk or volume takes only content of whole sectors, and is then
// written in whole sectors (Devices.h).
SaveResult WriteInPlace(File file, Progress progress, const ContentWriter& writeContent,
                        std::optional<std::uint64_t> size) {
    const HANDLE handle = reinterpret_cast<HANDLE>(file.Native());
    std::optional<Device> device;
    if (const DWORD refusal = InPlaceRefusal(handle, size, &device); refusal != NO_ERROR)
        return Failed(progress, SaveOutcome::CannotCreate, refusal);
    if (device)
        RememberDevice(handle, *device);
    progress.change = DestinationChange::WrittenInPlace;
    const bool written = writeContent(file, WriteTarget::Shared) && FinishDeviceWrites(handle);
    const DWORD error = GetLastError();
    if (!file.Close() || !written)
        return Failed(progress, SaveOutcome::WriteFailed, written ? GetLastError() : error);
    return Succeeded(progress);
}

// What stands at a name that could not be opened for writing.
DestinationFound FoundWhereNotOpened(const std::wstring& path, DWORD error) {
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        return DestinationFound::Missing;
    const DWORD attributes = Sys().getFileAttributes(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return DestinationFound::Unknown;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? DestinationFound::Folder
                                                        : DestinationFound::File;
}

// Reads the new file back once it has the destination's name, opened anew
// for reading (Windows has no descriptor that survives the replace).
bool ReadBack(const std::wstring& target, const ContentReader& readBack) {
    const File file =
        File::Own(AsNative(Sys().createFile(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
    return file.IsOpen() && readBack(file);
}

// Writes the destination a look found, by its route; readBack, when given,
// reads a new or replaced file back once it is in place.
SaveResult WriteLooked(DestinationLook look, const ContentWriter& writeContent,
                       std::optional<std::uint64_t> size, const ContentReader& readBack) {
    Progress progress;
    progress.found = look.found;
    switch (look.route) {
    case SaveRoute::Refused:
        return Failed(progress, SaveOutcome::CannotCreate, look.error);
    case SaveRoute::Stream:
        if (!look.existing.IsOpen())
            look.existing = OpenNamedStream(look.target);
        if (!look.existing.IsOpen())
            return FailedNow(progress, SaveOutcome::CannotCreate);
        return WriteInPlace(std::move(look.existing), progress, writeContent, size);
    case SaveRoute::NewFile:
    case SaveRoute::Replace:
    case SaveRoute::InPlace:
    case SaveRoute::OwnStream:
        break;
    }
    look.existing.Close();
    SaveResult result = WriteViaTemporary(look.target, progress, writeContent);
    if (result.outcome == SaveOutcome::Saved && readBack && !ReadBack(look.target, readBack)) {
        result.outcome = SaveOutcome::WriteFailed;
        result.error = SystemError::Last();
    }
    return result;
}

} // namespace

File OpenNamedStream(const std::wstring& target) {
    return File::Own(
        AsNative(Sys().createFile(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)));
}

namespace {

DestinationLook Refused(DestinationLook look, DestinationFound found, DWORD error) {
    look.found = found;
    look.route = SaveRoute::Refused;
    look.error = error;
    look.existing = File();
    return look;
}

} // namespace

DestinationLook LookAtDestination(const std::string& path) {
    DestinationLook look;
    if (!SystemPath(path, look.target))
        return Refused(std::move(look), DestinationFound::Unknown, GetLastError());
    // A name that ends in a separator names a folder, never a file.
    if (look.target.empty() || IsPathSeparator(look.target.back()))
        return Refused(std::move(look), DestinationFound::Folder, ERROR_INVALID_NAME);
    look.target = LongPathSafe(FullPathName(look.target));
    if (IsNamedStream(look.target)) {
        look.found = DestinationFound::Other;
        look.route = SaveRoute::Stream;
        return look;
    }
    // Opening the destination for writing, without changing it, asks every
    // question at once: is it there, is it a folder, read-only, held by a
    // program that shares no writing, a device?
    look.existing = File::Own(AsNative(
        Sys().createFile(look.target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
    if (!look.existing.IsOpen()) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) {
            const DestinationFound found = FoundWhereNotOpened(look.target, error);
            return Refused(std::move(look), found, error);
        }
        look.found = DestinationFound::Missing;
        look.route = SaveRoute::NewFile;
        return look;
    }
    const HANDLE existing = reinterpret_cast<HANDLE>(look.existing.Native());
    // The console, the null device, serial ports, pipes, raw disks and
    // volumes are written where they are.
    if (GetFileType(existing) != FILE_TYPE_DISK || IsDeviceNamespace(look.target)) {
        look.found = DestinationFound::Other;
        look.route = SaveRoute::Stream;
        return look;
    }
    look.found = DestinationFound::File;
    const DWORD attributes = Sys().getFileAttributes(look.target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        !FinalPath(existing, look.target))
        return Refused(std::move(look), DestinationFound::File, GetLastError());
    look.route = SaveRoute::Replace;
    return look;
}

SaveResult SafeReplace(const std::string& path, const ContentWriter& writeContent,
                       std::optional<std::uint64_t> size) {
    return WriteLooked(LookAtDestination(path), writeContent, size, {});
}

SaveResult SafeReplace(const Destination& planned, const ContentWriter& writeContent,
                       const ContentReader& readBack) {
    if (planned.Refused())
        return planned.verdict;
    if (planned.route == SaveRoute::OwnStream) {
        Progress progress;
        progress.found = DestinationFound::Other;
        progress.change = DestinationChange::WrittenInPlace;
        if (!writeContent(File::Borrow(planned.stream), WriteTarget::Shared))
            return FailedNow(progress, SaveOutcome::WriteFailed);
        return Succeeded(progress);
    }
    DestinationLook look = LookAtDestination(planned.path);
    const std::optional<FileIdentity> now =
        look.existing.IsOpen() ? IdentityOf(look.existing) : std::nullopt;
    const bool anotherFolder =
        planned.route == SaveRoute::NewFile && FolderIdentityOf(look) != planned.folder;
    if (look.route != SaveRoute::Refused &&
        (look.route != planned.route || now != planned.entry || anotherFolder)) {
        SaveResult changed = Failed(Progress{look.found}, SaveOutcome::CannotCreate, ERROR_RETRY);
        changed.changedSinceFound = true;
        return changed;
    }
    return WriteLooked(std::move(look), writeContent, std::nullopt, readBack);
}

} // namespace bytecarve::platform
