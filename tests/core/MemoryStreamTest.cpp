/*
 * Exercises TMemoryStream: loading a whole file, taking a block out of another stream, and reading
 * from a position. The load tests use real files in a temporary directory, compare the content
 * with what Pattern gave, and often fill the stream first, because a failed load must leave it
 * empty and not with its former bytes. The block tests start from a source of 256 bytes and cover
 * both ways a block comes about: a view of the source's memory when the target is empty, a copy
 * when it already has content. Failing system calls are brought about by InjectedFaults, which has
 * to be set up after the files are written.
 */
#include "MemoryStream.h"
#include "Exceptions.h"
#include "FaultInjection.h"
#include "TempDir.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bytecarve {
namespace {

using test::Pattern;
using test::TempDir;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// How many pages of [from, from + length) are resident. Pages handed back
// to the kernel (or no longer mapped at all) count as not resident.
std::size_t ResidentPages(const std::uint8_t* from, std::size_t length) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Rounded up so that a partly covered page counts: with pages of 4096 bytes, 4097 bytes need
    // two flags. mincore writes one byte for each page and would run past a shorter vector.
    std::vector<unsigned char> flags((length + page - 1) / page);
    // The start must lie on a page boundary, as mincore refuses any other address, and a refusal
    // is counted as 0 here.
    if (mincore(const_cast<std::uint8_t*>(from), length, flags.data()) != 0)
        return 0;
    std::size_t resident = 0;
    // Only the lowest bit of a flag tells whether the page is resident; the other bits carry no
    // promised meaning.
    for (const unsigned char flag : flags)
        resident += flag & 1;
    return resident;
}

// GoogleTest builds a new fixture for each test, so tests share neither the directory object nor
// the stream.
class LoadFromFile : public testing::Test {
protected:
    TempDir dir;
    TMemoryStream stream;

    // Fills the stream with other content first, so a failed load must
    // visibly empty it.
    void Preload() {
        const std::string other = dir.Path("other");
        test::WriteBytes(other, Pattern(1000));
        stream.LoadFromFile(other);
        // Inside a helper, a failed ASSERT returns from the helper only; the calling test goes on,
        // marked as failed.
        ASSERT_EQ(stream.Size(), 1000);
    }
};

TEST_F(LoadFromFile, CopiesTheFileExactly) {
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{255}, std::size_t{4097},
                             std::size_t{3} << 20}) {
        const std::string path = dir.Path(std::to_string(size) + ".bin");
        const auto bytes = Pattern(size);
        test::WriteBytes(path, bytes);
        // Moved away from 0 so that the check below shows the load itself resetting the position.
        stream.SetPosition(17);
        stream.LoadFromFile(path);
        ASSERT_EQ(stream.Size(), static_cast<std::int64_t>(size));
        EXPECT_EQ(stream.Position(), 0);
        // An empty stream may have no memory, and memcmp must not be given a null pointer even for
        // zero bytes.
        if (size > 0) {
            EXPECT_EQ(std::memcmp(stream.Memory(), bytes.data(), size), 0) << size;
        }
    }
}

// Large buffers are filled by several cores at once: every piece must land
// at its own offset.
TEST_F(LoadFromFile, LargeFileAndLargeBlockAreExactCopies) {
    // The odd 12345 bytes keep the size from being a multiple of a page, so the work cannot divide
    // into equal whole pages.
    const std::size_t size = (std::size_t{80} << 20) + 12345;
    const auto bytes = Pattern(size);
    test::WriteBytes(dir.Path("large"), bytes);
    stream.LoadFromFile(dir.Path("large"));
    ASSERT_EQ(stream.Size(), static_cast<std::int64_t>(size));
    EXPECT_EQ(std::memcmp(stream.Memory(), bytes.data(), size), 0);
    TMemoryStream block;
    // The block begins at 777 and ends at 777 + size - 1000, which is 223 bytes before the end, so
    // neither edge lies on a page boundary of the file.
    const std::int64_t start = 777, count = static_cast<std::int64_t>(size) - 1000;
    stream.SetPosition(start);
    block.CopyFrom(stream, count);
    ASSERT_EQ(block.Size(), count);
    EXPECT_EQ(std::memcmp(block.Memory(), bytes.data() + start, static_cast<std::size_t>(count)),
              0);
    EXPECT_EQ(stream.Position(), start + count);
}

