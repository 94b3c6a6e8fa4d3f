// What only Windows has: drive letters and backslashes, UTF-16 names, files
// held open without sharing by another program, the read-only attribute,
// devices such as NUL, a save cut short by the end of the process, binary
// standard output and the UTF-16 command line. Run as its own helper
// program for the cases that need a second process.

#include "Exceptions.h"
#include "FileSystem.h"
#include "Platform.h"
#include "Process.h"
#include "SaveBytes.h"
#include "SystemCalls.h"
#include "TempDir.h"
#include "WindowsPaths.h"
#include "platform/win32/Win32.h"

#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <type_traits>

namespace bytecarve::platform {
namespace {

using test::Pattern;
using test::ReadBytes;
using test::Save;
using test::TempDir;
using test::Wide;
using test::WithSlashes;
using test::WriteBytes;
using Bytes = std::vector<std::uint8_t>;

// ---- Helpers run as a second process -----------------------------------------

// Tells the test a step is reached: one line on standard output.
void Say(const std::string& word) {
    const std::string line = word + "\n";
    WriteAll(StandardOutput(), line.data(), line.size());
}

// Opens the file as another program would, sharing as given, and keeps it
// open until its standard input closes.
int HoldOpen(const std::string& path, DWORD sharing) {
    const HANDLE file =
        CreateFileW(Wide(path).c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 3;
    Say("held");
    char c;
    while (std::fread(&c, 1, 1, stdin) == 1) {
    }
    CloseHandle(file);
    return 0;
}

// Starts a save and stops in the middle of writing, to be killed there.
int StopMidSave(const std::string& path) {
    const Bytes part = Pattern(1 << 20);
    SafeReplace(path, [&](const File& file, WriteTarget) {
        WriteAll(file, part.data(), part.size());
        Say("writing");
        Sleep(INFINITE);
        return false;
    });
    return 0;
}

int WriteAllByteValues() {
    Bytes all(256);
    for (int i = 0; i < 256; ++i)
        all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    return WriteAll(StandardOutput(), all.data(), all.size()) ? 0 : 1;
}

int EchoArguments(const std::vector<std::string>& args) {
    std::string joined;
    for (std::size_t i = 1; i < args.size(); ++i)
        joined += args[i] + '\0';
    return WriteAll(StandardOutput(), joined.data(), joined.size()) ? 0 : 1;
}

// ---- Paths ------------------------------------------------------------------

TEST(WindowsPaths, DriveLetterBackslashAndSlashFormsAllWork) {
    TempDir dir;
    const std::string root = dir.Root();
    ASSERT_TRUE(root.size() > 3 && root[1] == ':' && root[2] == '\\') << root;
    ASSERT_EQ(Save(root + "\\back.bin", {1}).outcome, SaveOutcome::Saved);
    ASSERT_EQ(Save(WithSlashes(root) + "/slash.bin", {2}).outcome, SaveOutcome::Saved);
    ASSERT_EQ(Save(root + "/mixed\\..\\mixed.bin", {3}).outcome, SaveOutcome::Saved);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"back.bin", "mixed.bin", "slash.bin"}));

    const Source source = OpenSource(WithSlashes(root) + "\\back.bin", SourceUse::LoadWhole);
    ASSERT_TRUE(source.file.IsOpen());
    EXPECT_EQ(source.shape.size, 1u);
}

TEST(WindowsPaths, RelativeToTheCurrentFolder) {
    TempDir dir;
    std::filesystem::create_directory(test::FromUtf8(dir.Path("sub")));
    wchar_t saved[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, saved);
    ASSERT_TRUE(SetCurrentDirectoryW(Wide(dir.Root()).c_str()));
    const SaveResult inSub = Save("sub\\rel.bin", {4, 5});
    const SaveResult here = Save("here.bin", {6});
    // Existing files, replaced through the same relative names.
    const SaveResult inSubAgain = Save("sub/rel.bin", {7});
    const SaveResult hereAgain = Save("here.bin", {8, 9});
    SetCurrentDirectoryW(saved);
    EXPECT_EQ(inSub.outcome, SaveOutcome::Saved);
    EXPECT_EQ(here.outcome, SaveOutcome::Saved);
    EXPECT_EQ(here.change, DestinationChange::Created);
    EXPECT_EQ(inSubAgain.outcome, SaveOutcome::Saved) << inSubAgain.error.Text();
    EXPECT_EQ(hereAgain.outcome, SaveOutcome::Saved) << hereAgain.error.Text();
    EXPECT_EQ(hereAgain.change, DestinationChange::Replaced);
    EXPECT_EQ(ReadBytes(dir.Path("sub\\rel.bin")), (Bytes{7}));
    EXPECT_EQ(ReadBytes(dir.Path("here.bin")), (Bytes{8, 9}));
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"here.bin", "sub"}));
}

