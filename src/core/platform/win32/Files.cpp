// Opening, reading and writing files on Windows.

#include "Devices.h"
#include "Platform.h"
#include "SystemCalls.h"
#include "Win32.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <io.h>

namespace bytecarve::platform {

namespace {

// Consoles and some pipes refuse large writes for want of buffer space; the
// write loop then halves its piece down to this size before giving up.
constexpr DWORD kSmallestWrite = 32 * 1024;

HANDLE AsHandle(NativeHandle handle) {
    return reinterpret_cast<HANDLE>(handle);
}

NativeHandle AsNative(HANDLE handle) {
    return reinterpret_cast<NativeHandle>(handle);
}

bool IsShortOfBuffers(DWORD error) {
    return error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_NO_SYSTEM_RESOURCES ||
           error == ERROR_NOT_ENOUGH_QUOTA || error == ERROR_WORKING_SET_QUOTA;
}

} // namespace

// ---- SystemError ------------------------------------------------------------

SystemError SystemError::Last() {
    return SystemError{static_cast<int>(GetLastError())};
}

std::string SystemError::Text() const {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length > 0 && buffer != nullptr ? std::wstring(buffer, length) : L"";
    LocalFree(buffer);
    // One line, without the closing full stop, like strerror's texts.
    std::replace(text.begin(), text.end(), L'\r', L' ');
    std::replace(text.begin(), text.end(), L'\n', L' ');
    while (!text.empty() && (text.back() == L' ' || text.back() == L'.'))
        text.pop_back();
    if (text.empty()) {
        const char* own = DeviceReasonText(static_cast<DWORD>(code));
        return own != nullptr ? own : "error " + std::to_string(code);
    }
    return ToUtf8(text);
}

void SystemError::MakeLast() const {
    SetLastError(static_cast<DWORD>(code));
}

// ---- File -------------------------------------------------------------------

NativeHandle File::Invalid() {
    return AsNative(INVALID_HANDLE_VALUE);
}

bool File::IsOpen() const {
    return handle_ != Invalid() && handle_ != 0;
}

bool File::Close() {
    if (IsOpen() && owned_) // a borrowed handle's device stays its owner's
        ForgetDevice(AsHandle(handle_));
    const bool closed = !IsOpen() || !owned_ || CloseHandle(AsHandle(handle_));
    handle_ = Invalid();
    owned_ = false;
    return closed;
}

void File::Drop() noexcept {
    Close(); // the same plain CloseHandle: here nothing goes through the table
}

// ---- Sources ----------------------------------------------------------------

namespace {

Source NotHad(SourceFailure failure, DWORD error) {
    Source source;
    source.failure = failure;
    source.error = SystemError{static_cast<int>(error)};
    return source;
}

// Windows opens a volume only sharing writes, since its file system writes
// it: opened so, a raw disk or volume is kept, while a file that another
// program may be writing is still refused (ERROR_SHARING_VIOLATION).
HANDLE OpenDeviceSharingWrites(const std::wstring& path, DWORD flags) {
    const HANDLE device =
        Sys().createFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, flags, nullptr);
    if (device != INVALID_HANDLE_VALUE && GetFileType(device) == FILE_TYPE_DISK &&
        MeasureDisk(device).kind == DiskShape::Kind::Device)
        return device;
    if (device != INVALID_HANDLE_VALUE)
        CloseHandle(device);
    SetLastError(ERROR_SHARING_VIOLATION);
    return INVALID_HANDLE_VALUE;
}

} // namespace

Source OpenSource(const std::string& path, SourceUse use) {
    std::wstring wide;
    if (!SystemPath(path, wide))
        return NotHad(SourceFailure::Open, GetLastError());
    // A whole load reads in pieces on several threads; a read-through goes
    // from start to end, which the system reads ahead for. Without
    // FILE_FLAG_BACKUP_SEMANTICS a folder cannot be opened at all.
    const DWORD flags =
        use == SourceUse::LoadWhole ? FILE_ATTRIBUTE_NORMAL : FILE_FLAG_SEQUENTIAL_SCAN;
    HANDLE file = Sys().createFile(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION)
        file = OpenDeviceSharingWrites(wide, flags);
    if (file == INVALID_HANDLE_VALUE)
        return NotHad(SourceFailure::Open, GetLastError());
    return ExamineSource(File::Own(AsNative(file)));
}