// 256 MiB + 1 splits into 2 or 4 shares that are whole huge pages with one
// byte left over: that last byte must be read and copied too.
TEST_F(LoadFromFile, ByteAfterWholeHugePageSharesIsReadAndCopied) {
    const std::int64_t size = (std::int64_t{256} << 20) + 1;
    const std::string path = dir.Path("tail");
    test::MakeSparseFile(path, static_cast<std::uint64_t>(size - 1));
    // The temporary ofstream is closed at the end of this statement, so the byte is in the file
    // before the load. It lands at offset size - 1; the rest of the file is a hole that reads as
    // zeros, which could not be told from untouched memory.
    std::ofstream(path, std::ios::binary | std::ios::app).put('\x5A');
    stream.LoadFromFile(path);
    ASSERT_EQ(stream.Size(), size);
    EXPECT_EQ(stream.Memory()[size - 1], 0x5A);
    TMemoryStream block;
    block.CopyFrom(stream, size);
    EXPECT_EQ(block.Memory()[size - 1], 0x5A);
}

TEST_F(LoadFromFile, ShorterFileLeavesNothingOfTheLongerOne) {
    Preload();
    const std::string path = dir.Path("short");
    test::WriteBytes(path, {1, 2, 3});
    stream.LoadFromFile(path);
    ASSERT_EQ(stream.Size(), 3);
    EXPECT_EQ(stream.Memory()[2], 3);
}

// A buffer large enough for the next file is filled again instead of being
// swapped for fresh memory, and what the smaller file does not need is
// handed back, beyond the last huge page the file touches.
TEST_F(LoadFromFile, NoLargerFileFillsTheSameMemoryAndHandsBackTheRest) {
    struct Case {
        const char* name;
        // From keptUpTo on, no page may stay resident. With huge pages of 2 MiB, a second file of
        // 3 MiB + 1 reaches into the second one, so 4 MiB stay. With pages of 4096 bytes, 5000
        // bytes touch two, so 8192 stay.
        std::size_t first, second, keptUpTo;
    };
    const Case cases[] = {
        {"huge pages", 8 * kMiB + 5, 3 * kMiB + 1, 4 * kMiB},
        {"small pages", kMiB, 5000, 8192},
        {"same size", 4 * kMiB, 4 * kMiB, 4 * kMiB},
    };
    for (const Case& c : cases) {
        // A new stream for each case, so that its first file alone decides how large the buffer
        // is.
        TMemoryStream loaded;
        test::WriteBytes(dir.Path("first"), Pattern(c.first));
        loaded.LoadFromFile(dir.Path("first"));
        const std::uint8_t* memory = loaded.Memory();
        // The second file begins three bytes into the pattern, so it does not simply repeat the
        // start of the first one, and bytes left from the first load can be noticed.
        const auto bytes = Pattern(c.second + 3);
        test::WriteBytes(dir.Path("second"), {bytes.begin() + 3, bytes.end()});
        loaded.LoadFromFile(dir.Path("second"));
        ASSERT_EQ(loaded.Size(), static_cast<std::int64_t>(c.second)) << c.name;
        EXPECT_EQ(loaded.Memory(), memory) << c.name;
        EXPECT_EQ(std::memcmp(loaded.Memory(), bytes.data() + 3, c.second), 0) << c.name;
        // For equal sizes there is no tail to look at, and the subtraction is unsigned, so it must
        // not be done the wrong way round.
        if (c.first > c.keptUpTo) {
            EXPECT_EQ(ResidentPages(memory + c.keptUpTo, c.first - c.keptUpTo), 0u) << c.name;
        }
    }
}

