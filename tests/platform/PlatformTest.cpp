// The promises of Platform.h, checked the same way against each system's
// implementation: the same table runs on Linux and, cross-built, under Wine.

#include "Platform.h"
#include "SaveBytes.h"
#include "TempDir.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace bytecarve::platform {
namespace {

using test::Pattern;
using test::ReadBytes;
using test::Save;
using test::TempDir;
using test::WriteBytes;
using Bytes = std::vector<std::uint8_t>;

// Sources opened the way the window loads them.
Source Open(const std::string& path) {
    // Tests that don't vary the use go through here, while those that must hold for both uses call
    // OpenSource directly.
    return OpenSource(path, SourceUse::LoadWhole);
}

// Both uses must give the same shape and the same positioned reads, so every check runs once per
// use.
TEST(OpenSource, RegularFileIsSizedAndReadableAtAnyOffset) {
    TempDir dir;
    const Bytes content = Pattern(70000);
    WriteBytes(dir.Path("src"), content);
    for (const SourceUse use : {SourceUse::LoadWhole, SourceUse::ReadThrough}) {
        Source source = OpenSource(dir.Path("src"), use);
        ASSERT_TRUE(source.file.IsOpen());
        EXPECT_EQ(source.failure, SourceFailure::None);
        EXPECT_TRUE(source.shape.sized);
        EXPECT_EQ(source.shape.base, 0u);
        EXPECT_EQ(source.shape.size, 70000u);
        EXPECT_EQ(source.shape.stated, 70000u);
        Bytes middle(1000);
        ASSERT_TRUE(ReadAt(source.file, middle.data(), 1000, At(65000)));
        // Compared before the failing read below, because that read uses the same buffer and a
        // failed read may leave anything in it.
        EXPECT_EQ(middle, Bytes(content.begin() + 65000, content.begin() + 66000));
        // 69500 + 1000 = 70500 runs 500 bytes beyond the end. The read must report failure even
        // though its first 500 bytes exist: ReadAt succeeds only for the whole range.
        EXPECT_FALSE(ReadAt(source.file, middle.data(), 1000, At(69500))) << "past the end";
    }
}

// An empty file is a file of 0 bytes, for either use.
TEST(OpenSource, EmptyFileIsSizedAtZeroBytes) {
    TempDir dir;
    WriteBytes(dir.Path("empty"), {});
    for (const SourceUse use : {SourceUse::LoadWhole, SourceUse::ReadThrough}) {
        const Source source = OpenSource(dir.Path("empty"), use);
        ASSERT_TRUE(source.file.IsOpen());
        EXPECT_TRUE(source.shape.sized);
        EXPECT_EQ(source.shape.size, 0u);
        EXPECT_EQ(source.shape.stated, 0u);
    }
}

// An absent name, a folder and an empty path all have to end with no open file, a failure other
// than None or Length, and a system error that carries both a code and a text.
TEST(OpenSource, MissingFileAndFolderAreNotOpenedAndSayWhy) {
    TempDir dir;
    for (const std::string& path : {dir.Path("missing"), dir.Root(), std::string()}) {
        const Source source = Open(path);
        EXPECT_FALSE(source.file.IsOpen()) << path;
        EXPECT_NE(source.failure, SourceFailure::None) << path;
        EXPECT_NE(source.failure, SourceFailure::Length) << path;
        EXPECT_NE(source.error.code, 0) << path;
        EXPECT_FALSE(source.error.Text().empty()) << path;
    }
}

// Offsets above 4 GiB need all 64 bits on the way to the system.
TEST(ReadAt, OffsetsBeyondFourGibibytes) {
    TempDir dir;
    const std::string path = dir.Path("sparse");
    // The shift is done in 64 bits and gives 5368721465. Cut to 32 bits that would be 1073754169,
    // which still lies inside the file but in its zero-filled hole, so a truncated offset shows up
    // as wrong bytes rather than as a failed read.
    const std::int64_t far = (std::int64_t{5} << 30) + 12345;
    test::MakeSparseFile(path, static_cast<std::uint64_t>(far) + 3);
    {
        // Opening with both in and out keeps the existing content, where out alone would cut the
        // file to nothing. The enclosing block closes the stream, so the three bytes are flushed
        // before the file is opened as a source.
        std::fstream patch(test::FromUtf8(path), std::ios::binary | std::ios::in | std::ios::out);
        patch.seekp(far);
        patch.write("\x01\x02\x03", 3);
    }
    Source source = Open(path);
    ASSERT_TRUE(source.shape.sized);
    EXPECT_EQ(source.shape.size, static_cast<std::uint64_t>(far + 3));
    Bytes tail(4);
    // Starts one byte early, so the result holds the last 0 of the hole followed by 1, 2, 3, and
    // stops exactly at the end of the file.
    ASSERT_TRUE(ReadAt(source.file, tail.data(), 4, At(far - 1)));
    EXPECT_EQ(tail, (Bytes{0, 1, 2, 3}));
}

// All four threads share one open file and each passes its own offset, so ReadAt must not depend
// on a file position that another thread could move. The quarters of 262144 bytes cover the
// 1048576 bytes without overlap.
TEST(ReadAt, ThreadsReadDisjointRangesOfOneFile) {
    TempDir dir;
    const Bytes content = Pattern(1 << 20);
    WriteBytes(dir.Path("src"), content);
    Source source = Open(dir.Path("src"));
    Bytes copy(content.size());
    constexpr std::int64_t kQuarter = 1 << 18;
    std::vector<std::thread> readers;
    // One char per thread, sized up front: std::vector<bool> would pack the flags into shared
    // bytes, and threads writing neighbouring flags would then race.
    std::vector<char> ok(4, 0);
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&, i] {
            // i is captured by value because the loop goes on changing it while the thread runs.
            // Thread 2, for example, fills bytes 524288 to 786431 of the copy and no others.
            ok[i] = ReadAt(source.file, copy.data() + i * kQuarter, kQuarter, At(i * kQuarter));
        });
    // The results may only be looked at after every join, and a std::thread destroyed while still
    // joinable would end the program.
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(ok, std::vector<char>(4, 1));
    EXPECT_EQ(copy, content);
}

