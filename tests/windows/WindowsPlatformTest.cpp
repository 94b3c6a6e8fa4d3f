// What only Windows has: drive letters and backslashes, UTF-16 names, files
// held open without sharing by another program, the read-only attribute,
// devices such as NUL, a save cut short by the end of the process, binary
// standard output and the UTF-16 command line. Run as its own helper
// program for the cases that need a second process.

#include "Platform.h"
#include "Process.h"
#include "SaveBytes.h"
#include "TempDir.h"
#include "WindowsPaths.h"
#include "platform/win32/Win32.h"

#include <cstdio>
#include <gtest/gtest.h>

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
    SafeReplace(path, [&](const File& file) {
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

    const Source source = OpenSource(WithSlashes(root) + "\\back.bin");
    ASSERT_TRUE(source.file.IsOpen());
    EXPECT_EQ(source.size, 1);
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
    EXPECT_TRUE(FileExists(path));
    {
        const Source source = OpenSource(path);
        ASSERT_TRUE(source.file.IsOpen());
        Bytes back(300);
        ASSERT_TRUE(ReadAt(source.file, back.data(), 0, 300));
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
    const Source source = OpenSource(path);
    ASSERT_TRUE(source.file.IsOpen());
    EXPECT_EQ(source.size, 3);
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
    const Source source = OpenSource(path);
    EXPECT_FALSE(source.file.IsOpen());
    EXPECT_EQ(source.error.code, ERROR_SHARING_VIOLATION);
}

// While loaded, a source may be read by others but not changed.
TEST(OpenSource, SharesReadingButNotWriting) {
    TempDir dir;
    const std::wstring path = Wide(dir.Path("src.bin"));
    WriteBytes(dir.Path("src.bin"), {1, 2});
    const Source source = OpenSource(dir.Path("src.bin"));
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
        win32::writeFile = [](HANDLE file, LPCVOID data, DWORD size, LPDWORD written,
                              LPOVERLAPPED overlapped) -> BOOL {
            if (size > room) {
                *written = 0;
                SetLastError(ERROR_DISK_FULL);
                return FALSE;
            }
            room -= size;
            return ::WriteFile(file, data, size, written, overlapped);
        };
    }
    void TearDown() override { win32::writeFile = ::WriteFile; }

    static inline DWORD room = 0;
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