// Names in any script, including characters outside the basic plane (two
// UTF-16 units each), reach the file system unchanged.
TEST(WindowsNames, NonAsciiNameIsSavedFoundAndRead) {
    TempDir dir;
    const std::string name = "прошивка-固件-ü-\xF0\x9F\x94\xA7.bin";
    const std::string path = dir.Path(name);
    ASSERT_EQ(Save(path, Pattern(300)).outcome, SaveOutcome::Saved);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{name});
    EXPECT_EQ(KindOf(path), PathKind::RegularFile);
    {
        const Source source = OpenSource(path, SourceUse::LoadWhole);
        ASSERT_TRUE(source.file.IsOpen());
        Bytes back(300);
        ASSERT_TRUE(ReadAt(source.file, back.data(), 300, At(0)));
        EXPECT_EQ(back, Pattern(300));
    }
    const SaveResult replaced = Save(path, {1});
    EXPECT_EQ(replaced.outcome, SaveOutcome::Saved) << replaced.error.Text();
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{name});
}

TEST(WindowsNames, PathLongerThanTheClassicLimit) {
    TempDir dir;
    std::wstring folder = L"\\\\?\\" + Wide(dir.Root());
    std::string path = dir.Root();
    for (int level = 0; level < 6; ++level) {
        const std::string part(50, static_cast<char>('a' + level));
        folder += L"\\" + Wide(part);
        path += "\\" + part;
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    }
    path += "\\block.bin";
    ASSERT_GT(path.size(), 300u);
    ASSERT_EQ(Save(path, {1, 2}).outcome, SaveOutcome::Saved);
    ASSERT_EQ(Save(path, {3, 4, 5}).outcome, SaveOutcome::Saved);
    const Source source = OpenSource(path, SourceUse::LoadWhole);
    ASSERT_TRUE(source.file.IsOpen());
    EXPECT_EQ(source.shape.size, 3u);
}

// ---- Destinations that may not be replaced -----------------------------------

struct Holding {
    const char* name;
    const char* helperMode;
};

std::ostream& operator<<(std::ostream& out, const Holding& h) {
    return out << h.name;
}

class HeldByAnotherProgram : public testing::TestWithParam<Holding> {};

TEST_P(HeldByAnotherProgram, IsNotReplacedAndNothingChanges) {
    TempDir dir;
    const std::string path = dir.Path("held.bin");
    WriteBytes(path, {5, 5, 5});
    test::Child holder(test::SelfPath(), {GetParam().helperMode, path});
    ASSERT_EQ(holder.ReadLine(), "held");
    const SaveResult result = Save(path, Pattern(5000));
    EXPECT_EQ(result.outcome, SaveOutcome::CannotCreate);
    EXPECT_EQ(result.error.code, ERROR_SHARING_VIOLATION) << result.error.Text();
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"held.bin"});
    EXPECT_EQ(holder.Finish(), 0);
    EXPECT_EQ(ReadBytes(path), (Bytes{5, 5, 5}));
}