// Each call goes on where the last one stopped: 5 bytes come back as 3, then 2, then 0. A short
// count is not a failure, and 0 means the end.
TEST(ReadSome, ReadsInOrderAndReportsTheEnd) {
    TempDir dir;
    WriteBytes(dir.Path("src"), {1, 2, 3, 4, 5});
    Source source = Open(dir.Path("src"));
    Bytes got(8);
    EXPECT_EQ(ReadSome(source.file, got.data(), 3), 3);
    EXPECT_EQ(ReadSome(source.file, got.data() + 3, 8), 2);
    EXPECT_EQ(ReadSome(source.file, got.data(), 8), 0);
    // The call that returned 0 was aimed at the start of the buffer, so this also shows that
    // reading at the end leaves the buffer alone.
    EXPECT_EQ(got, (Bytes{1, 2, 3, 4, 5, 0, 0, 0}));
}

TEST(KindOf, FilesFoldersAndMissingNames) {
    TempDir dir;
    WriteBytes(dir.Path("file"), {1});
    EXPECT_EQ(KindOf(dir.Path("file")), PathKind::RegularFile);
    EXPECT_EQ(KindOf(dir.Path("missing")), PathKind::Missing);
    EXPECT_EQ(KindOf(dir.Root()), PathKind::Folder);
    // An empty name counts as missing and not as the current folder.
    EXPECT_EQ(KindOf(""), PathKind::Missing);
}

TEST(SafeReplace, NewNameGetsExactlyTheBytes) {
    TempDir dir;
    // Every byte value once, so that any translation on the way to the disk, such as of line ends,
    // would show.
    Bytes all(256);
    for (int i = 0; i < 256; ++i)
        all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    const SaveResult result = Save(dir.Path("new"), all);
    EXPECT_EQ(result.outcome, SaveOutcome::Saved);
    EXPECT_EQ(ReadBytes(dir.Path("new")), all);
    // The listing also proves that no temporary file stays behind next to the new one.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"new"});
}

TEST(SafeReplace, ExistingLongerFileIsReplacedWhole) {
    TempDir dir;
    WriteBytes(dir.Path("old"), Pattern(100000));
    // Three bytes over 100000 would leave a long tail if the old file were overwritten in place.
    // CR, LF and 0x1A are the bytes that Windows text mode treats specially.
    EXPECT_EQ(Save(dir.Path("old"), {0x0D, 0x0A, 0x1A}).outcome, SaveOutcome::Saved);
    EXPECT_EQ(ReadBytes(dir.Path("old")), (Bytes{0x0D, 0x0A, 0x1A}));
    // Saving no bytes must leave an empty file. The listing below shows that the name is still
    // there and was not simply removed.
    EXPECT_EQ(Save(dir.Path("old"), {}).outcome, SaveOutcome::Saved);
    EXPECT_TRUE(ReadBytes(dir.Path("old")).empty());
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"old"});
}

