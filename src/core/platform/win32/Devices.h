#pragma once
// Raw disks and volumes (\\.\PhysicalDrive1, \\.\E:) as sources and as
// destinations written in place. Windows moves their data only in whole
// logical sectors, at offsets that are multiples of the sector size, to and
// from memory aligned the same way; any other read or write fails with
// ERROR_INVALID_PARAMETER, and so does a volume's read past what its file
// system covers unless the volume was told to allow it.
//
// Such a handle is measured once (MeasureDisk) and then remembered while it
// is open (RememberDevice; File::Close forgets it): Files.cpp's ReadSomeAt
// reads it through ReadDeviceAt, which reads whole aligned sectors into an
// aligned buffer and hands over exactly the bytes asked for, and WriteAll
// writes it through WriteDevice, which gathers what it is given into whole
// sectors. Every system call here goes through the seam (SystemCalls.h).
// Nothing here throws: memory that cannot be had is a failure like any
// other (ERROR_NOT_ENOUGH_MEMORY).

#include "Win32.h"

#include <cstdint>
#include <optional>

namespace bytecarve::platform {

// What a disk or volume tells of itself.
struct Device {
    DWORD sector = 0; // the logical sector size in bytes; 0 when it will not tell
    // Its whole length in bytes, volumes to their last sector; nullopt when
    // it will not tell (a handle opened for writing only may not ask).
    std::optional<std::uint64_t> length;
};

// What a handle of the disk type (GetFileType) is.
struct DiskShape {
    enum class Kind {
        File,    // it states its size: a file, or a stream of one
        Device,  // it states none, but tells its sector size or its length
        Unknown, // it tells neither
    };
    Kind kind = Kind::Unknown;
    std::uint64_t fileSize = 0; // for a File
    Device device;              // for a Device
    // Why the sector size, else the length, could not be learned.
    DWORD error = NO_ERROR;
};

// Measures a handle the system calls a disk. A file states its size
// (GetFileSizeEx); a raw disk or volume states none, and tells its logical
// sector size (IOCTL_STORAGE_QUERY_PROPERTY, else the drive geometry,
// IOCTL_DISK_GET_DRIVE_GEOMETRY_EX) and its length
// (IOCTL_DISK_GET_LENGTH_INFO). A volume is told here to let reads and
// writes reach its last sectors, which lie past what its file system
// covers (FSCTL_ALLOW_EXTENDED_DASD_IO; a whole disk has no file system to
// tell, and refuses, which changes nothing).
DiskShape MeasureDisk(HANDLE handle);

// From now until ForgetDevice, reads and writes of handle go in whole
// sectors (ReadDeviceAt, WriteDevice). device.sector must be known.
void RememberDevice(HANDLE handle, const Device& device);
// Forgets handle (before it is closed); nothing happens for a handle that
// was not remembered. Cheap while no device is remembered.
void ForgetDevice(HANDLE handle);
// The remembered device of handle, if any.
std::optional<Device> RememberedDevice(HANDLE handle);

// Reads up to size bytes at offset of a remembered device: the count read
// (exactly what lies at offset, never past the device's end), 0 at its end,
// -1 on failure with the last error set.
std::int64_t ReadDeviceAt(HANDLE handle, const Device& device, void* data, std::int64_t size,
                          std::uint64_t offset);

// Writes size bytes at the remembered device's position, in whole sectors
// from an aligned buffer; bytes that end within a sector wait for the next
// call. False on failure, with the last error set.
bool WriteDevice(HANDLE handle, const void* data, std::size_t size);
// True when no bytes wait unwritten; false (kNotWholeSectors) when what was
// written ended within a sector.
bool FinishDeviceWrites(HANDLE handle);

// Why content of size bytes, written in place from the start, cannot go
// into what handle is: NO_ERROR for anything but a raw disk or volume, and
// for content of whole sectors; kNotWholeSectors, or the reason the device
// would not tell its sector size. device is set for a raw disk or volume
// that takes it. Content of an unknown size (nullopt) is never refused.
// (A block longer than the device fails at the write past its end, as a
// full disk does: opened for writing only, a device does not tell its
// length.)
DWORD InPlaceRefusal(HANDLE handle, std::optional<std::uint64_t> size,
                     std::optional<Device>* device = nullptr);

// The program's own reason for refusing content that is not whole sectors,
// in the range of codes Windows leaves to applications (bit 29 set).
constexpr DWORD kNotWholeSectors = 0x20000000 | 0x5EC1;
// The text of a code of the program's own (SystemError::Text); nullptr for
// any other code.
const char* DeviceReasonText(DWORD code);

} // namespace bytecarve::platform