INSTANTIATE_TEST_SUITE_P(Sharing, HeldByAnotherProgram,
                         testing::Values(Holding{"SharingNothing", "--hold"},
                                         Holding{"SharingOnlyReading", "--hold-for-reading"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HeldSource, SharingNothingCannotBeOpened) {
    TempDir dir;
    const std::string path = dir.Path("src.bin");
    WriteBytes(path, {1});
    test::Child holder(test::SelfPath(), {"--hold", path});
    ASSERT_EQ(holder.ReadLine(), "held");
    const Source source = OpenSource(path, SourceUse::LoadWhole);
    EXPECT_FALSE(source.file.IsOpen());
    EXPECT_EQ(source.error.code, ERROR_SHARING_VIOLATION);
}

// While loaded, a source may be read by others but not changed.
TEST(OpenSource, SharesReadingButNotWriting) {
    TempDir dir;
    const std::wstring path = Wide(dir.Path("src.bin"));
    WriteBytes(dir.Path("src.bin"), {1, 2});
    const Source source = OpenSource(dir.Path("src.bin"), SourceUse::LoadWhole);
    ASSERT_TRUE(source.file.IsOpen());
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    const HANDLE reader =
        CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    CloseHandle(reader);
    const HANDLE writer =
        CreateFileW(path.c_str(), GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    if (writer != INVALID_HANDLE_VALUE)
        CloseHandle(writer);
}

TEST(ReadOnlyDestination, IsNotReplacedAndKeepsItsAttribute) {
    TempDir dir;
    const std::string path = dir.Path("protected.bin");
    WriteBytes(path, {7, 7});
    ASSERT_TRUE(SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_READONLY));
    const SaveResult result = Save(path, {1});
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_NORMAL); // so the folder can go
    EXPECT_EQ(result.outcome, SaveOutcome::CannotCreate);
    EXPECT_EQ(result.error.code, ERROR_ACCESS_DENIED);
    EXPECT_NE(attributes & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_EQ(ReadBytes(path), (Bytes{7, 7}));
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"protected.bin"});
}

// ---- Replacing --------------------------------------------------------------

// A program that shares everything (a viewer, a tail) does not stop the
// replacement; it goes on reading the old content.
TEST(ReplaceExisting, FileOpenSharingEverythingIsReplaced) {
    TempDir dir;
    const std::string path = dir.Path("shared.bin");
    WriteBytes(path, Pattern(4000));
    test::Child viewer(test::SelfPath(), {"--hold-sharing-all", path});
    ASSERT_EQ(viewer.ReadLine(), "held");
    const SaveResult result = Save(path, {9});
    EXPECT_EQ(result.outcome, SaveOutcome::Saved) << result.error.Text();
    EXPECT_EQ(viewer.Finish(), 0);
    EXPECT_EQ(ReadBytes(path), Bytes{9});
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"shared.bin"});
}

// ---- Devices ----------------------------------------------------------------

TEST(Devices, NullDeviceIsWrittenInPlace) {
    TempDir dir;
    wchar_t saved[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, saved);
    ASSERT_TRUE(SetCurrentDirectoryW(Wide(dir.Root()).c_str()));
    const SaveResult plain = Save("NUL", Pattern(100000));
    const SaveResult lower = Save("nul", {1});
    const SaveResult device = Save("\\\\.\\NUL", {1});
    SetCurrentDirectoryW(saved);
    EXPECT_EQ(plain.outcome, SaveOutcome::Saved);
    EXPECT_EQ(lower.outcome, SaveOutcome::Saved);
    EXPECT_EQ(device.outcome, SaveOutcome::Saved);
    EXPECT_TRUE(dir.Entries().empty());
}

// ---- Failures part way -------------------------------------------------------

// Every write of the implementation fails like a full disk once `room`
// bytes have been written, for as long as the fixture lives.
class FullDisk : public testing::Test {
protected:
    void SetUp() override {
        room = 64 * 1024;
        SystemCalls calls = RealSystemCalls();
        calls.writeFile = [](HANDLE file, LPCVOID data, DWORD size, LPDWORD written,
                             LPOVERLAPPED overlapped) -> BOOL {
            if (size > room) {
                *written = 0;
                SetLastError(ERROR_DISK_FULL);
                return FALSE;
            }
            room -= size;
            return ::WriteFile(file, data, size, written, overlapped);
        };
        replaced = ReplaceSystemCalls(calls);
    }
    void TearDown() override { ReplaceSystemCalls(replaced); }

    static inline DWORD room = 0;
    SystemCalls replaced;
    TempDir dir;
};

TEST_F(FullDisk, ReplacingKeepsTheOldFileAndLeavesNoTemporaryFile) {
    const std::string path = dir.Path("keep.bin");
    WriteBytes(path, Pattern(3000));
    const SaveResult result = Save(path, Pattern(1 << 20));
    EXPECT_EQ(result.outcome, SaveOutcome::WriteFailed);
    EXPECT_EQ(result.error.code, ERROR_DISK_FULL) << result.error.Text();
    EXPECT_EQ(ReadBytes(path), Pattern(3000));
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"keep.bin"});
}