// The opposite of the test above: the buffer has served 1000 bytes and must now make room for 5
// MiB + 7.
TEST_F(LoadFromFile, LargerFileAfterASmallerOneIsExact) {
    Preload();
    const auto bytes = Pattern(5 * kMiB + 7);
    test::WriteBytes(dir.Path("larger"), bytes);
    stream.LoadFromFile(dir.Path("larger"));
    ASSERT_EQ(stream.Size(), static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(std::memcmp(stream.Memory(), bytes.data(), bytes.size()), 0);
}

TEST_F(LoadFromFile, SparseFileOfElevenMillionBytes) {
    const std::string path = dir.Path("sparse");
    test::MakeSparseFile(path, 11259375);
    stream.LoadFromFile(path);
    EXPECT_EQ(stream.Size(), 11259375);
    EXPECT_EQ(stream.Memory()[11259374], 0);
}

TEST_F(LoadFromFile, TwoGibibytesIsOneByteTooManyAndEmptiesTheBuffer) {
    Preload();
    const std::string path = dir.Path("huge");
    // 2^31 is one more than 2147483647, the size that LargestLoadableFile still loads. The refusal
    // is worded as a lack of memory, whatever the machine has.
    test::MakeSparseFile(path, std::uint64_t{1} << 31);
    try {
        stream.LoadFromFile(path);
        FAIL() << "loaded 2^31 bytes";
    } catch (const EStreamError& e) {
        EXPECT_EQ(e.Message, "Out of memory while expanding memory stream");
    }
    EXPECT_EQ(stream.Size(), 0);
}

TEST_F(LoadFromFile, LargestLoadableFile) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "2 GiB under AddressSanitizer is too slow to be useful";
#endif
    const std::string path = dir.Path("largest");
    test::MakeSparseFile(path, (std::uint64_t{1} << 31) - 1);
    stream.LoadFromFile(path);
    EXPECT_EQ(stream.Size(), 2147483647);
    EXPECT_EQ(stream.Memory()[2147483646], 0);
    // Clear gives the memory up altogether: afterwards the pointer is null, where a reload with a
    // smaller file would have kept it.
    stream.Clear();
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_EQ(stream.Memory(), nullptr);
}

TEST_F(LoadFromFile, MemoryThatCannotBeHadIsOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limit allows";
#endif
    const std::string path = dir.Path("big");
    test::MakeSparseFile(path, std::uint64_t{1} << 30);
    rlimit saved;
    getrlimit(RLIMIT_AS, &saved);
    rlimit tight = saved;
    // 512 MiB of address space cannot hold a file of 1 GiB. Only the soft limit is lowered,
    // because a process without privileges could not raise the hard one again.
    tight.rlim_cur = std::uint64_t{512} << 20;
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    // An EXPECT, so that a failure still reaches the next line. The limit applies to the whole
    // process and would otherwise hit the tests that follow.
    EXPECT_THROW(stream.LoadFromFile(path), EStreamError);
    setrlimit(RLIMIT_AS, &saved);
    EXPECT_EQ(stream.Size(), 0);
}

TEST_F(LoadFromFile, UnopenablePathsNameThePath) {
    Preload();
    const std::string plain = dir.Path("plain");
    test::WriteBytes(plain, {1});
    // A name that does not exist, a directory, and a path that leads through a plain file. Linux
    // lets a directory be opened for reading, so its refusal needs more than a failed open.
    for (const std::string& path : {dir.Path("missing"), dir.Root(), plain + "/below"}) {
        try {
            stream.LoadFromFile(path);
            FAIL() << "opened " << path;
        } catch (const EFOpenError& e) {
            EXPECT_EQ(e.Message, "Cannot open file " + path);
        }
        EXPECT_EQ(stream.Size(), 0);
    }
}

TEST_F(LoadFromFile, FifoWithoutWriterDoesNotBlock) {
    const std::string fifo = dir.Path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Preload();
    // Opening a FIFO for reading normally waits for a writer, which would hang the test run here.
    // The load must return at once, without an exception, and take the FIFO for an empty file.
    stream.LoadFromFile(fifo);
    EXPECT_EQ(stream.Size(), 0);
}

TEST_F(LoadFromFile, FileShorterThanItsSizeIsAReadErrorAndEmptiesTheBuffer) {
    // sysfs reports 4096 bytes for attribute files that hold far fewer.
    const std::string path = "/sys/kernel/mm/transparent_hugepage/enabled";
    struct stat st;
    // The case needs a file whose reported size exceeds its content; where the file is absent or
    // reports another size, there is nothing to test.
    if (stat(path.c_str(), &st) != 0 || st.st_size != 4096)
        GTEST_SKIP() << "no sysfs attribute file here";
    Preload();
    EXPECT_THROW(stream.LoadFromFile(path), EReadError);
    EXPECT_EQ(stream.Size(), 0);
}

// Injected faults, one call at a time: each ends the load with its own
// message, leaves the buffer empty and the source file as it was.
struct LoadFaultRow {
    const char* name;
    test::Call call;
    // The errno value with which the chosen call fails.
    int error;
    const char* message;
};

// GoogleTest finds this by the type of its argument; without it, a failing row would be shown as
// raw bytes.
void PrintTo(const LoadFaultRow& row, std::ostream* out) {
    *out << row.name;
}

// Takes dir, stream and Preload from LoadFromFile and adds only the parameter. TestWithParam would
// bring in testing::Test a second time.
class LoadFault : public LoadFromFile, public testing::WithParamInterface<LoadFaultRow> {};