TEST(SafeReplace, LongestValidNameCanBeReplaced) {
    TempDir dir;
    // 255 is the usual limit for one name, so a temporary name made by lengthening the
    // destination's would be too long to create. The first save creates the file and the second
    // replaces it.
    const std::string path = dir.Path(std::string(255, 'n'));
    EXPECT_EQ(Save(path, {1}).outcome, SaveOutcome::Saved);
    EXPECT_EQ(Save(path, {2, 3}).outcome, SaveOutcome::Saved);
    EXPECT_EQ(ReadBytes(path), (Bytes{2, 3}));
    EXPECT_EQ(dir.Entries().size(), 1u);
}

TEST(SafeReplace, UncreatableDestinationsChangeNothing) {
    TempDir dir;
    WriteBytes(dir.Path("plain"), {1});
    // In turn: a folder that doesn't exist, a folder itself, a file name with a trailing slash, a
    // file used as a folder, and no name at all.
    for (const std::string& path : {dir.Path("missing/f"), dir.Root(), dir.Path("plain") + "/",
                                    dir.Path("plain/below"), std::string()}) {
        const SaveResult result = Save(path, {7, 7});
        EXPECT_EQ(result.outcome, SaveOutcome::CannotCreate) << path;
        EXPECT_NE(result.error.code, 0) << path;
    }
    // Neither the absent folder nor a temporary file may have been created by any of the refused
    // saves.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"plain"});
    EXPECT_EQ(ReadBytes(dir.Path("plain")), Bytes{1});
}

// A writer that fails part way, as on a full disk: the old content stays
// and the temporary file goes.
TEST(SafeReplace, FailedWriteKeepsTheOldFileAndLeavesNothingElse) {
    TempDir dir;
    WriteBytes(dir.Path("keep"), Pattern(3000));
    const Bytes half = Pattern(5000);
    // Really writes 5000 bytes before reporting failure, so there is a partly filled file to clean
    // up.
    const auto failingHalfWay = [&](const File& file, WriteTarget) {
        WriteAll(file, half.data(), half.size());
        return false;
    };
    EXPECT_EQ(SafeReplace(dir.Path("keep"), failingHalfWay).outcome, SaveOutcome::WriteFailed);
    // With no old file to keep, the failed save must not leave the new name behind either. The
    // listing below covers both saves.
    EXPECT_EQ(SafeReplace(dir.Path("new"), failingHalfWay).outcome, SaveOutcome::WriteFailed);
    EXPECT_EQ(ReadBytes(dir.Path("keep")), Pattern(3000));
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"keep"});
}

// What another program does to a destination between the plan that found
// it and the save, in a folder "out" of the test's own.
struct ChangeRow {
    // Becomes part of the test's name, so it must be unique and made only of letters, digits and
    // underscores.
    const char* name;
    bool existedWhenFound; // out/dest held "ours" when it was found
    // A plain function pointer is enough as long as the lambdas in the table capture nothing.
    void (*change)(const TempDir& dir);
    std::vector<std::string> filesLeft; // the files left after the refused save
};

// GoogleTest finds this by argument-dependent lookup when it prints a row, so it must stay in the
// namespace of ChangeRow. Without it the row would be shown as raw bytes.
void PrintTo(const ChangeRow& row, std::ostream* out) {
    *out << row.name;
}

void WriteTheirs(const TempDir& dir, const std::string& name) {
    WriteBytes(dir.Path(name), {'t', 'h', 'e', 'i', 'r', 's'});
}