TEST_F(FullDisk, NewNameCreatesNothing) {
    EXPECT_EQ(Save(dir.Path("new.bin"), Pattern(1 << 20)).outcome, SaveOutcome::WriteFailed);
    EXPECT_TRUE(dir.Entries().empty());
}

// ---- The replace path's failures, through the seam ----------------------------

// The calls of the replace path's table (SystemCalls.h), to make one fail.
enum class Call { CreateFile, WriteFile, Flush, SetInformation, Close, Replace, Move, Delete, Attributes };
constexpr int kCalls = static_cast<int>(Call::Attributes) + 1;
constexpr int kEvery = 1000;

struct WinFault {
    Call call;
    DWORD error;
    int from = 1;  // the first failing call of that kind, counting from 1
    int times = 1; // how many in a row fail (kEvery: all from then on)
    // Run before failing (making the call itself first, where asked).
    std::function<void()> before = nullptr;
    bool callsFirst = false; // the call is made, then reported failed
};

// The faults in place and what the calls did, while a row runs.
struct Injected {
    std::vector<WinFault> faults;
    int counts[kCalls] = {};
    DWORD slept = 0; // the pauses asked for, in milliseconds, not waited
};
Injected* injected = nullptr;

// Counts the call; the fault it meets, if any.
const WinFault* Met(Call call) {
    const int count = ++injected->counts[static_cast<int>(call)];
    for (const WinFault& fault : injected->faults) {
        if (fault.call == call && count >= fault.from &&
            (fault.times == kEvery || count < fault.from + fault.times))
            return &fault;
    }
    return nullptr;
}

template <typename Result> Result FailureOf() {
    if constexpr (std::is_same_v<Result, HANDLE>)
        return INVALID_HANDLE_VALUE;
    else if constexpr (std::is_same_v<Result, DWORD>)
        return INVALID_FILE_ATTRIBUTES;
    else
        return FALSE;
}

template <Call call, auto member, typename Function> struct Faulty;

template <Call call, auto member, typename Result, typename... Args>
struct Faulty<call, member, Result (*)(Args...)> {
    static Result WINAPI Run(Args... args) {
        const WinFault* fault = Met(call);
        if (fault == nullptr)
            return (RealSystemCalls().*member)(args...);
        if (fault->callsFirst)
            (RealSystemCalls().*member)(args...);
        if (fault->before)
            fault->before();
        SetLastError(fault->error);
        return FailureOf<Result>();
    }
};

template <Call call, auto member>
constexpr auto kFaulty =
    &Faulty<call, member, std::remove_cvref_t<decltype(RealSystemCalls().*member)>>::Run;

// Puts the faults in place for its lifetime; the pauses between tries are
// added up instead of waited.
class WinFaults {
public:
    explicit WinFaults(std::vector<WinFault> faults) {
        injected = new Injected{std::move(faults)};
        SystemCalls calls = RealSystemCalls();
        calls.createFile = kFaulty<Call::CreateFile, &SystemCalls::createFile>;
        calls.writeFile = kFaulty<Call::WriteFile, &SystemCalls::writeFile>;
        calls.flushFileBuffers = kFaulty<Call::Flush, &SystemCalls::flushFileBuffers>;
        calls.setFileInformationByHandle =
            kFaulty<Call::SetInformation, &SystemCalls::setFileInformationByHandle>;
        calls.closeHandle = kFaulty<Call::Close, &SystemCalls::closeHandle>;
        calls.replaceFile = kFaulty<Call::Replace, &SystemCalls::replaceFile>;
        calls.moveFileEx = kFaulty<Call::Move, &SystemCalls::moveFileEx>;
        calls.deleteFile = kFaulty<Call::Delete, &SystemCalls::deleteFile>;
        calls.getFileAttributes = kFaulty<Call::Attributes, &SystemCalls::getFileAttributes>;
        calls.sleep = [](DWORD pause) { injected->slept += pause; };
        replaced_ = ReplaceSystemCalls(calls);
    }
    ~WinFaults() {
        ReplaceSystemCalls(replaced_);
        delete injected;
        injected = nullptr;
    }
    WinFaults(const WinFaults&) = delete;
    WinFaults& operator=(const WinFaults&) = delete;