Source ExamineSource(File file) {
    const HANDLE handle = AsHandle(file.Native());
    SetLastError(NO_ERROR);
    const DWORD type = GetFileType(handle);
    if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR)
        return NotHad(SourceFailure::Examine, GetLastError());
    // Pipes and the console state no length; a disk file or device that
    // will not tell its own is read in order, as other systems read files
    // of /proc.
    const DiskShape disk = type == FILE_TYPE_DISK ? MeasureDisk(handle) : DiskShape{};
    if (disk.kind == DiskShape::Kind::Unknown) {
        Source source;
        source.file = std::move(file);
        return source;
    }
    // A raw disk or volume is read in whole sectors, to its last one.
    if (disk.kind == DiskShape::Kind::Device) {
        if (disk.device.sector == 0)
            return NotHad(SourceFailure::Examine, disk.error);
        if (!disk.device.length)
            return NotHad(SourceFailure::Length, disk.error);
        RememberDevice(handle, disk.device);
    }
    const auto length = static_cast<std::int64_t>(
        disk.kind == DiskShape::Kind::Device ? *disk.device.length : disk.fileSize);
    // Standard input redirected from a file another program has read from
    // starts where that program left it.
    LARGE_INTEGER position{};
    LARGE_INTEGER none{};
    if (!SetFilePointerEx(handle, none, &position, FILE_CURRENT))
        return NotHad(SourceFailure::Length, GetLastError());
    Source source;
    source.file = std::move(file);
    const auto rest =
        static_cast<std::uint64_t>(std::max<std::int64_t>(length - position.QuadPart, 0));
    source.shape.base = static_cast<std::uint64_t>(position.QuadPart);
    source.shape.stated = rest;
    // An empty file is a file of 0 bytes, as on other systems.
    source.shape.sized = true;
    source.shape.size = rest;
    return source;
}

std::int64_t ReadSome(const File& file, void* data, std::int64_t size) {
    const DWORD want = static_cast<DWORD>(std::clamp<std::int64_t>(size, 0, kLargestTransfer));
    DWORD got = 0;
    if (Sys().readFile(AsHandle(file.Native()), data, want, &got, nullptr))
        return got;
    const DWORD error = GetLastError();
    // The writer of a pipe closed its end: that is the end of the data.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF)
        return 0;
    return -1;
}

std::int64_t ReadSomeAt(const File& file, void* data, std::int64_t size, At where) {
    const HANDLE handle = AsHandle(file.Native());
    if (const std::optional<Device> device = RememberedDevice(handle))
        return ReadDeviceAt(handle, *device, data, size, where.offset);
    OVERLAPPED overlapped{};
    overlapped.Offset = static_cast<DWORD>(where.offset & 0xFFFFFFFF);
    overlapped.OffsetHigh = static_cast<DWORD>(where.offset >> 32);
    const DWORD want = static_cast<DWORD>(std::clamp<std::int64_t>(size, 0, kLargestTransfer));
    DWORD got = 0;
    if (Sys().readFile(handle, data, want, &got, &overlapped))
        return got;
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

std::int64_t CopyInSystem(const File&, const File&, std::uint64_t, At) {
    return 0; // Windows copies whole files only: the caller's buffer does it
}

bool CopyInSystemPays(const File&, At, const File&) {
    return false; // CopyInSystem copies nothing here
}

std::size_t PageSize() {
    return 4096;
}

DataExtent NextData(const File&, At) {
    return {}; // not asked: the whole range counts as data
}

bool SkipAhead(const File&, std::uint64_t) {
    return false;
}

bool EndHere(const File&) {
    return false;
}

File OpenDiscardSink() {
    return File(); // nothing to splice into: the caller's buffer drops the bytes
}

std::int64_t SpliceFromPipe(const File&, const File&, std::uint64_t) {
    return -1; // no such call: the caller's buffer does it
}

File OpenProbe(const std::string& path) {
    std::wstring wide;
    if (!SystemPath(path, wide))
        return File();
    return File::Own(AsNative(
        CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)));
}

PathKind KindOf(const std::string& path) {
    const File probe = OpenProbe(path);
    if (!probe.IsOpen())
        return PathKind::Missing;
    // Devices (NUL, CON, COM1) have no attributes to go by: their handle
    // tells.
    const HANDLE handle = AsHandle(probe.Native());
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &information))
        return PathKind::Other;
    return (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::Folder
                                                                          : PathKind::RegularFile;
}

// ---- Writing ----------------------------------------------------------------

bool WriteAll(const File& file, const void* data, std::size_t size) {
    if (RememberedDevice(AsHandle(file.Native())))
        return WriteDevice(AsHandle(file.Native()), data, size);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t done = 0;
    DWORD piece = static_cast<DWORD>(kLargestTransfer);
    while (done < size) {
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - done, piece));
        DWORD written = 0;
        if (!Sys().writeFile(AsHandle(file.Native()), bytes + done, want, &written, nullptr)) {
            if (IsShortOfBuffers(GetLastError()) && piece > kSmallestWrite) {
                piece /= 2;
                continue;
            }
            return false;
        }
        if (written == 0) {
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        done += written;
    }
    return true;
}

File StandardInput() {
    _setmode(_fileno(stdin), _O_BINARY);
    return File::Borrow(AsNative(GetStdHandle(STD_INPUT_HANDLE)));
}

File ProcessStreamNamed(const std::string&) {
    return File(); // names such as CON open a device of their own: written in place
}

File StandardOutput() {
    // Whatever the C runtime holds goes first, and it translates nothing
    // from now on; the block itself goes straight to the handle.
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
    return File::Borrow(AsNative(GetStdHandle(STD_OUTPUT_HANDLE)));
}

} // namespace bytecarve::platform
