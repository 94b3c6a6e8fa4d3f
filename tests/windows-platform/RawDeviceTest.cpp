// Raw disks and volumes, which neither this machine nor Wine has, stood in
// for through the Windows seam (SystemCalls.h) by files of their bytes.
// Opened by its device's name, such a file answers as Windows' raw devices
// do: it states no file size; it tells its logical sector size and its
// length (the length only to a handle that may read); it refuses every read
// and write that does not start on a sector boundary, move whole sectors
// and use memory aligned to a sector (ERROR_INVALID_PARAMETER); a volume
// opens only sharing writes and, until told to allow more, ends its reads
// where its file system ends. The cuts run in-process, through
// bytecarve-cli's own parse, plan and run.

#include "CommandLine.h"
#include "Platform.h"
#include "Run.h"
#include "SystemCalls.h"
#include "TempDir.h"
#include "WindowsPaths.h"
#include "platform/win32/Win32.h"

#include <winioctl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

namespace bytecarve {
namespace {

using platform::RealSystemCalls;
using platform::SystemCalls;
using test::Bytes;
using test::Pattern;
using test::Slice;
using test::ReadBytes;
using test::TempDir;
using test::Wide;
using test::WriteBytes;

// ---- The simulated devices ----------------------------------------------------

struct SimulatedDevice {
    std::wstring name; // as the program opens it: \\.\PhysicalDrive7
    std::string image; // the file that holds its bytes
    DWORD sector = 512;
    bool tellsAlignment = true; // answers the storage query for its sector size
    bool tellsGeometry = true;  // answers the drive geometry
    // A volume's: where its file system ends, some sectors before the
    // volume does. nullopt for a whole disk.
    std::optional<std::uint64_t> fileSystemEnd = std::nullopt;
};

// What the devices saw.
struct Traffic {
    int reads = 0; // reads and writes a device carried out
    int writes = 0;
    int refused = 0; // reads and writes a device refused, as Windows refuses them
};

// A handle of a device, as the simulation opened it.
struct OpenDevice {
    const SimulatedDevice* device = nullptr;
    bool mayRead = false;
    bool extended = false; // told to let reads pass its file system's end
};

struct Simulation {
    std::vector<SimulatedDevice> devices;
    std::mutex mutex; // the reading thread and the writing one meet here
    std::map<HANDLE, OpenDevice> open;
    Traffic traffic;
};
Simulation* simulation = nullptr;

std::optional<OpenDevice> DeviceOf(HANDLE handle) {
    const std::lock_guard lock(simulation->mutex);
    const auto found = simulation->open.find(handle);
    return found == simulation->open.end() ? std::nullopt : std::optional(found->second);
}

std::uint64_t LengthOf(const SimulatedDevice& device) {
    return std::filesystem::file_size(test::FromUtf8(device.image));
}

std::uint64_t Position(HANDLE handle) {
    LARGE_INTEGER none{}, position{};
    SetFilePointerEx(handle, none, &position, FILE_CURRENT);
    return static_cast<std::uint64_t>(position.QuadPart);
}

BOOL Refuse(DWORD error) {
    {
        const std::lock_guard lock(simulation->mutex);
        ++simulation->traffic.refused;
    }
    SetLastError(error);
    return FALSE;
}

// Whether a read or write of count bytes at offset from memory at data is
// one the device carries out: ERROR_INVALID_PARAMETER for any that is not
// whole, aligned sectors, ERROR_SECTOR_NOT_FOUND past its end.
DWORD RefusalOf(const SimulatedDevice& device, const void* data, DWORD count,
                std::uint64_t offset) {
    const std::uint64_t sector = device.sector;
    if (offset % sector != 0 || count % sector != 0 ||
        reinterpret_cast<std::uintptr_t>(data) % sector != 0)
        return ERROR_INVALID_PARAMETER;
    if (offset + count > LengthOf(device))
        return ERROR_SECTOR_NOT_FOUND;
    return NO_ERROR;
}

HANDLE WINAPI OpenByName(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                         DWORD disposition, DWORD flags, HANDLE model) {
    const SimulatedDevice* device = nullptr;
    for (const SimulatedDevice& candidate : simulation->devices)
        if (_wcsicmp(candidate.name.c_str(), name) == 0)
            device = &candidate;
    if (device == nullptr) {
        const HANDLE file =
            RealSystemCalls().createFile(name, access, share, security, disposition, flags, model);
        const std::lock_guard lock(simulation->mutex);
        simulation->open.erase(file); // a handle value of a device closed since
        return file;
    }
    if (device->fileSystemEnd && (share & FILE_SHARE_WRITE) == 0) {
        SetLastError(ERROR_SHARING_VIOLATION); // its file system has it open for writing
        return INVALID_HANDLE_VALUE;
    }
    const HANDLE file = RealSystemCalls().createFile(Wide(device->image).c_str(), access,
                                                     FILE_SHARE_READ | FILE_SHARE_WRITE, security,
                                                     OPEN_EXISTING, flags, model);
    if (file != INVALID_HANDLE_VALUE) {
        const std::lock_guard lock(simulation->mutex);
        simulation->open[file] = OpenDevice{device, (access & GENERIC_READ) != 0};
    }
    return file;
}

BOOL WINAPI SizeOf(HANDLE handle, PLARGE_INTEGER size) {
    if (!DeviceOf(handle)) // a device states no file size
        return RealSystemCalls().getFileSizeEx(handle, size);
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

BOOL WINAPI Ask(HANDLE handle, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                LPDWORD returned, LPOVERLAPPED overlapped) {
    const std::optional<OpenDevice> open = DeviceOf(handle);
    if (!open)
        return RealSystemCalls().deviceIoControl(handle, code, in, inSize, out, outSize, returned,
                                                 overlapped);
    const SimulatedDevice& device = *open->device;
    const auto answer = [&](const auto& value) {
        if (outSize < sizeof value) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        std::memcpy(out, &value, sizeof value);
        *returned = sizeof value;
        return TRUE;
    };
    switch (code) {
    case IOCTL_STORAGE_QUERY_PROPERTY: {
        const auto* query = static_cast<const STORAGE_PROPERTY_QUERY*>(in);
        if (!device.tellsAlignment || inSize < sizeof *query ||
            query->PropertyId != StorageAccessAlignmentProperty)
            break;
        STORAGE_ACCESS_ALIGNMENT_DESCRIPTOR alignment{};
        alignment.Version = alignment.Size = sizeof alignment;
        alignment.BytesPerLogicalSector = device.sector;
        alignment.BytesPerPhysicalSector = std::max<DWORD>(device.sector, 4096);
        return answer(alignment);
    }
    case IOCTL_DISK_GET_DRIVE_GEOMETRY_EX: {
        if (!device.tellsGeometry)
            break;
        DISK_GEOMETRY_EX geometry{};
        geometry.Geometry.BytesPerSector = device.sector;
        geometry.DiskSize.QuadPart = static_cast<LONGLONG>(LengthOf(device));
        return answer(geometry);
    }
    case IOCTL_DISK_GET_LENGTH_INFO: {
        if (!open->mayRead) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        GET_LENGTH_INFORMATION length{};
        length.Length.QuadPart = static_cast<LONGLONG>(LengthOf(device));
        return answer(length);
    }
    case FSCTL_ALLOW_EXTENDED_DASD_IO:
        if (!device.fileSystemEnd) {
            SetLastError(ERROR_INVALID_PARAMETER); // no file system on a whole disk
            return FALSE;
        }
        {
            const std::lock_guard lock(simulation->mutex);
            simulation->open[handle].extended = true;
        }
        *returned = 0;
        return TRUE;
    default:
        break;
    }
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
}

BOOL WINAPI Read(HANDLE handle, LPVOID data, DWORD count, LPDWORD got, LPOVERLAPPED at) {
    const std::optional<OpenDevice> open = DeviceOf(handle);
    if (!open)
        return RealSystemCalls().readFile(handle, data, count, got, at);
    *got = 0;
    const std::uint64_t offset =
        at != nullptr ? (static_cast<std::uint64_t>(at->OffsetHigh) << 32) | at->Offset
                      : Position(handle);
    if (const DWORD refusal = RefusalOf(*open->device, data, count, offset); refusal != NO_ERROR)
        return Refuse(refusal);
    {
        const std::lock_guard lock(simulation->mutex);
        ++simulation->traffic.reads;
    }
    // A volume's file system holds reads back at its own end.
    const std::optional<std::uint64_t> end = open->device->fileSystemEnd;
    if (end && !open->extended)
        count =
            offset >= *end ? 0 : static_cast<DWORD>(std::min<std::uint64_t>(count, *end - offset));
    return RealSystemCalls().readFile(handle, data, count, got, at);
}

BOOL WINAPI Write(HANDLE handle, LPCVOID data, DWORD count, LPDWORD written, LPOVERLAPPED at) {
    const std::optional<OpenDevice> open = DeviceOf(handle);
    if (!open)
        return RealSystemCalls().writeFile(handle, data, count, written, at);
    *written = 0;
    if (const DWORD refusal = RefusalOf(*open->device, data, count, Position(handle));
        refusal != NO_ERROR)
        return Refuse(refusal);
    {
        const std::lock_guard lock(simulation->mutex);
        ++simulation->traffic.writes;
    }
    return RealSystemCalls().writeFile(handle, data, count, written, at);
}

// Puts the devices in place of their names for its lifetime.
class SimulatedDevices {
public:
    explicit SimulatedDevices(std::vector<SimulatedDevice> devices) {
        simulation = new Simulation;
        simulation->devices = std::move(devices);
        SystemCalls calls = RealSystemCalls();
        calls.createFile = OpenByName;
        calls.getFileSizeEx = SizeOf;
        calls.deviceIoControl = Ask;
        calls.readFile = Read;
        calls.writeFile = Write;
        replaced_ = platform::ReplaceSystemCalls(calls);
    }
    ~SimulatedDevices() {
        platform::ReplaceSystemCalls(replaced_);
        delete simulation;
        simulation = nullptr;
    }
    SimulatedDevices(const SimulatedDevices&) = delete;
    SimulatedDevices& operator=(const SimulatedDevices&) = delete;

    Traffic Seen() const {
        const std::lock_guard lock(simulation->mutex);
        return simulation->traffic;
    }

private:
    SystemCalls replaced_;
};

// ---- Cuts, in-process -----------------------------------------------------------

struct CutRun {
    int status = -1;
    std::string out;
    std::string err;
};

// bytecarve-cli's run with these arguments, its lines and messages kept.
CutRun RunCli(const std::vector<std::string>& args) {
    const cli::CommandLine line = cli::ParseCommandLine(args);
    CutRun run;
    if (line.action != cli::CommandLine::Action::Cut) {
        run.err = line.error;
        return run;
    }
    cli::ReportSinks sinks;
    sinks.line = [&run](const std::string& text, bool toStandardError) {
        (toStandardError ? run.err : run.out) += text;
        return true;
    };
    sinks.message = [&run](const std::string& text) { run.err += text; };
    run.status = cli::RunRequest(line.request, sinks);
    return run;
}

const std::string kDisk = "\\\\.\\PhysicalDrive7";
const std::string kVolume = "\\\\.\\E:";
const std::string kTargetDisk = "\\\\.\\PhysicalDrive8";

// A disk of length bytes with an MBR: boot code, a partition table of two
// entries and the boot signature in its first sector, every other byte a
// pattern that tells where it lies.
Bytes MbrDisk(std::size_t length, DWORD sector) {
    Bytes disk = Pattern(length);
    const auto entry = [&disk](std::size_t index, std::uint8_t type, std::uint32_t first,
                               std::uint32_t count) {
        std::uint8_t* at = disk.data() + 0x1BE + 16 * index;
        const std::uint8_t fields[16] = {0x00,
                                         0xFE,
                                         0xFF,
                                         0xFF,
                                         type,
                                         0xFE,
                                         0xFF,
                                         0xFF,
                                         static_cast<std::uint8_t>(first),
                                         static_cast<std::uint8_t>(first >> 8),
                                         static_cast<std::uint8_t>(first >> 16),
                                         static_cast<std::uint8_t>(first >> 24),
                                         static_cast<std::uint8_t>(count),
                                         static_cast<std::uint8_t>(count >> 8),
                                         static_cast<std::uint8_t>(count >> 16),
                                         static_cast<std::uint8_t>(count >> 24)};
        std::copy(std::begin(fields), std::end(fields), at);
    };
    const auto sectors = static_cast<std::uint32_t>(length / sector);
    entry(0, 0x0C, 63, 2000);
    entry(1, 0x83, 2063, sectors - 2063);
    std::fill(disk.begin() + 0x1BE + 32, disk.begin() + 0x1FE, 0);
    disk[0x1FE] = 0x55;
    disk[0x1FF] = 0xAA;
    return disk;
}

// ---- Sources ------------------------------------------------------------------

constexpr std::size_t kDiskLength = 3 << 20;

struct DeviceCut {
    const char* name;
    DWORD sector;
    bool tellsAlignment;
    bool volume; // \\.\E:, whose file system ends 16 sectors before it does
    std::vector<std::string> range;
    std::size_t start; // the bytes of the image the output must hold
    std::size_t size;
};

void PrintTo(const DeviceCut& row, std::ostream* out) {
    *out << row.name;
}

class RawDeviceSource : public testing::TestWithParam<DeviceCut> {};

// The cut holds exactly the block's bytes, every read the device saw was of
// whole aligned sectors, and none was refused.
TEST_P(RawDeviceSource, CutsTheBlockByteExactInWholeSectors) {
    const DeviceCut& row = GetParam();
    TempDir dir;
    const Bytes disk = MbrDisk(kDiskLength, row.sector);
    WriteBytes(dir.Path("disk.img"), disk);
    SimulatedDevice device{.name = Wide(row.volume ? kVolume : kDisk),
                           .image = dir.Path("disk.img"),
                           .sector = row.sector,
                           .tellsAlignment = row.tellsAlignment};
    if (row.volume)
        device.fileSystemEnd = kDiskLength - 16 * row.sector;
    const std::string output = dir.Path("block.bin");
    std::vector<std::string> args = {row.volume ? kVolume : kDisk};
    args.insert(args.end(), row.range.begin(), row.range.end());
    args.insert(args.end(), {"--output", output});

    CutRun run;
    Traffic seen;
    {
        const SimulatedDevices devices({device});
        run = RunCli(args);
        seen = devices.Seen();
    }
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadBytes(output), Slice(disk, row.start, row.size));
    EXPECT_GT(seen.reads, 0);
    EXPECT_EQ(seen.refused, 0);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cuts, RawDeviceSource, testing::Values(
    DeviceCut{"PartitionTable", 512, true, false, {"--start", "0x1BE", "--size", "0x40"}, 0x1BE, 0x40},
    DeviceCut{"PartitionBySectors", 512, true, false, {"--start", "63s", "--size", "2000s"}, 63 * 512, 2000 * 512},
    DeviceCut{"UnalignedAcrossBuffers", 512, true, false, {"--start", "0x1234", "--size", "0x123457"}, 0x1234, 0x123457},
    DeviceCut{"FourKiBSectors", 4096, true, false, {"--start", "0x1BE", "--size", "0x40"}, 0x1BE, 0x40},
    DeviceCut{"SectorSizeFromTheGeometry", 512, false, false, {"--start", "0x1BE", "--size", "0x40"}, 0x1BE, 0x40},
    DeviceCut{"VolumeToItsLastByte", 512, true, true, {"--start", "-0x1801", "--end", "-1"}, kDiskLength - 0x1801, 0x1801}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(RawDeviceSourceRefused, ADeviceThatTellsNoSectorSizeIsNotRead) {
    TempDir dir;
    WriteBytes(dir.Path("disk.img"), MbrDisk(kDiskLength, 512));
    const SimulatedDevices devices({{.name = Wide(kDisk),
                                     .image = dir.Path("disk.img"),
                                     .tellsAlignment = false,
                                     .tellsGeometry = false}});
    const CutRun run =
        RunCli({kDisk, "--start", "0x1BE", "--size", "0x40", "--output", dir.Path("out.bin")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "bytecarve-cli: cannot read " + kDisk + ": " +
                           platform::SystemError{ERROR_INVALID_FUNCTION}.Text() + "\n");
    EXPECT_EQ(devices.Seen().reads, 0);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"disk.img"});
}

// ---- Destinations ----------------------------------------------------------------

class RawDeviceDestination : public testing::Test {
protected:
    void SetUp() override {
        WriteBytes(dir.Path("src.bin"), source);
        WriteBytes(dir.Path("target.img"), before);
    }
    SimulatedDevice Target() const {
        return {.name = Wide(kTargetDisk), .image = dir.Path("target.img")};
    }
    CutRun Cut(const std::string& size, bool dryRun = false) const {
        std::vector<std::string> args = {dir.Path("src.bin"), "--start",  "0x10", "--size", size,
                                         "--output",          kTargetDisk};
        if (dryRun)
            args.push_back("--dry-run");
        return RunCli(args);
    }

    TempDir dir;
    const Bytes source = Pattern(8192);
    const Bytes before = Bytes(64 * 1024, 0xEE);
};

TEST_F(RawDeviceDestination, WholeSectorsAreWrittenFromItsStart) {
    const SimulatedDevices devices({Target()});
    const CutRun run = Cut("0x400");
    EXPECT_EQ(run.status, 0) << run.err;
    Bytes expected = before;
    std::copy(source.begin() + 0x10, source.begin() + 0x410, expected.begin());
    EXPECT_EQ(ReadBytes(dir.Path("target.img")), expected);
    EXPECT_GT(devices.Seen().writes, 0);
    EXPECT_EQ(devices.Seen().refused, 0);
}

// A block that ends within a sector is refused, by a dry run as by a real
// one, before anything reaches the disk.
TEST_F(RawDeviceDestination, ABlockOfPartSectorsIsRefusedBeforeAnythingIsWritten) {
    const SimulatedDevices devices({Target()});
    const std::string refusal = "bytecarve-cli: cannot write " + kTargetDisk +
                                ": a disk or volume is written in whole sectors from its start, "
                                "and the block is not a whole number of its sectors\n";
    for (const bool dryRun : {true, false}) {
        const CutRun run = Cut("0x201", dryRun);
        EXPECT_EQ(run.status, 1) << (dryRun ? "dry run" : "run");
        EXPECT_EQ(run.err, refusal);
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(devices.Seen().writes + devices.Seen().refused, 0);
    EXPECT_EQ(ReadBytes(dir.Path("target.img")), before);
}

// However the content comes (a stream hands it over in pieces of any size,
// from memory of any alignment), it reaches the disk in whole, aligned
// sectors.
TEST_F(RawDeviceDestination, PiecesOfAnySizeReachItInWholeSectors) {
    const SimulatedDevices devices({Target()});
    const Bytes content = Pattern(2049);
    const platform::SaveResult saved = platform::SafeReplace(
        kTargetDisk,
        [&content](const platform::File& file, platform::WriteTarget) {
            std::size_t done = 1; // from memory one byte past an alignment
            for (const std::size_t piece : {100, 700, 1, 1247}) {
                if (!platform::WriteAll(file, content.data() + done, piece))
                    return false;
                done += piece;
            }
            return true;
        },
        2048);
    EXPECT_EQ(saved.outcome, platform::SaveOutcome::Saved) << saved.error.Text();
    EXPECT_EQ(saved.change, platform::DestinationChange::WrittenInPlace);
    Bytes expected = before;
    std::copy(content.begin() + 1, content.end(), expected.begin());
    EXPECT_EQ(ReadBytes(dir.Path("target.img")), expected);
    EXPECT_EQ(devices.Seen().refused, 0);
}

} // namespace
} // namespace bytecarve