    int Calls(Call call) const { return injected->counts[static_cast<int>(call)]; }
    DWORD Slept() const { return injected->slept; }

private:
    SystemCalls replaced_;
};

// What a row leaves of the destination "dest.bin".
enum class Left {
    Kept,       // the old content, nothing beside it
    NotCreated, // nothing at all
    Removed,    // no destination; the new content under a hidden name beside it
    NewContent, // the new content in its place, nothing beside it
};

struct OutcomeRow {
    const char* name;
    bool existing; // dest.bin exists before the save
    std::vector<WinFault> faults;
    SaveOutcome outcome;
    DestinationChange change;
    DWORD error; // the reason the save reports, when it fails
    Left left;
    std::string windowText; // {p}: the destination's path; empty when saved
    int replaceCalls = -1;  // ReplaceFileW's calls, where the row counts them
    DWORD slept = 0;        // the pauses between tries
};

void PrintTo(const OutcomeRow& row, std::ostream* out) {
    *out << row.name;
}

// Makes ReplaceFileW fail half way, as it may without a backup name: the
// old file removed, the new one not moved in.
WinFault RemovesThenFails(const std::string& dest) {
    return {Call::Replace, ERROR_UNABLE_TO_MOVE_REPLACEMENT, 1, 1,
            [dest] { DeleteFileW(Wide(dest).c_str()); }};
}

class ReplaceOutcome : public testing::TestWithParam<OutcomeRow> {
protected:
    // The row's faults, with the destination's path known.
    std::vector<WinFault> FaultsFor(const OutcomeRow& row) const {
        std::vector<WinFault> faults = row.faults;
        for (WinFault& fault : faults) {
            if (fault.call == Call::Replace && fault.error == ERROR_UNABLE_TO_MOVE_REPLACEMENT)
                fault = RemovesThenFails(dest);
        }
        return faults;
    }
    void Prepare(const OutcomeRow& row) {
        if (row.existing)
            WriteBytes(dest, kOld);
    }
    void CheckLeft(const OutcomeRow& row) {
        const std::vector<std::string> entries = dir.Entries();
        switch (row.left) {
        case Left::Kept:
            EXPECT_EQ(entries, std::vector<std::string>{"dest.bin"});
            EXPECT_EQ(ReadBytes(dest), kOld);
            break;
        case Left::NotCreated:
            EXPECT_TRUE(entries.empty());
            break;
        case Left::Removed:
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0].rfind(".dest.bin.", 0), 0u) << entries[0];
            EXPECT_EQ(ReadBytes(dir.Path(entries[0])), kNew);
            break;
        case Left::NewContent:
            EXPECT_EQ(entries, std::vector<std::string>{"dest.bin"});
            EXPECT_EQ(ReadBytes(dest), kNew);
            break;
        }
    }

    TempDir dir;
    const std::string dest = dir.Path("dest.bin");
    const Bytes kOld = Pattern(3000);
    const Bytes kNew = Pattern(70000);
};

// What the save reports (outcome, what it did, the system's reason, the
// calls and pauses of its retries) and what it leaves.
TEST_P(ReplaceOutcome, ReportsWhatItDidAndLeavesThat) {
    const OutcomeRow& row = GetParam();
    Prepare(row);
    SaveResult result;
    {
        const WinFaults faults(FaultsFor(row));
        result = Save(dest, kNew);
        if (row.replaceCalls >= 0) {
            EXPECT_EQ(faults.Calls(Call::Replace), row.replaceCalls);
        }
        EXPECT_EQ(faults.Slept(), row.slept);
    }
    EXPECT_EQ(result.outcome, row.outcome);
    EXPECT_EQ(result.found, row.existing ? DestinationFound::File : DestinationFound::Missing);
    EXPECT_EQ(result.change, row.change);
    if (row.outcome != SaveOutcome::Saved) {
        EXPECT_EQ(static_cast<DWORD>(result.error.code), row.error) << result.error.Text();
        EXPECT_FALSE(result.error.Text().empty());
    }
    CheckLeft(row);
}