TEST_P(LoadFault, FailsWithItsMessageAndEmptiesTheBuffer) {
    const LoadFaultRow& row = GetParam();
    const std::string path = dir.Path("source");
    test::WriteBytes(path, Pattern(5000));
    Preload();
    // Keeps this value when nothing is thrown, so a load that wrongly succeeds shows up in the
    // comparison below.
    std::string message = "loaded";
    {
        // Set up only after the source is written and the stream filled, or those steps could use
        // up the fault. The scope ends before ReadBytes, which needs working calls.
        test::InjectedFaults faults({{row.call, row.error}});
        try {
            stream.LoadFromFile(path);
        } catch (const Exception& e) {
            message = e.Message;
        }
        // A row whose call the load does not make would otherwise prove nothing.
        EXPECT_TRUE(faults.AllReached());
    }
    // The path belongs to the message only when open or fstat fails; the read errors stand without
    // it.
    EXPECT_EQ(message,
              std::string(row.message) +
                  (row.call == test::Call::Open || row.call == test::Call::Fstat ? path : ""));
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_EQ(test::ReadBytes(path), Pattern(5000));
}

const LoadFaultRow kLoadFaultRows[] = {
    {"OpenEIO", test::Call::Open, EIO, "Cannot open file "},
    {"OpenEACCES", test::Call::Open, EACCES, "Cannot open file "},
    {"FstatEIO", test::Call::Fstat, EIO, "Cannot open file "},
    // The size query is part of reading the file, not a range to refuse.
    {"SizeQueryEIO", test::Call::Lseek, EIO, "Stream read error"},
    {"SizeQueryEOVERFLOW", test::Call::Lseek, EOVERFLOW, "Stream read error"},
    {"ReadEIO", test::Call::Pread, EIO, "Stream read error"},
};

