#include "BlockCopy.h"
#include "FaultInjection.h"
#include "TempDir.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <optional>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace bytecarve {
namespace {

using test::Pattern;
using test::Slice;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;
using Bytes = std::vector<std::uint8_t>;
using Stop = CopyResult::Stop;
constexpr auto kShared = platform::WriteTarget::Shared;
constexpr auto kNewPrivateFile = platform::WriteTarget::NewPrivateFile;

// A descriptor closed at the end of the test.
struct Fd {
    explicit Fd(int fd) : fd(fd) {}
    ~Fd() {
        if (fd >= 0)
            close(fd);
    }
    int fd;
};

// The test's descriptors as the copier takes them.
platform::File F(int fd) {
    return platform::File::Borrow(fd);
}

// Blocks that span several buffer pieces, not lined up with them.
constexpr std::size_t kSourceSize = 3 * kCopyBufferSize + 777;
constexpr std::size_t kStart = kCopyBufferSize / 2 + 3;
constexpr std::size_t kSize = 2 * kCopyBufferSize + 100;

// Writes all of bytes to a descriptor (the far end of a pipe).
void WriteBytesTo(int fd, const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

class BlockCopierTest : public testing::Test {
protected:
    void SetUp() override { WriteBytes(dir.Path("src"), source); }
    TempDir dir;
    Bytes source = Pattern(kSourceSize);
};

// In the kernel into a regular file, and through the buffer where the
// kernel refuses (an appending descriptor): the same bytes, after what the
// destination already held.
TEST_F(BlockCopierTest, CopiesABlockAtAnOffsetAfterTheDestinationsContent) {
    for (const int appending : {0, O_APPEND}) {
        SCOPED_TRACE(appending ? "appending" : "plain");
        WriteBytes(dir.Path("out"), {1, 2});
        const Fd in(open(dir.Path("src").c_str(), O_RDONLY));
        const Fd out(open(dir.Path("out").c_str(), O_WRONLY | appending));
        ASSERT_EQ(lseek(out.fd, 2, SEEK_SET), 2);
        std::vector<std::uint64_t> reported;
        BlockCopier copier([&](std::uint64_t done) { reported.push_back(done); });
        const CopyResult result = copier.CopyAt(F(in.fd), kStart, kSize, F(out.fd), kShared);
        EXPECT_EQ(result.stop, Stop::Done);
        EXPECT_EQ(result.done, kSize);
        Bytes expected = {1, 2};
        const Bytes block = Slice(source, kStart, kSize);
        expected.insert(expected.end(), block.begin(), block.end());
        EXPECT_EQ(ReadBytes(dir.Path("out")), expected);
        ASSERT_FALSE(reported.empty());
        EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
        EXPECT_EQ(reported.back(), kSize);
    }
}

TEST_F(BlockCopierTest, ASourceShorterThanTheBlockEndsTheCopyWhereItEnds) {
    const Fd in(open(dir.Path("src").c_str(), O_RDONLY));
    const Fd out(open(dir.Path("out").c_str(), O_WRONLY | O_CREAT, 0600));
    BlockCopier copier;
    const CopyResult result = copier.CopyAt(F(in.fd), kStart, kSourceSize, F(out.fd), kShared);
    EXPECT_EQ(result.stop, Stop::InputEnded);
    EXPECT_EQ(result.done, kSourceSize - kStart);
    EXPECT_EQ(ReadBytes(dir.Path("out")), Slice(source, kStart, kSourceSize - kStart));
}

TEST_F(BlockCopierTest, FailuresCarryTheSystemsReason) {
    WriteBytes(dir.Path("out"), {});
    const Fd in(open(dir.Path("src").c_str(), O_RDONLY));
    const Fd readOnly(open(dir.Path("out").c_str(), O_RDONLY));
    BlockCopier copier;
    const CopyResult writing = copier.CopyAt(F(in.fd), 0, 10, F(readOnly.fd), kShared);
    EXPECT_EQ(writing.stop, Stop::WriteFailed);
    EXPECT_EQ(writing.error, EBADF);
    const Fd folder(open(dir.Root().c_str(), O_RDONLY | O_DIRECTORY));
    const CopyResult reading = copier.CopyNext(F(folder.fd), 10, F(readOnly.fd));
    EXPECT_EQ(reading.stop, Stop::ReadFailed);
    EXPECT_EQ(reading.error, EISDIR);
}

// A stream is read in order: skip to the block, copy it; one that ends
// early says how far it got.
TEST_F(BlockCopierTest, StreamsAreSkippedThenCopied) {
    const Fd in(open(dir.Path("src").c_str(), O_RDONLY));
    const Fd out(open(dir.Path("out").c_str(), O_WRONLY | O_CREAT, 0600));
    BlockCopier copier;
    EXPECT_EQ(copier.Skip(F(in.fd), kStart).stop, Stop::Done);
    EXPECT_EQ(copier.CopyNext(F(in.fd), kSize, F(out.fd)).stop, Stop::Done);
    EXPECT_EQ(ReadBytes(dir.Path("out")), Slice(source, kStart, kSize));
    const CopyResult beyond = copier.Skip(F(in.fd), kSourceSize);
    EXPECT_EQ(beyond.stop, Stop::InputEnded);
    EXPECT_EQ(beyond.done, kSourceSize - kStart - kSize);
}

// Injected faults on the copy's own calls: a failed read or write names the
// system's reason and how far the copy got, whether the reads run ahead on
// a thread of their own or not; a kernel copy the system refuses hands over
// to the buffer without losing or doubling a byte.
struct CopyFaultRow {
    const char* name;
    bool inOrder;        // CopyNext instead of CopyAt
    std::uint64_t start; // of the block, for CopyAt
    std::vector<test::Fault> faults;
    Stop stop;
    int error;
    std::uint64_t done;
};

void PrintTo(const CopyFaultRow& row, std::ostream* out) {
    *out << row.name;
}

class CopyFault : public BlockCopierTest, public testing::WithParamInterface<CopyFaultRow> {};

TEST_P(CopyFault, StopsOrHandsOverAsTheCallDecides) {
    const CopyFaultRow& row = GetParam();
    const Fd in(open(dir.Path("src").c_str(), O_RDONLY));
    const Fd out(open(dir.Path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    BlockCopier copier;
    CopyResult result;
    {
        test::InjectedFaults faults(row.faults);
        result = row.inOrder ? copier.CopyNext(F(in.fd), kSize, F(out.fd))
                             : copier.CopyAt(F(in.fd), row.start, kSize, F(out.fd), kShared);
        EXPECT_TRUE(faults.AllReached());
    }
    EXPECT_EQ(result.stop, row.stop);
    EXPECT_EQ(result.error, row.error);
    EXPECT_EQ(result.done, row.done);
    const std::size_t from = row.inOrder ? 0 : row.start;
    EXPECT_EQ(ReadBytes(dir.Path("out")), Slice(source, from, static_cast<std::size_t>(row.done)));
}

const test::Fault kKernelRefuses = {test::Call::CopyFileRange, EXDEV};

// The kernel copies only where the block's offset lies within its page as
// the destination's position does (kPageStart); elsewhere (kStart) the
// buffers do it all, read ahead of the writes in pieces of
// BlockCopier::kReadAheadPiece.
constexpr std::uint64_t kPageStart = 4096 * 3;

const CopyFaultRow kCopyFaultRows[] = {
    {"KernelCopyRefused", false, kPageStart, {kKernelRefuses}, Stop::Done, 0, kSize},
    {"ReadAtOffsetEIO",
     false,
     kPageStart,
     {kKernelRefuses, {test::Call::Pread, EIO, 2}},
     Stop::ReadFailed,
     EIO,
     BlockCopier::kReadAheadPiece},
    {"UnalignedReadAtOffsetEIO",
     false,
     kStart,
     {{test::Call::Pread, EIO, 2}},
     Stop::ReadFailed,
     EIO,
     BlockCopier::kReadAheadPiece},
    // Pieces of one write each: the fifth write is the fifth piece's.
    {"UnalignedWriteENOSPC",
     false,
     kStart,
     {{test::Call::Write, ENOSPC, 5}},
     Stop::WriteFailed,
     ENOSPC,
     4 * BlockCopier::kReadAheadPiece},
    {"ReadInOrderEIO",
     true,
     0,
     {{test::Call::Read, EIO, 2}},
     Stop::ReadFailed,
     EIO,
     kCopyBufferSize},
    {"ReadInOrderInterrupted", true, 0, {{test::Call::Read, EINTR}}, Stop::Done, 0, kSize},
};

INSTANTIATE_TEST_SUITE_P(Rows, CopyFault, testing::ValuesIn(kCopyFaultRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Whether the kernel is asked to copy, by where the block starts and the
// file system the source lies on (0: this machine's own): where the offsets
// lie alike within a page, or on a network file system (a copy on the
// server) wherever they lie. Elsewhere the buffer, read ahead, copies
// quicker. The bytes are the same either way.
struct KernelChoiceRow {
    const char* name;
    long fileSystem;
    std::uint64_t start;
    bool kernelAsked;
};

void PrintTo(const KernelChoiceRow& row, std::ostream* out) {
    *out << row.name;
}

class KernelChoice : public BlockCopierTest,
                     public testing::WithParamInterface<KernelChoiceRow> {};

TEST_P(KernelChoice, TheKernelCopiesWhereOffsetsLieAlikeOrOnAServer) {
    const KernelChoiceRow& row = GetParam();
    const Fd in(open(dir.Path("src").c_str(), O_RDONLY));
    const Fd out(open(dir.Path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    BlockCopier copier;
    test::InjectedFaults faults;
    if (row.fileSystem != 0)
        faults.ReportFileSystem(row.fileSystem);
    const CopyResult result = copier.CopyAt(F(in.fd), row.start, kSize, F(out.fd), kShared);
    EXPECT_EQ(result.stop, Stop::Done);
    EXPECT_EQ(faults.Calls(test::Call::CopyFileRange) > 0, row.kernelAsked);
    EXPECT_EQ(ReadBytes(dir.Path("out")), Slice(source, row.start, kSize));
}

const KernelChoiceRow kKernelChoiceRows[] = {
    {"AtAPage", 0, kPageStart, true},
    {"OffThePage", 0, kStart, false},
    {"XfsOffThePage", XFS_SUPER_MAGIC, kStart, false},
    {"NfsOffThePage", NFS_SUPER_MAGIC, kStart, true},
};

INSTANTIATE_TEST_SUITE_P(Rows, KernelChoice, testing::ValuesIn(kKernelChoiceRows),
                         [](const auto& info) { return std::string(info.param.name); });

// The reads run ahead of the writes by at most the copier's ring of
// buffers, and stop when a write fails: a full disk early in a large block
// does not read the rest of the source.
TEST_F(BlockCopierTest, ReadsAheadNoFurtherThanItsBuffersAndStopsWhenAWriteFails) {
    constexpr std::size_t kPiece = BlockCopier::kReadAheadPiece;
    constexpr std::size_t kPieces = 40;
    WriteBytes(dir.Path("large"), Pattern(kPieces * kPiece + 1));
    const Fd in(open(dir.Path("large").c_str(), O_RDONLY));
    const Fd out(open(dir.Path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    BlockCopier copier;
    // Pieces of one write each: the second write is the second piece's.
    test::InjectedFaults faults({{test::Call::Write, ENOSPC, 2}});
    const CopyResult result = copier.CopyAt(F(in.fd), 1, kPieces * kPiece, F(out.fd), kShared);
    EXPECT_EQ(result.stop, Stop::WriteFailed);
    EXPECT_EQ(result.error, ENOSPC);
    EXPECT_EQ(result.done, kPiece);
    // The first piece written, the second failing, and the ring full behind it.
    EXPECT_LE(faults.Calls(test::Call::Pread), static_cast<int>(1 + BlockCopier::kReadAheadPieces));
}

// Before each piece is written, the reads are let run as far ahead as the
// ring allows (a piece's buffer is refilled only once the piece is out):
// they get that far and no further, and every byte arrives as it was.
TEST_F(BlockCopierTest, ReadsRunAheadOnlyAsFarAsTheRingOfBuffers) {
    constexpr int kPieces = 12;
    constexpr int kRing = static_cast<int>(BlockCopier::kReadAheadPieces);
    constexpr std::size_t kPiece = BlockCopier::kReadAheadPiece;
    const Bytes large = Pattern(kPieces * kPiece + 1);
    WriteBytes(dir.Path("large"), large);
    const Fd in(open(dir.Path("large").c_str(), O_RDONLY));
    const Fd out(open(dir.Path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    std::vector<test::Fault> waits;
    std::vector<int> readsSeen(kPieces, -1);
    const test::InjectedFaults* faults = nullptr;
    for (int piece = 0; piece < kPieces; ++piece) {
        // Pieces of one write each.
        test::Fault wait{test::Call::Write, 0, piece + 1};
        wait.before = [&, piece] {
            const int allowed = std::min(piece + kRing, kPieces);
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (faults->Calls(test::Call::Pread) < allowed &&
                   std::chrono::steady_clock::now() < giveUp)
                std::this_thread::yield();
            readsSeen[piece] = faults->Calls(test::Call::Pread);
        };
        waits.push_back(wait);
    }
    test::InjectedFaults injected(waits);
    faults = &injected;
    BlockCopier copier;
    const CopyResult result = copier.CopyAt(F(in.fd), 1, kPieces * kPiece, F(out.fd), kShared);
    EXPECT_EQ(result.stop, Stop::Done);
    for (int piece = 0; piece < kPieces; ++piece)
        EXPECT_EQ(readsSeen[piece], std::min(piece + kRing, kPieces)) << "before piece " << piece;
    EXPECT_EQ(ReadBytes(dir.Path("out")), Slice(large, 1, kPieces * kPiece));
}

// A source that comes through a pipe (the CLI reading "-"): the gap before
// the block and the block itself are spliced inside the system; where the
// system refuses, the buffer does it with the same bytes; where a splice
// fails part-way, the buffer takes over at the same byte and a read or write
// that fails there too is reported with its reason and how far it got.
struct PipeFaultRow {
    const char* name;
    std::vector<test::Fault> faults;
    Stop stop;
    int error;
    bool splices;        // at least one splice moved bytes
    bool faultsOnTheGap; // the faults are in place for the skip too
};

void PrintTo(const PipeFaultRow& row, std::ostream* out) {
    *out << row.name;
}

class PipeCopy : public BlockCopierTest, public testing::WithParamInterface<PipeFaultRow> {};

TEST_P(PipeCopy, SplicesOrHandsOverToTheBuffer) {
    const PipeFaultRow& row = GetParam();
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const Fd readEnd(ends[0]);
    std::thread writer([&] {
        WriteBytesTo(ends[1], source);
        close(ends[1]);
    });
    const Fd out(open(dir.Path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    BlockCopier copier;
    CopyResult skipped, copied;
    int splices = 0;
    if (!row.faultsOnTheGap)
        skipped = copier.Skip(F(readEnd.fd), kStart);
    {
        test::InjectedFaults faults(row.faults);
        if (row.faultsOnTheGap)
            skipped = copier.Skip(F(readEnd.fd), kStart);
        copied = copier.CopyNext(F(readEnd.fd), kSize, F(out.fd));
        EXPECT_TRUE(faults.AllReached());
        splices = faults.Calls(test::Call::Splice);
    }
    Bytes rest(kSourceSize);
    while (read(readEnd.fd, rest.data(), rest.size()) > 0) {
    }
    writer.join();
    EXPECT_EQ(skipped.stop, Stop::Done);
    EXPECT_EQ(skipped.done, kStart);
    EXPECT_EQ(copied.stop, row.stop);
    EXPECT_EQ(copied.error, row.error);
    EXPECT_EQ(ReadBytes(dir.Path("out")),
              Slice(source, kStart, static_cast<std::size_t>(copied.done)));
    if (row.stop == Stop::Done)
        EXPECT_EQ(copied.done, kSize);
    else
        EXPECT_GT(copied.done, 0u);
    if (row.splices)
        EXPECT_GE(splices, 2);
    else
        EXPECT_EQ(splices, row.faultsOnTheGap ? 2 : 1); // one refused try per copy
}

const PipeFaultRow kPipeFaultRows[] = {
    {"Spliced", {}, Stop::Done, 0, true, true},
    {"SpliceRefused",
     {{test::Call::Splice, EINVAL, 1}, {test::Call::Splice, EINVAL, 2}},
     Stop::Done, 0, false, true},
    {"SpliceUnknownToTheKernel",
     {{test::Call::Splice, ENOSYS, 1}, {test::Call::Splice, ENOSYS, 2}},
     Stop::Done, 0, false, true},
    {"SpliceFailsThenBufferCompletes", {{test::Call::Splice, EIO, 2}}, Stop::Done, 0, true, false},
    {"SpliceAndReadFailPartWay",
     {{test::Call::Splice, EIO, 2}, {test::Call::Read, EIO}},
     Stop::ReadFailed, EIO, true, false},
    {"SpliceAndWriteFailPartWay",
     {{test::Call::Splice, ENOSPC, 2}, {test::Call::Write, ENOSPC}},
     Stop::WriteFailed, ENOSPC, true, false},
};

INSTANTIATE_TEST_SUITE_P(Rows, PipeCopy, testing::ValuesIn(kPipeFaultRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExamineSource, SizedOnlyWhereTheLengthIsTrue) {
    TempDir dir;
    WriteBytes(dir.Path("file"), Pattern(100));
    WriteBytes(dir.Path("empty"), {});
    const Fd file(open(dir.Path("file").c_str(), O_RDONLY));
    platform::Source source = platform::ExamineSource(F(file.fd));
    ASSERT_EQ(source.failure, platform::SourceFailure::None);
    EXPECT_TRUE(source.shape.sized);
    EXPECT_EQ(source.shape.base, 0u);
    EXPECT_EQ(source.shape.size, 100u);
    // An empty file is a file of 0 bytes, not a stream.
    const Fd empty(open(dir.Path("empty").c_str(), O_RDONLY));
    const platform::Source nothing = platform::ExamineSource(F(empty.fd));
    EXPECT_TRUE(nothing.shape.sized);
    EXPECT_EQ(nothing.shape.size, 0u);
    // Already read from: the source starts where the descriptor stands.
    ASSERT_EQ(lseek(file.fd, 30, SEEK_SET), 30);
    source = platform::ExamineSource(F(file.fd));
    EXPECT_EQ(source.shape.base, 30u);
    EXPECT_EQ(source.shape.size, 70u);
    EXPECT_EQ(lseek(file.fd, 0, SEEK_CUR), 30);

    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const Fd readEnd(pipeEnds[0]), writeEnd(pipeEnds[1]);
    for (const auto& [name, fd] :
         {std::pair<std::string, int>{"pipe", readEnd.fd},
          {"/proc", open("/proc/self/status", O_RDONLY)},
          {"/sys", open("/sys/kernel/mm/transparent_hugepage/enabled", O_RDONLY)},
          {"character device", open("/dev/zero", O_RDONLY)}}) {
        SCOPED_TRACE(name);
        if (fd < 0)
            continue; // not on this machine
        const platform::Source unsized = platform::ExamineSource(F(fd));
        ASSERT_EQ(unsized.failure, platform::SourceFailure::None);
        EXPECT_FALSE(unsized.shape.sized);
        if (fd != readEnd.fd)
            close(fd);
    }

    const Fd folder(open(dir.Root().c_str(), O_RDONLY | O_DIRECTORY));
    const platform::Source refused = platform::ExamineSource(F(folder.fd));
    EXPECT_EQ(refused.failure, platform::SourceFailure::Examine);
    EXPECT_EQ(refused.error.code, EISDIR);
}

// What a whole load takes as the length: what the system states, true or
// not, so that a file of /sys that holds less is found out as a short read.
TEST(ExamineSource, StatedLengthOfPseudoFiles) {
    const struct {
        const char* path;
        std::optional<std::uint64_t> stated;
    } rows[] = {
        {"/proc/self/cmdline", 0},                           // states 0
        {"/proc/self/status", std::nullopt},                 // will not say
        {"/sys/kernel/mm/transparent_hugepage/enabled", 4096}, // states a page
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        const Fd fd(open(row.path, O_RDONLY));
        if (fd.fd < 0)
            continue; // not on this machine
        const platform::Source source = platform::ExamineSource(F(fd.fd));
        ASSERT_EQ(source.failure, platform::SourceFailure::None);
        EXPECT_FALSE(source.shape.sized);
        EXPECT_EQ(source.shape.stated, row.stated);
    }
}

// ---- Holes ------------------------------------------------------------------

// An 8 MiB source with two stretches of data, their edges off the pages,
// and holes everywhere else.
constexpr std::uint64_t kSparseSize = 8u << 20;
struct Stretch {
    std::uint64_t start, end;
};
constexpr Stretch kData[] = {{(1u << 20) + 100, (1u << 20) + 70000},
                             {(5u << 20) - 3, (5u << 20) + 8197}};

class SparseCopy : public testing::Test {
protected:
    void SetUp() override {
        content.assign(kSparseSize, 0);
        const Fd fd(open(dir.Path("sparse").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
        ASSERT_EQ(ftruncate(fd.fd, kSparseSize), 0);
        for (const Stretch& data : kData) {
            for (std::uint64_t i = data.start; i < data.end; ++i)
                content[i] = static_cast<std::uint8_t>(i * 7 + 1);
            ASSERT_EQ(pwrite(fd.fd, content.data() + data.start, data.end - data.start,
                             static_cast<off_t>(data.start)),
                          static_cast<ssize_t>(data.end - data.start));
        }
        struct stat st {};
        ASSERT_EQ(fstat(fd.fd, &st), 0);
        ASSERT_LT(st.st_blocks * 512, 1 << 20) << "the folder's file system keeps no holes";
    }

    // An unnamed new file in the test's folder, as the save's temporary one.
    int NewUnnamedFile() const { return open(dir.Root().c_str(), O_TMPFILE | O_RDWR, 0600); }

    static Bytes ReadAll(int fd) {
        struct stat st {};
        fstat(fd, &st);
        Bytes bytes(static_cast<std::size_t>(st.st_size));
        EXPECT_EQ(pread(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        return bytes;
    }

    // The most a copy of [start, start + size) should allocate: the data in
    // it, each stretch widened to whole pages on both sides.
    static std::uint64_t MostAllocated(std::uint64_t start, std::uint64_t size) {
        std::uint64_t most = 0;
        for (const Stretch& data : kData) {
            const std::uint64_t from = std::max(data.start, start);
            const std::uint64_t to = std::min(data.end, start + size);
            if (from < to)
                most += to - from + 2 * 4096 + 2 * 4096;
        }
        return most;
    }

    TempDir dir;
    Bytes content;
};

struct SparseRow {
    const char* name;
    std::uint64_t start;
    std::uint64_t size;
};

void PrintTo(const SparseRow& row, std::ostream* out) {
    *out << row.name;
}

class SparseRows : public SparseCopy, public testing::WithParamInterface<SparseRow> {};

// Into a new unnamed file, with and without a tap: the same bytes, holes
// kept (the allocation stays near the data), the tap shown every byte with
// the holes as zeros.
TEST_P(SparseRows, HolesStayHolesAndTheBytesReadBackTheSame) {
    const SparseRow& row = GetParam();
    for (const bool tapped : {false, true}) {
        SCOPED_TRACE(tapped ? "with a tap" : "without a tap");
        const Fd in(open(dir.Path("sparse").c_str(), O_RDONLY));
        const Fd out(NewUnnamedFile());
        ASSERT_GE(out.fd, 0);
        Bytes seen;
        std::vector<std::uint64_t> reported;
        BlockCopier copier([&](std::uint64_t done) { reported.push_back(done); });
        if (tapped)
            copier.SetTap([&](const char* data, std::size_t size) {
                seen.insert(seen.end(), data, data + size);
            });
        const CopyResult result =
            copier.CopyAt(F(in.fd), row.start, row.size, F(out.fd), kNewPrivateFile);
        EXPECT_EQ(result.stop, Stop::Done);
        EXPECT_EQ(result.done, row.size);
        const Bytes expected = Slice(content, row.start, row.size);
        EXPECT_EQ(ReadAll(out.fd), expected);
        if (tapped) {
            EXPECT_EQ(seen, expected);
        }
        ASSERT_FALSE(reported.empty());
        EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
        EXPECT_EQ(reported.back(), row.size);
        ASSERT_EQ(fsync(out.fd), 0);
        struct stat st {};
        ASSERT_EQ(fstat(out.fd, &st), 0);
        EXPECT_LE(static_cast<std::uint64_t>(st.st_blocks) * 512, MostAllocated(row.start, row.size));
    }
}

const SparseRow kSparseRows[] = {
    {"HolesAtBothEnds", 0, kSparseSize},
    {"HoleAtTheStartOnly", 3, (5u << 20) + 8197 - 3},
    {"HoleAtTheEndOnly", (1u << 20) + 101, kSparseSize - (1u << 20) - 101},
    {"EdgesInsideTheData", (1u << 20) + 200, (4u << 20) - 200 + 100},
    {"AllHole", (2u << 20) + 7, 1u << 20},
    {"NoHole", (1u << 20) + 100, 1000},
};

INSTANTIATE_TEST_SUITE_P(Rows, SparseRows, testing::ValuesIn(kSparseRows),
                         [](const auto& info) { return std::string(info.param.name); });

// A shared destination (here a named file, as one written in place) gets
// every byte written, holes included.
TEST_F(SparseCopy, OtherDestinationsGetTheHolesWrittenOut) {
    const Fd in(open(dir.Path("sparse").c_str(), O_RDONLY));
    const Fd out(open(dir.Path("out").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600));
    BlockCopier copier;
    EXPECT_EQ(copier.CopyAt(F(in.fd), 0, kSparseSize, F(out.fd), kShared).stop, Stop::Done);
    EXPECT_EQ(ReadAll(out.fd), content);
    ASSERT_EQ(fsync(out.fd), 0);
    struct stat st {};
    ASSERT_EQ(fstat(out.fd, &st), 0);
    EXPECT_GE(static_cast<std::uint64_t>(st.st_blocks) * 512, kSparseSize);
}

// A block that ends in a hole is ended with ftruncate: its failure is the
// copy's failure, with the reason; and a block reaching past the source's
// end still says where the source ended.
TEST_F(SparseCopy, TheEndsOfTheBlockAreReportedTruly) {
    const Fd in(open(dir.Path("sparse").c_str(), O_RDONLY));
    {
        const Fd out(NewUnnamedFile());
        BlockCopier copier;
        const test::InjectedFaults faults({{test::Call::Ftruncate, EIO}});
        const CopyResult result =
            copier.CopyAt(F(in.fd), 0, kSparseSize, F(out.fd), kNewPrivateFile);
        EXPECT_TRUE(faults.AllReached());
        EXPECT_EQ(result.stop, Stop::WriteFailed);
        EXPECT_EQ(result.error, EIO);
    }
    {
        const Fd out(NewUnnamedFile());
        BlockCopier copier;
        const CopyResult result =
            copier.CopyAt(F(in.fd), 6u << 20, 4u << 20, F(out.fd), kNewPrivateFile);
        EXPECT_EQ(result.stop, Stop::InputEnded);
        EXPECT_EQ(result.done, 2u << 20);
    }
}

// The system's copy into the new file, with faults on its calls. Refused at
// its first call (another file system), it hands the whole block to the
// buffer and is not asked again for the second stretch of data; failing
// after the first stretch moved, it hands the rest over at that byte, and a
// read or write that then fails there too names its own end and reason.
// Either way the holes stay holes and no byte is lost or doubled.
struct SystemCopyRow {
    const char* name;
    bool tapped;
    std::vector<test::Fault> faults;
    Stop stop;
    int error;
    int systemCalls; // copy_file_range calls made
};

void PrintTo(const SystemCopyRow& row, std::ostream* out) {
    *out << row.name;
}

class SystemCopyFaults : public SparseCopy, public testing::WithParamInterface<SystemCopyRow> {};

TEST_P(SystemCopyFaults, TheBufferTakesOverWhereTheSystemStopped) {
    const SystemCopyRow& row = GetParam();
    const Fd in(open(dir.Path("sparse").c_str(), O_RDONLY));
    const Fd out(NewUnnamedFile());
    ASSERT_GE(out.fd, 0);
    BlockCopier copier;
    Bytes seen;
    if (row.tapped)
        copier.SetTap([&](const char* data, std::size_t size) {
            seen.insert(seen.end(), data, data + size);
        });
    CopyResult result;
    int systemCalls = 0;
    {
        const test::InjectedFaults faults(row.faults);
        result = copier.CopyAt(F(in.fd), 0, kSparseSize, F(out.fd), kNewPrivateFile);
        EXPECT_TRUE(faults.AllReached());
        systemCalls = faults.Calls(test::Call::CopyFileRange);
    }
    EXPECT_EQ(result.stop, row.stop);
    EXPECT_EQ(result.error, row.error);
    EXPECT_EQ(systemCalls, row.systemCalls);
    if (row.stop != Stop::Done) {
        // Stopped at the second stretch of data (as the file system lines
        // its extents up), with the first one in the file.
        EXPECT_GE(result.done, kData[0].end);
        EXPECT_LE(result.done, kData[1].start);
        const Bytes held = ReadAll(out.fd);
        EXPECT_GE(held.size(), kData[0].end);
        EXPECT_EQ(held, Slice(content, 0, held.size()));
        return;
    }
    EXPECT_EQ(ReadAll(out.fd), content);
    if (row.tapped) {
        EXPECT_EQ(seen, content);
    }
    ASSERT_EQ(fsync(out.fd), 0);
    struct stat st {};
    ASSERT_EQ(fstat(out.fd, &st), 0);
    EXPECT_LE(static_cast<std::uint64_t>(st.st_blocks) * 512, MostAllocated(0, kSparseSize));
}

// clang-format off
const SystemCopyRow kSystemCopyRows[] = {
    {"RefusedAtTheFirstCall",       false, {{test::Call::CopyFileRange, EXDEV}},    Stop::Done, 0, 1},
    {"TappedRefusedAtTheFirstCall", true,  {{test::Call::CopyFileRange, EXDEV}},    Stop::Done, 0, 1},
    {"FailsAfterBytesMoved",        false, {{test::Call::CopyFileRange, EIO, 2}},   Stop::Done, 0, 2},
    {"FailsAfterBytesMovedThenTheWrite", false,
     {{test::Call::CopyFileRange, EIO, 2}, {test::Call::Write, ENOSPC}}, Stop::WriteFailed, ENOSPC, 2},
    {"FailsAfterBytesMovedThenTheRead", false,
     {{test::Call::CopyFileRange, EIO, 2}, {test::Call::Pread, ENXIO}},  Stop::ReadFailed, ENXIO, 2},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Rows, SystemCopyFaults, testing::ValuesIn(kSystemCopyRows),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace bytecarve