// The window's words for the same save: the exact text of its box.
TEST_P(ReplaceOutcome, TheWindowSaysSo) {
    const OutcomeRow& row = GetParam();
    Prepare(row);
    std::string text;
    {
        const WinFaults faults(FaultsFor(row));
        try {
            bytecarve::WriteFileReplacing(dest, kNew.data(), kNew.size());
        } catch (const bytecarve::Exception& e) {
            text = e.Message;
        }
    }
    std::string expected = row.windowText;
    if (const auto at = expected.find("{p}"); at != std::string::npos)
        expected.replace(at, 3, dest);
    EXPECT_EQ(text, expected);
    CheckLeft(row);
}

const std::string kCannotCreate = "Cannot create file {p}";
const std::string kWriteError = "Stream write error";

// clang-format off
const OutcomeRow kOutcomeRows[] = {
    // Kept: the old file as it was, nothing beside it.
    {"TemporaryNotCreated",  true,  {{Call::CreateFile, ERROR_ACCESS_DENIED, 2}}, SaveOutcome::CannotCreate, DestinationChange::None, ERROR_ACCESS_DENIED, Left::Kept, kCannotCreate},
    {"WriteFails",           true,  {{Call::WriteFile, ERROR_DISK_FULL}},          SaveOutcome::WriteFailed,  DestinationChange::None, ERROR_DISK_FULL, Left::Kept, kWriteError},
    // The one flush comes before the replace: where POSIX may report a file
    // replaced but its folder not flushed, Windows keeps the old file.
    {"FlushFails",           true,  {{Call::Flush, ERROR_IO_DEVICE}},              SaveOutcome::WriteFailed,  DestinationChange::None, ERROR_IO_DEVICE, Left::Kept, kWriteError},
    {"KeepingFails",         true,  {{Call::SetInformation, ERROR_ACCESS_DENIED, 2}}, SaveOutcome::WriteFailed, DestinationChange::None, ERROR_ACCESS_DENIED, Left::Kept, kWriteError},
    {"ClosingTheKeptFails",  true,  {{Call::Close, ERROR_IO_DEVICE, 1, 1, nullptr, true}}, SaveOutcome::WriteFailed, DestinationChange::None, ERROR_IO_DEVICE, Left::Kept, kWriteError},
    {"ReplaceRefused",       true,  {{Call::Replace, ERROR_WRITE_PROTECT, 1, kEvery}}, SaveOutcome::CannotCreate, DestinationChange::None, ERROR_WRITE_PROTECT, Left::Kept, kCannotCreate, 1},
    // Held for a moment by another program: tried again, and saved.
    {"SharingViolationTwice", true, {{Call::Replace, ERROR_SHARING_VIOLATION, 1, 2}}, SaveOutcome::Saved, DestinationChange::Replaced, 0, Left::NewContent, "", 3, 40},
    {"AccessDeniedTwice",    true,  {{Call::Replace, ERROR_ACCESS_DENIED, 1, 2}},   SaveOutcome::Saved, DestinationChange::Replaced, 0, Left::NewContent, "", 3, 40},
    {"UnableToRemoveTwice",  true,  {{Call::Replace, ERROR_UNABLE_TO_REMOVE_REPLACED, 1, 2}}, SaveOutcome::Saved, DestinationChange::Replaced, 0, Left::NewContent, "", 3, 40},
    // Held for good: seven tries within about a second, then the old file
    // is kept and the reason is the last try's.
    {"SharingViolationForGood", true, {{Call::Replace, ERROR_SHARING_VIOLATION, 1, kEvery}}, SaveOutcome::CannotCreate, DestinationChange::None, ERROR_SHARING_VIOLATION, Left::Kept, kCannotCreate, 7, 970},
    // Not created: nothing at all.
    {"NewNameNotCreated",    false, {{Call::CreateFile, ERROR_DISK_FULL, 2}},       SaveOutcome::CannotCreate, DestinationChange::None, ERROR_DISK_FULL, Left::NotCreated, kCannotCreate},
    {"NewNameWriteFails",    false, {{Call::WriteFile, ERROR_DISK_FULL}},            SaveOutcome::WriteFailed,  DestinationChange::None, ERROR_DISK_FULL, Left::NotCreated, kWriteError},
    {"NewNameMoveTwice",     false, {{Call::Move, ERROR_SHARING_VIOLATION, 1, 2}},  SaveOutcome::Saved, DestinationChange::Created, 0, Left::NewContent, "", 0, 40},
    {"NewNameMoveForGood",   false, {{Call::Move, ERROR_ACCESS_DENIED, 1, kEvery}}, SaveOutcome::CannotCreate, DestinationChange::None, ERROR_ACCESS_DENIED, Left::NotCreated, kCannotCreate, 0, 970},
    // Removed: the replace failed half way and the move by hand too; the new
    // content waits under the hidden name.
    {"Removed",              true,  {{Call::Replace, ERROR_UNABLE_TO_MOVE_REPLACEMENT}, {Call::Move, ERROR_WRITE_PROTECT, 1, kEvery}}, SaveOutcome::CannotCreate, DestinationChange::Removed, ERROR_WRITE_PROTECT, Left::Removed, kCannotCreate, 1},
    // The same half-way failure, finished by hand.
    {"RemovedThenMovedIn",   true,  {{Call::Replace, ERROR_UNABLE_TO_MOVE_REPLACEMENT}}, SaveOutcome::Saved, DestinationChange::Replaced, 0, Left::NewContent, "", 1},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Rows, ReplaceOutcome, testing::ValuesIn(kOutcomeRows),
                         [](const auto& info) { return std::string(info.param.name); });

