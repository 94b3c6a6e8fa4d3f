// Raw disks and volumes: measured once, then read and written in whole,
// aligned sectors (Devices.h).

#include "Devices.h"
#include "Sizes.h"
#include "SystemCalls.h"

#include <winioctl.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>

namespace bytecarve::platform {

namespace {

// Memory for whole sectors, aligned to a power of two no smaller than a
// sector or a memory page.
class SectorBuffer {
public:
    SectorBuffer(std::size_t size, std::size_t sector)
        : alignment_(std::align_val_t{std::bit_ceil(std::max<std::size_t>(sector, 4096))}),
          data_(static_cast<std::uint8_t*>(::operator new(size, alignment_))), size_(size) {}
    ~SectorBuffer() { ::operator delete(data_, alignment_); }
    SectorBuffer(const SectorBuffer&) = delete;
    SectorBuffer& operator=(const SectorBuffer&) = delete;

    std::uint8_t* Data() const { return data_; }
    std::size_t Size() const { return size_; }

private:
    std::align_val_t alignment_;
    std::uint8_t* data_;
    std::size_t size_;
};

// What goes through a buffer here at once: as much as the copy's own
// buffer, in whole sectors.
std::size_t BufferSizeFor(std::size_t sector) {
    return std::max(sector, kCopyBufferSize - kCopyBufferSize % sector);
}

std::uint64_t RoundUp(std::uint64_t value, std::uint64_t sector) {
    return (value + sector - 1) / sector * sector;
}

bool IsAligned(const void* data, std::size_t sector) {
    return reinterpret_cast<std::uintptr_t>(data) % sector == 0;
}

// This thread's buffer for reads that do not start and end on sector
// boundaries of aligned memory; nullptr (ERROR_NOT_ENOUGH_MEMORY) when it
// cannot be had. (A read ahead runs on a thread of its own, which an
// exception must not leave.)
SectorBuffer* ReadBuffer(std::size_t sector) {
    thread_local std::unique_ptr<SectorBuffer> buffer;
    const std::size_t size = BufferSizeFor(sector);
    if (!buffer || buffer->Size() != size || !IsAligned(buffer->Data(), sector)) {
        buffer.reset();
        try {
            buffer = std::make_unique<SectorBuffer>(size, sector);
        } catch (const std::bad_alloc&) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
    }
    return buffer.get();
}

// A remembered device, and for a destination the bytes of its last,
// unfinished sector, kept until the rest of that sector comes.
struct Remembered {
    Device device;
    std::unique_ptr<SectorBuffer> pending;
    std::size_t held = 0;
};

// The remembered devices, by handle. Entries never move while they exist,
// so a pointer to one stays good until its handle is forgotten, which only
// the handle's owner does, once it is done with it.
struct Registry {
    std::mutex mutex;
    std::map<HANDLE, Remembered> devices;
    std::atomic<bool> any{false};
};

Registry& Devices() {
    static Registry registry;
    return registry;
}

Remembered* Find(HANDLE handle) {
    Registry& registry = Devices();
    if (!registry.any.load(std::memory_order_acquire))
        return nullptr;
    const std::lock_guard lock(registry.mutex);
    const auto found = registry.devices.find(handle);
    return found == registry.devices.end() ? nullptr : &found->second;
}

bool AskDevice(HANDLE handle, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize) {
    DWORD returned = 0;
    return Sys().deviceIoControl(handle, code, in, inSize, out, outSize, &returned, nullptr) != 0;
}

// The logical sector size: the storage stack's access alignment, which
// tells the logical and the physical size apart, else the drive geometry.
std::optional<DWORD> SectorSizeOf(HANDLE handle) {
    STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = StorageAccessAlignmentProperty;
    query.QueryType = PropertyStandardQuery;
    STORAGE_ACCESS_ALIGNMENT_DESCRIPTOR alignment{};
    if (AskDevice(handle, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, &alignment,
                  sizeof alignment) &&
        alignment.BytesPerLogicalSector > 0)
        return alignment.BytesPerLogicalSector;
    // The geometry is followed by partition and detection data the driver
    // may insist on room for.
    union {
        DISK_GEOMETRY_EX geometry;
        std::uint8_t room[512];
    } answer{};
    if (AskDevice(handle, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, &answer, sizeof answer) &&
        answer.geometry.Geometry.BytesPerSector > 0)
        return answer.geometry.Geometry.BytesPerSector;
    return std::nullopt;
}

std::optional<std::uint64_t> LengthOf(HANDLE handle) {
    GET_LENGTH_INFORMATION info{};
    if (!AskDevice(handle, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &info, sizeof info) ||
        info.Length.QuadPart < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(info.Length.QuadPart);
}

// One read of count bytes at offset: the count read, 0 at the end, -1 on
// failure.
std::int64_t ReadOnce(HANDLE handle, void* data, std::uint64_t count, std::uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (Sys().readFile(handle, data, static_cast<DWORD>(count), &got, &at))
        return got;
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

// Writes count bytes, whole sectors of aligned memory, at the position.
bool WriteWhole(HANDLE handle, const std::uint8_t* data, std::size_t count) {
    while (count > 0) {
        const auto want = static_cast<DWORD>(std::min<std::size_t>(count, kLargestTransfer));
        DWORD written = 0;
        if (!Sys().writeFile(handle, data, want, &written, nullptr))
            return false;
        if (written == 0) {
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        data += written;
        count -= written;
    }
    return true;
}

} // namespace

DiskShape MeasureDisk(HANDLE handle) {
    DiskShape shape;
    LARGE_INTEGER size{};
    if (Sys().getFileSizeEx(handle, &size)) {
        shape.kind = DiskShape::Kind::File;
        shape.fileSize = static_cast<std::uint64_t>(size.QuadPart);
        return shape;
    }
    const std::optional<DWORD> sector = SectorSizeOf(handle);
    const DWORD sectorError = sector ? NO_ERROR : GetLastError();
    shape.device.length = LengthOf(handle);
    const DWORD lengthError = shape.device.length ? NO_ERROR : GetLastError();
    shape.error = sector ? lengthError : sectorError;
    if (!sector && !shape.device.length)
        return shape; // Unknown
    shape.kind = DiskShape::Kind::Device;
    shape.device.sector = sector.value_or(0);
    // Fails on a whole disk, which has no file system to hold the reads
    // back: nothing to do there.
    DWORD returned = 0;
    Sys().deviceIoControl(handle, FSCTL_ALLOW_EXTENDED_DASD_IO, nullptr, 0, nullptr, 0, &returned,
                          nullptr);
    return shape;
}

void RememberDevice(HANDLE handle, const Device& device) {
    Registry& registry = Devices();
    const std::lock_guard lock(registry.mutex);
    registry.devices[handle] = Remembered{device, nullptr, 0};
    registry.any.store(true, std::memory_order_release);
}

void ForgetDevice(HANDLE handle) {
    Registry& registry = Devices();
    if (!registry.any.load(std::memory_order_acquire))
        return;
    const std::lock_guard lock(registry.mutex);
    registry.devices.erase(handle);
    registry.any.store(!registry.devices.empty(), std::memory_order_release);
}

std::optional<Device> RememberedDevice(HANDLE handle) {
    const Remembered* remembered = Find(handle);
    return remembered != nullptr ? std::optional<Device>(remembered->device) : std::nullopt;
}

std::int64_t ReadDeviceAt(HANDLE handle, const Device& device, void* data, std::int64_t size,
                          std::uint64_t offset) {
    const std::uint64_t end = device.length.value_or(0);
    if (size <= 0 || offset >= end)
        return 0;
    const std::uint64_t sector = device.sector;
    const std::uint64_t wanted = std::min(static_cast<std::uint64_t>(size), end - offset);
    const std::uint64_t lead = offset % sector;
    // Already whole sectors of aligned memory: straight into place, the
    // last part of a sector left for the next call.
    if (lead == 0 && wanted >= sector && IsAligned(data, sector)) {
        const std::uint64_t whole =
            std::min<std::uint64_t>(wanted - wanted % sector, kLargestTransfer);
        return ReadOnce(handle, data, whole, offset);
    }
    // Else the sectors around the bytes asked for, from the sector they
    // start in to the one they end in (the device's length is whole
    // sectors), as many as one buffer holds.
    const SectorBuffer* buffer = ReadBuffer(sector);
    if (buffer == nullptr)
        return -1;
    const std::uint64_t span =
        std::min<std::uint64_t>(RoundUp(lead + wanted, sector), buffer->Size());
    const std::int64_t got = ReadOnce(handle, buffer->Data(), span, offset - lead);
    if (got <= static_cast<std::int64_t>(lead))
        return got < 0 ? -1 : 0;
    const auto count = std::min(static_cast<std::uint64_t>(got) - lead, wanted);
    std::memcpy(data, buffer->Data() + lead, static_cast<std::size_t>(count));
    return static_cast<std::int64_t>(count);
}

bool WriteDevice(HANDLE handle, const void* data, std::size_t size) {
    Remembered* remembered = Find(handle);
    if (remembered == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    const std::size_t sector = remembered->device.sector;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        if (remembered->held == 0 && size >= sector && IsAligned(bytes, sector)) {
            const std::size_t whole = std::min<std::size_t>(size - size % sector, kLargestTransfer);
            if (!WriteWhole(handle, bytes, whole))
                return false;
            bytes += whole;
            size -= whole;
            continue;
        }
        if (!remembered->pending) {
            try {
                remembered->pending = std::make_unique<SectorBuffer>(BufferSizeFor(sector), sector);
            } catch (const std::bad_alloc&) {
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return false;
            }
        }
        std::uint8_t* const pending = remembered->pending->Data();
        const std::size_t take = std::min(size, remembered->pending->Size() - remembered->held);
        std::memcpy(pending + remembered->held, bytes, take);
        remembered->held += take;
        bytes += take;
        size -= take;
        const std::size_t whole = remembered->held - remembered->held % sector;
        if (whole == 0)
            continue;
        if (!WriteWhole(handle, pending, whole))
            return false;
        std::memmove(pending, pending + whole, remembered->held - whole);
        remembered->held -= whole;
    }
    return true;
}

bool FinishDeviceWrites(HANDLE handle) {
    const Remembered* remembered = Find(handle);
    if (remembered != nullptr && remembered->held != 0) {
        SetLastError(kNotWholeSectors);
        return false;
    }
    return true;
}

DWORD InPlaceRefusal(HANDLE handle, std::optional<std::uint64_t> size,
                     std::optional<Device>* device) {
    if (GetFileType(handle) != FILE_TYPE_DISK)
        return NO_ERROR;
    const DiskShape shape = MeasureDisk(handle);
    if (shape.kind != DiskShape::Kind::Device)
        return NO_ERROR;
    if (shape.device.sector == 0)
        return size ? shape.error : NO_ERROR;
    if (size && *size % shape.device.sector != 0)
        return kNotWholeSectors;
    if (device != nullptr)
        *device = shape.device;
    return NO_ERROR;
}

const char* DeviceReasonText(DWORD code) {
    if (code == kNotWholeSectors)
        return "a disk or volume is written in whole sectors from its start, and the block is "
               "not a whole number of its sectors";
    return nullptr;
}

} // namespace bytecarve::platform