INSTANTIATE_TEST_SUITE_P(Rows, LoadFault, testing::ValuesIn(kLoadFaultRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoadFromFile, InterruptedReadIsResumed) {
    const std::string path = dir.Path("source");
    test::WriteBytes(path, Pattern(5000));
    // EINTR means that a signal broke off the call before it read anything, so the read has to be
    // made again and not reported.
    test::InjectedFaults faults({{test::Call::Pread, EINTR}});
    stream.LoadFromFile(path);
    EXPECT_EQ(stream.Size(), 5000);
    EXPECT_EQ(std::memcmp(stream.Memory(), Pattern(5000).data(), 5000), 0);
}

class CopyFrom : public testing::Test {
protected:
    void SetUp() override {
        // The directory object ends with SetUp, so the source has to live on what it holds in
        // memory.
        TempDir dir;
        test::WriteBytes(dir.Path("src"), Pattern(256));
        source.LoadFromFile(dir.Path("src"));
    }
    TMemoryStream source;
    TMemoryStream block;
};

TEST_F(CopyFrom, CopiesExactlyTheBlockAndMovesThePosition) {
    const auto bytes = Pattern(256);
    const std::pair<std::int64_t, std::int64_t> cases[] = {{0, 256}, {255, 1}, {16, 16}, {0, 1}};
    for (const auto& [start, count] : cases) {
        // A new target for each case, because CopyFrom adds to what a stream already holds.
        TMemoryStream out;
        source.SetPosition(start);
        out.CopyFrom(source, count);
        ASSERT_EQ(out.Size(), count);
        EXPECT_EQ(std::memcmp(out.Memory(), bytes.data() + start, static_cast<std::size_t>(count)),
                  0);
        EXPECT_EQ(source.Position(), start + count);
    }
}

// The window's block: a view of the source's bytes, not a second copy.
TEST_F(CopyFrom, IntoAnEmptyStreamIsAViewOfTheSourcesBytes) {
    source.SetPosition(40);
    block.CopyFrom(source, 100);
    ASSERT_EQ(block.Size(), 100);
    EXPECT_EQ(block.Memory(), source.Memory() + 40);
    // Taking a block leaves the target's position at its end, unlike LoadFromFile, which sets it
    // to 0.
    EXPECT_EQ(block.Position(), 100);
    EXPECT_EQ(source.Position(), 140);
    const auto bytes = Pattern(256);
    EXPECT_EQ(std::memcmp(block.Memory(), bytes.data() + 40, 100), 0);
    EXPECT_EQ(std::memcmp(source.Memory(), bytes.data(), 256), 0);
}

// The source's next load must not write into bytes a block still shows,
// and clearing the source must not pull them from under it.
TEST_F(CopyFrom, ViewKeepsItsBytesWhateverTheSourceDoesNext) {
    source.SetPosition(16);
    block.CopyFrom(source, 200);
    const std::uint8_t* shown = block.Memory();
    TempDir dir;
    test::WriteBytes(dir.Path("other"), std::vector<std::uint8_t>(256, 0xEE));
    source.LoadFromFile(dir.Path("other"));
    // The block began at offset 16, so shown - 16 is where the source's old bytes start. A file of
    // the same size would normally fill that memory again; it must not while a block still looks
    // at it.
    EXPECT_NE(source.Memory(), shown - 16);
    EXPECT_EQ(source.Memory()[16], 0xEE);
    source.Clear();
    ASSERT_EQ(block.Memory(), shown);
    const auto bytes = Pattern(256);
    EXPECT_EQ(std::memcmp(block.Memory(), bytes.data() + 16, 200), 0);
}

TEST_F(CopyFrom, OntoContentCopiesAfterItAndLeavesTheSourceAlone) {
    // The first block is a view of the source's bytes 0 to 9. Writing the next six straight behind
    // it would overwrite the source's bytes 10 to 15, so the block needs memory of its own by
    // then; the last check looks for that.
    source.SetPosition(0);
    block.CopyFrom(source, 10);
    source.SetPosition(250);
    block.CopyFrom(source, 6);
    ASSERT_EQ(block.Size(), 16);
    EXPECT_EQ(block.Position(), 16);
    const auto bytes = Pattern(256);
    EXPECT_EQ(std::memcmp(block.Memory(), bytes.data(), 10), 0);
    EXPECT_EQ(std::memcmp(block.Memory() + 10, bytes.data() + 250, 6), 0);
    EXPECT_EQ(std::memcmp(source.Memory(), bytes.data(), 256), 0);
}

TEST_F(CopyFrom, ZeroCountIsAnEmptyBlockWherever) {
    // A count of 0 is accepted before the position matters: even -1 does not throw, though a
    // single byte from there does in the next test.
    for (std::int64_t start : {0LL, 100LL, 256LL, -1LL, -2147483648LL}) {
        TMemoryStream out;
        source.SetPosition(start);
        out.CopyFrom(source, 0);
        EXPECT_EQ(out.Size(), 0) << start;
    }
}

TEST_F(CopyFrom, NeverReadsOutsideTheSource) {
    // The pair {255, 2} has one byte to give, yet the block stays empty: CopyFrom takes all or
    // nothing, where Read delivers what there is.
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {-1, 1}, {-2147483648LL, 1}, {0, -1}, {0, -2147483648LL}, {255, 2}, {256, 1}, {0, 257}};
    for (const auto& [start, count] : cases) {
        TMemoryStream out;
        source.SetPosition(start);
        try {
            out.CopyFrom(source, count);
            FAIL() << "copied " << count << " from " << start;
        } catch (const EReadError& e) {
            EXPECT_EQ(e.Message, "Stream read error");
        }
        EXPECT_EQ(out.Size(), 0);
    }
}

TEST_F(CopyFrom, EmptySourceGivesReadErrorForAnyByte) {
    TMemoryStream empty;
    empty.SetPosition(0);
    EXPECT_THROW(block.CopyFrom(empty, 1), EReadError);
    EXPECT_THROW(block.CopyFrom(empty, -1), EReadError);
    block.CopyFrom(empty, 0);
    EXPECT_EQ(block.Size(), 0);
}

TEST(MemoryStreamRead, StopsAtTheEndAndReadsNothingFromANegativePosition) {
    TempDir dir;
    test::WriteBytes(dir.Path("f"), {1, 2, 3, 4});
    TMemoryStream s;
    s.LoadFromFile(dir.Path("f"));
    std::uint8_t out[8] = {};
    s.SetPosition(2);
    // From position 2 of 4 only two bytes remain, so the count of 8 is cut to 2 without an
    // exception.
    EXPECT_EQ(s.Read(out, 8), 2);
    EXPECT_EQ(out[0], 3);
    s.SetPosition(-1);
    EXPECT_EQ(s.Read(out, 1), 0);
    s.SetPosition(0);
    EXPECT_EQ(s.Read(out, -5), 0);
    // SetPosition takes a place beyond the end. The remaining length is then 4 - 9 = -5, which
    // must count as nothing to read.
    s.SetPosition(9);
    EXPECT_EQ(s.Read(out, 1), 0);
}

} // namespace
} // namespace bytecarve