// The temporary file is marked for deletion from its creation: when the
// process ends in the middle of a save, the system removes it.
TEST(KilledMidSave, TemporaryFileGoesWithTheProcess) {
    TempDir dir;
    const std::string path = dir.Path("dest.bin");
    WriteBytes(path, {1, 2, 3});
    test::Child saver(test::SelfPath(), {"--stop-mid-save", path});
    ASSERT_EQ(saver.ReadLine(), "writing");
    EXPECT_EQ(dir.Entries().size(), 2u) << "the temporary file exists while writing";
    saver.Kill();
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"dest.bin"});
    EXPECT_EQ(ReadBytes(path), (Bytes{1, 2, 3}));
}

// ---- The process's streams and arguments --------------------------------------

TEST(StandardOutput, EveryByteReachesAPipeUntranslated) {
    const test::Outcome got = test::Run(test::SelfPath(), {"--write-all-byte-values"});
    EXPECT_EQ(got.exitCode, 0);
    ASSERT_EQ(got.out.size(), 256u) << "newlines must not become CR LF";
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(static_cast<std::uint8_t>(got.out[static_cast<std::size_t>(i)]), i);
}

TEST(Arguments, ArriveAsUtf8Exactly) {
    const std::vector<std::string> args = {"plain",
                                           "two words",
                                           "quote\"inside",
                                           "trailing\\",
                                           "C:\\dir\\f.bin",
                                           "",
                                           "ünï-固件-\xF0\x9F\x94\xA7"};
    std::vector<std::string> call = {"--echo-arguments"};
    call.insert(call.end(), args.begin(), args.end());
    const test::Outcome got = test::Run(test::SelfPath(), call);
    std::string expected;
    for (const auto& arg : args)
        expected += arg + '\0';
    EXPECT_EQ(got.exitCode, 0);
    EXPECT_EQ(got.out, expected);
}

TEST(PrintError, RedirectedTextIsTheSameUtf8Bytes) {
    const std::string text = "Cannot create file C:\\ü\\固件.bin.\n";
    const test::Outcome got = test::Run(test::SelfPath(), {"--print-error", text});
    EXPECT_EQ(got.err, text);
    EXPECT_EQ(got.out, "");
}

} // namespace
} // namespace bytecarve::platform

int main(int argc, char** argv) {
    using namespace bytecarve::platform;
    const std::vector<std::string> args = Arguments(argc, argv);
    const std::string mode = args.empty() ? "" : args[0];
    if (mode == "--hold" && args.size() == 2)
        return HoldOpen(args[1], 0);
    if (mode == "--hold-for-reading" && args.size() == 2)
        return HoldOpen(args[1], FILE_SHARE_READ);
    if (mode == "--hold-sharing-all" && args.size() == 2)
        return HoldOpen(args[1], FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    if (mode == "--stop-mid-save" && args.size() == 2)
        return StopMidSave(args[1]);
    if (mode == "--write-all-byte-values")
        return WriteAllByteValues();
    if (mode == "--echo-arguments")
        return EchoArguments(args);
    if (mode == "--print-error" && args.size() == 2) {
        PrintError(args[1]);
        return 0;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