// clang-format off
const ChangeRow kChangeRows[] = {
    {"NewNameTakenMeanwhile", false,
     [](const TempDir& dir) { WriteTheirs(dir, "out/dest"); }, {"out/dest"}},
    {"FileReplacedMeanwhile", true,
     [](const TempDir& dir) {
         // Written elsewhere and renamed over the destination, so that out/dest becomes a
         // different file instead of the same file with new bytes.
         WriteTheirs(dir, "theirs");
         std::filesystem::rename(test::FromUtf8(dir.Path("theirs")), test::FromUtf8(dir.Path("out/dest")));
     }, {"out/dest"}},
    {"FileRemovedMeanwhile", true,
     [](const TempDir& dir) { std::filesystem::remove(test::FromUtf8(dir.Path("out/dest"))); }, {}},
    {"FolderReplacedMeanwhile", false,
     [](const TempDir& dir) {
         // The path reads the same afterwards but leads to another folder. As dest never existed,
         // the folder is the only thing that can give the change away.
         std::filesystem::rename(test::FromUtf8(dir.Path("out")), test::FromUtf8(dir.Path("moved")));
         std::filesystem::create_directory(test::FromUtf8(dir.Path("out")));
     }, {}},
};
// clang-format on

class SaveOfAChangedDestination : public testing::TestWithParam<ChangeRow> {};

// The save walks once more and refuses, writing nothing, when that walk
// finds another entry, no entry, or another folder for a new name.
TEST_P(SaveOfAChangedDestination, IsRefusedAndWritesNothing) {
    const ChangeRow& row = GetParam();
    TempDir dir;
    std::filesystem::create_directory(test::FromUtf8(dir.Path("out")));
    if (row.existedWhenFound)
        WriteBytes(dir.Path("out/dest"), {'o', 'u', 'r', 's'});
    // The order is the point: find, change, then save with what was found. Passing the Destination
    // rather than the path is what lets the save compare the two states.
    const Destination found = FindDestination(dir.Path("out/dest"));
    ASSERT_FALSE(found.Refused());
    row.change(dir);
    bool written = false;
    // Reports success if it is ever called, so a refusal can't be mistaken for a failed write.
    const SaveResult result = SafeReplace(found, [&](const File&, WriteTarget) {
        written = true;
        return true;
    });
    EXPECT_EQ(result.outcome, SaveOutcome::CannotCreate);
    EXPECT_TRUE(result.changedSinceFound);
    EXPECT_FALSE(written);
    std::vector<std::string> files; // under the test's folder, the moved one too
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(test::FromUtf8(dir.Root())))
        if (!entry.is_directory())
            files.push_back(test::Utf8(
                entry.path().lexically_relative(test::FromUtf8(dir.Root())).generic_u8string()));
    // The walk has no fixed order, so this comparison holds only while a row expects at most one
    // file. Generic paths use "/" on both systems, matching the table.
    EXPECT_EQ(files, row.filesLeft) << "a stray file, or what the other program left gone";
    if (!row.filesLeft.empty()) {
        EXPECT_EQ(ReadBytes(dir.Path("out/dest")), (Bytes{'t', 'h', 'e', 'i', 'r', 's'}));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, SaveOfAChangedDestination, testing::ValuesIn(kChangeRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Pages, ZeroFilledWritableAndHandedBack) {
    // Asking for 0 bytes yields a null pointer.
    EXPECT_EQ(AllocatePages(0).data, nullptr);
    // Less than a page, a size that is no multiple of a page, and 3 MiB. Whole pages may be
    // reserved, hence the check for at least the size.
    for (const std::size_t size : {std::size_t{1}, std::size_t{5000}, std::size_t{3} << 20}) {
        const Pages pages = AllocatePages(size);
        ASSERT_NE(pages.data, nullptr) << size;
        EXPECT_GE(pages.reserved, size);
        EXPECT_EQ(pages.data[0], 0);
        EXPECT_EQ(pages.data[size - 1], 0);
        // Touches every requested byte, which would fault if the memory were read-only or too
        // short. It has to follow the checks for zero.
        std::memset(pages.data, 0xAB, size);
        ReleasePages(pages);
    }
}

// Address space is reserved and handed back at once: the same room can be
// had again, and more than the machine could ever map cannot.
TEST(HasAddressSpace, SomeButNotUnlimited) {
    constexpr std::size_t k48MiB = std::size_t{48} << 20;
    EXPECT_TRUE(HasAddressSpace(k48MiB));
    EXPECT_TRUE(HasAddressSpace(k48MiB));
    // 2^62 bytes is more than 64-bit processors can address, and the shift itself needs a 64-bit
    // size_t.
    EXPECT_FALSE(HasAddressSpace(std::size_t{1} << 62));
}

} // namespace
} // namespace bytecarve::platform
