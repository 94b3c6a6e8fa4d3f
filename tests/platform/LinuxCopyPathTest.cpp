// The Linux copy and save paths under conditions no ordinary run meets:
// - a failure is reported with the reason of the call that failed, even
//   after a fallback (copy_file_range or splice refused, then the buffer's
//   write takes nothing or fails): faults through the system-call seam;
// - a source opened non-blocking (a pipe or FIFO) is waited on, by the
//   splice and the buffered read alike, with a feeder that hands over its
//   bytes one piece at a time, each only once bytecarve-cli waits for it;
//   and a feeder that never feeds leaves bytecarve-cli waiting until SIGINT
//   or SIGTERM ends it, with nothing written;
// - a replaced file whose content is not yet on disk is not written out
//   first.

#include "BlockCopy.h"
#include "Exceptions.h"
#include "FaultInjection.h"
#include "FileSystem.h"
#include "TempDir.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace bytecarve::test {
namespace {

using Stop = CopyResult::Stop;

// ---- Reasons from the call that failed -------------------------------------

Fault Fail(Call call, int error, int nth = 1) {
    return {call, error, nth};
}

Fault Returns(Call call, long long value, int nth = 1) {
    Fault fault{call, 0, nth};
    fault.returns = value;
    return fault;
}

enum class From { File, Pipe, EmptyNonBlockingPipe };

struct ReasonRow {
    const char* name;
    From from;
    std::vector<Fault> faults;
    Stop stop;
    int error; // the reason the copy and the save report
};

void PrintTo(const ReasonRow& row, std::ostream* out) {
    *out << row.name;
}

class Reasons : public testing::TestWithParam<ReasonRow> {};

// The block 0x1000 + 0xFA0 of a 0x2100-byte source is saved over an
// existing destination with one fault set (the block starts on a page, as
// the destination does, so the copy asks the kernel first): the copy stops with the reason of the
// call that failed, the save reports the same reason, and the destination
// keeps its old content with nothing beside it.
TEST_P(Reasons, AFailureIsReportedWithItsOwnReason) {
    const ReasonRow& row = GetParam();
    TempDir dir;
    const Bytes source = Pattern(0x2100);
    const Bytes old = {7, 7, 7};
    WriteBytes(dir.Path("src"), source);
    WriteBytes(dir.Path("dest"), old);

    platform::Source in;
    int feeder = -1;
    if (row.from == From::File) {
        in = platform::OpenSource(dir.Path("src"), platform::SourceUse::ReadThrough);
    } else {
        int ends[2];
        ASSERT_EQ(pipe2(ends, row.from == From::Pipe ? 0 : O_NONBLOCK), 0);
        if (row.from == From::Pipe) {
            ASSERT_EQ(write(ends[1], source.data(), source.size()),
                      static_cast<ssize_t>(source.size()));
            close(ends[1]);
        } else {
            feeder = ends[1]; // open and silent: the source waits
        }
        in = platform::ExamineSource(platform::File::Own(ends[0]));
    }
    ASSERT_EQ(in.failure, platform::SourceFailure::None);

    BlockCopier copier;
    CopyResult copy;
    int reported = 0;
    {
        const InjectedFaults faults(row.faults);
        try {
            WriteFileReplacing(dir.Path("dest"), [&](const platform::File& out,
                                                     platform::WriteTarget target) {
                if (in.shape.sized) {
                    copy = copier.CopyAt(in.file, 0x1000, 0xFA0, out, target);
                } else {
                    copy = copier.Skip(in.file, 0x1000);
                    if (copy.stop == Stop::Done)
                        copy = copier.CopyNext(in.file, 0xFA0, out);
                }
                platform::SystemError{copy.error}.MakeLast();
                return copy.stop == Stop::Done;
            });
        } catch (const EWriteError& e) {
            reported = e.SystemError;
        }
        EXPECT_TRUE(faults.AllReached());
    }
    if (feeder >= 0)
        close(feeder);
    EXPECT_EQ(copy.stop, row.stop);
    EXPECT_EQ(copy.error, row.error) << std::strerror(copy.error);
    EXPECT_EQ(reported, row.error) << std::strerror(reported);
    EXPECT_EQ(ReadBytes(dir.Path("dest")), old);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"dest", "src"}));
}

// clang-format off
const ReasonRow kReasonRows[] = {
    // copy_file_range refused (another file system): the buffer's write that
    // takes nothing is "no progress", EIO, not the refusal's EXDEV.
    {"ZeroWriteAfterRefusedCopy",   From::File, {Fail(Call::CopyFileRange, EXDEV), Returns(Call::Write, 0)},      Stop::WriteFailed, EIO},
    {"FailedWriteAfterRefusedCopy", From::File, {Fail(Call::CopyFileRange, EXDEV), Fail(Call::Write, ENOSPC)},   Stop::WriteFailed, ENOSPC},
    {"FailedReadAfterRefusedCopy",  From::File, {Fail(Call::CopyFileRange, EXDEV), Fail(Call::Pread, ENXIO)},    Stop::ReadFailed,  ENXIO},
    // splice refused: the same for the buffer that takes over.
    {"ZeroWriteAfterRefusedSplice", From::Pipe, {Fail(Call::Splice, EINVAL), Fail(Call::Splice, EINVAL, 2), Returns(Call::Write, 0)}, Stop::WriteFailed, EIO},
    {"FailedReadAfterRefusedSplice", From::Pipe, {Fail(Call::Splice, EINVAL), Fail(Call::Read, ENXIO)},          Stop::ReadFailed,  ENXIO},
    // A non-blocking pipe with nothing in it: the wait's own failure, not
    // the read's EAGAIN (the splice's wait fails first, then the buffer's).
    {"FailedWaitOnAnEmptyPipe",     From::EmptyNonBlockingPipe, {Fail(Call::Poll, ENOMEM), Fail(Call::Poll, ENOMEM, 2)}, Stop::ReadFailed, ENOMEM},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Rows, Reasons, testing::ValuesIn(kReasonRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A tapped copy into the save's new file --------------------------------

struct TappedRow {
    const char* name;
    std::vector<Fault> faults;
    Stop stop;
    int error;         // the reason the copy reports, 0 when it is done
    bool systemCopied; // the bytes moved inside the system, no write()
};

void PrintTo(const TappedRow& row, std::ostream* out) {
    *out << row.name;
}

class TappedIntoNewFile : public testing::TestWithParam<TappedRow> {};

// With a tap (a hash), a block saved into the new temporary file is copied
// by the system and the tap is shown the bytes read back from that file:
// the tap sees exactly the block, whichever way the bytes went; a read back
// that fails or ends early fails the save, which keeps the old destination
// with nothing beside it.
TEST_P(TappedIntoNewFile, TheTapSeesWhatTheFileHolds) {
    const TappedRow& row = GetParam();
    TempDir dir;
    const Bytes source = Pattern(0x5100);
    const Bytes old = {7, 7, 7};
    WriteBytes(dir.Path("src"), source);
    WriteBytes(dir.Path("dest"), old);
    const platform::Source in =
        platform::OpenSource(dir.Path("src"), platform::SourceUse::ReadThrough);
    ASSERT_EQ(in.failure, platform::SourceFailure::None);
    const Bytes block(source.begin() + 0x1003, source.begin() + 0x1003 + 0x3FA0);

    BlockCopier copier;
    Bytes seen;
    copier.SetTap([&](const char* data, std::size_t size) { seen.insert(seen.end(), data, data + size); });
    CopyResult copy;
    bool saved = false;
    int writes = 0;
    {
        const InjectedFaults faults(row.faults);
        try {
            WriteFileReplacing(dir.Path("dest"), [&](const platform::File& out,
                                                     platform::WriteTarget target) {
                copy = copier.CopyAt(in.file, 0x1003, 0x3FA0, out, target);
                platform::SystemError{copy.error}.MakeLast();
                return copy.stop == Stop::Done;
            });
            saved = true;
        } catch (const EWriteError& e) {
            EXPECT_EQ(e.SystemError, row.error) << std::strerror(e.SystemError);
        }
        EXPECT_TRUE(faults.AllReached());
        writes = faults.Calls(Call::Write);
    }
    EXPECT_EQ(copy.stop, row.stop);
    EXPECT_EQ(copy.error, row.error) << std::strerror(copy.error);
    if (row.stop == Stop::Done) {
        EXPECT_TRUE(saved);
        EXPECT_EQ(seen, block);
        EXPECT_EQ(ReadBytes(dir.Path("dest")), block);
        EXPECT_EQ(writes == 0, row.systemCopied) << writes << " writes";
    } else {
        EXPECT_FALSE(saved);
        EXPECT_EQ(ReadBytes(dir.Path("dest")), old);
    }
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"dest", "src"}));
}

// clang-format off
const TappedRow kTappedRows[] = {
    {"CopiedBySystem",        {},                                             Stop::Done,        0,   true},
    // The system refuses (another file system): the buffer copies all.
    {"CopyRefused",           {Fail(Call::CopyFileRange, EXDEV)},             Stop::Done,        0,   false},
    {"ReadBackFails",         {Fail(Call::Pread, EIO)},                       Stop::WriteFailed, EIO, true},
    {"ReadBackEndsEarly",     {Returns(Call::Pread, 0)},                      Stop::WriteFailed, EIO, true},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Rows, TappedIntoNewFile, testing::ValuesIn(kTappedRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Without /dev/null to splice skipped bytes into (it cannot be opened),
// they are read through the buffer and dropped: the block is still right.
TEST(Skip, WithoutTheNullSinkTheBufferDropsTheBytes) {
    const Bytes source = Pattern(0x1100);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], source.data(), source.size()), static_cast<ssize_t>(source.size()));
    close(ends[1]);
    const platform::File in = platform::File::Own(ends[0]);
    TempDir dir;
    WriteBytes(dir.Path("out"), {});
    const platform::File out =
        platform::File::Own(open(dir.Path("out").c_str(), O_WRONLY | O_CLOEXEC));
    BlockCopier copier;
    {
        const InjectedFaults faults({Fail(Call::Open, EMFILE)});
        EXPECT_EQ(copier.Skip(in, 0x64).stop, Stop::Done);
        EXPECT_TRUE(faults.AllReached());
    }
    EXPECT_EQ(copier.CopyNext(in, 0xFA0, out).stop, Stop::Done);
    EXPECT_EQ(ReadBytes(dir.Path("out")), Bytes(source.begin() + 0x64, source.begin() + 0x1004));
}

// ---- The replaced file's cached content ------------------------------------

// Pages of fd's content in the kernel's cache changed and not yet written
// out, from the kernel's cache counts (cachestat, Linux 6.5 and later).
std::optional<std::uint64_t> DirtyPages(int fd) {
    struct {
        std::uint64_t offset = 0, length = 0; // to the end
    } range;
    struct {
        std::uint64_t cached, dirty, writeback, evicted, recentlyEvicted;
    } counts{};
    if (syscall(451, fd, &range, &counts, 0) != 0)
        return std::nullopt;
    return counts.dirty;
}

// A file written moments ago and replaced at once: the save hands back the
// cached pages only of a file whose content is all on disk, so the old
// content, about to be replaced, is not written out first.
TEST(ReplacedFile, ContentNotYetOnDiskIsNotWrittenOutFirst) {
    TempDir dir;
    WriteBytes(dir.Path("dest"), Pattern(1 << 20));
    const int old = open(dir.Path("dest").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(old, 0);
    const std::optional<std::uint64_t> before = DirtyPages(old);
    ASSERT_TRUE(before) << "the kernel has no cachestat: " << std::strerror(errno);
    ASSERT_GT(*before, 0u) << "the file system wrote the file out at once";
    WriteFileReplacing(dir.Path("dest"), [](const platform::File& out, platform::WriteTarget) {
        return platform::WriteAll(out, "new", 3);
    });
    EXPECT_EQ(DirtyPages(old), before);
    close(old);
    EXPECT_EQ(ReadBytes(dir.Path("dest")), (Bytes{'n', 'e', 'w'}));
}

// ---- Sources opened non-blocking -------------------------------------------

// bytecarve-cli run with its standard input the read end given (closed
// here once handed over) and its standard error into a file.
class Cli {
public:
    Cli(const std::vector<std::string>& args, int input, const std::string& errors) {
        pid_ = fork();
        if (pid_ == 0) {
            const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (dup2(input, STDIN_FILENO) < 0 || err < 0 || dup2(err, STDERR_FILENO) < 0)
                _exit(97);
            std::vector<char*> argv{const_cast<char*>(BYTECARVE_CLI)};
            for (const std::string& arg : args)
                argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            execv(BYTECARVE_CLI, argv.data());
            _exit(98);
        }
        close(input);
    }
    ~Cli() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Cli(const Cli&) = delete;
    Cli& operator=(const Cli&) = delete;

    // True once the program sleeps in poll: it found its input empty and
    // waits for more. False when it ended instead, or after 30 seconds.
    bool WaitsForInput() {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < giveUp) {
            if (!ended_ && waitpid(pid_, &status_, WNOHANG) == pid_)
                ended_ = true;
            if (ended_)
                return false;
            std::ifstream syscall("/proc/" + std::to_string(pid_) + "/syscall");
            long number = -1;
            if (syscall >> number && IsPoll(number))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    void Signal(int signal) { kill(pid_, signal); }

    // The wait status once the program ended.
    int Wait() {
        if (!ended_)
            waitpid(pid_, &status_, 0);
        ended_ = true;
        return status_;
    }

private:
    static bool IsPoll(long number) {
#ifdef SYS_poll
        if (number == SYS_poll)
            return true;
#endif
        return number == SYS_ppoll;
    }

    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = 0;
};

// True once every byte written to the pipe has been taken from it.
bool Drained(int writeEnd) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int inPipe = 0;
    while (ioctl(writeEnd, FIONREAD, &inPipe) == 0 && inPipe > 0) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return inPipe == 0;
}

enum class Input { Pipe, Fifo };

// The read end (non-blocking) and the write end of the row's input.
std::pair<int, int> NonBlockingInput(Input input, const TempDir& dir) {
    if (input == Input::Pipe) {
        int ends[2] = {-1, -1};
        if (pipe(ends) != 0 || fcntl(ends[0], F_SETFL, O_NONBLOCK) != 0)
            return {-1, -1};
        return {ends[0], ends[1]};
    }
    const std::string fifo = dir.Path("fifo");
    if (mkfifo(fifo.c_str(), 0600) != 0)
        return {-1, -1};
    const int readEnd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    return {readEnd, open(fifo.c_str(), O_WRONLY)};
}

enum class Cut { Single, Hashed, Ranges };

struct FeedRow {
    const char* name;
    Input input;
    Cut cut;
};

void PrintTo(const FeedRow& row, std::ostream* out) {
    *out << row.name;
}

std::vector<std::string> ArgumentsFor(Cut cut, const TempDir& dir) {
    switch (cut) {
    case Cut::Single:
        return {"-", "--start", "0x64", "--size", "0xFA0", "--output", dir.Path("a")};
    case Cut::Hashed:
        return {"-", "--start", "0x64", "--size", "0xFA0", "--output", dir.Path("a"),
                "--hash", "sha256"};
    case Cut::Ranges: {
        std::ofstream list(dir.Path("list"));
        list << "0x64 +0xFA0 " << dir.Path("a") << "\n" << "0x1010 +0x80 " << dir.Path("b") << "\n";
        return {"-", "--ranges", dir.Path("list")};
    }
    }
    return {};
}

std::string Text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class SlowFeeder : public testing::TestWithParam<FeedRow> {};

// The feeder hands over 0x1100 bytes in pieces, each only once the pipe is
// empty and bytecarve-cli waits in poll for more: every piece meets a
// waiting reader. The blocks come out whole and the run succeeds.
TEST_P(SlowFeeder, ANonBlockingSourceIsReadToItsEnd) {
    const FeedRow& row = GetParam();
    TempDir dir;
    const Bytes source = Pattern(0x1100);
    const auto [readEnd, writeEnd] = NonBlockingInput(row.input, dir);
    ASSERT_GE(readEnd, 0);
    ASSERT_GE(writeEnd, 0);
    Cli cli(ArgumentsFor(row.cut, dir), readEnd, dir.Path("errors"));
    // The last piece holds the end of every block (0x1004, 0x1090):
    // bytecarve-cli waits for it, and may stop reading before its end.
    std::size_t fed = 0;
    const std::size_t pieces[] = {0x30, 0x40, 0x400, 0x7, 0xB00, 0x189};
    for (const std::size_t piece : pieces) {
        if (fed > 0) {
            ASSERT_TRUE(Drained(writeEnd)) << "fed " << fed;
        }
        ASSERT_TRUE(cli.WaitsForInput()) << "fed " << fed << ": " << Text(dir.Path("errors"));
        ASSERT_EQ(write(writeEnd, source.data() + fed, piece), static_cast<ssize_t>(piece));
        fed += piece;
    }
    ASSERT_EQ(fed, source.size());
    close(writeEnd);
    const int status = cli.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Text(dir.Path("errors"));
    EXPECT_EQ(Text(dir.Path("errors")), "");
    EXPECT_EQ(ReadBytes(dir.Path("a")), Slice(source, 0x64, 0xFA0));
    if (row.cut == Cut::Ranges) {
        EXPECT_EQ(ReadBytes(dir.Path("b")), Slice(source, 0x1010, 0x80));
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, SlowFeeder, testing::Values(
    FeedRow{"PipeSingleCut",       Input::Pipe, Cut::Single},
    FeedRow{"PipeHashedCut",       Input::Pipe, Cut::Hashed},
    FeedRow{"PipeRanges",          Input::Pipe, Cut::Ranges},
    FeedRow{"FifoSingleCut",       Input::Fifo, Cut::Single},
    FeedRow{"FifoRanges",          Input::Fifo, Cut::Ranges}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

struct SilentRow {
    const char* name;
    Cut cut;
    int signal;
};

void PrintTo(const SilentRow& row, std::ostream* out) {
    *out << row.name;
}

class SilentFeeder : public testing::TestWithParam<SilentRow> {};

// A feeder that sends part of the block and then nothing, never closing:
// bytecarve-cli waits until the signal ends it, which it does by that
// signal, with the existing destinations as they were and nothing beside
// them.
TEST_P(SilentFeeder, AWaitingReaderEndsOnTheSignalWithNothingWritten) {
    const SilentRow& row = GetParam();
    TempDir dir;
    const Bytes old = {1, 2, 3};
    WriteBytes(dir.Path("a"), old);
    WriteBytes(dir.Path("b"), old);
    const auto [readEnd, writeEnd] = NonBlockingInput(Input::Pipe, dir);
    ASSERT_GE(readEnd, 0);
    const std::vector<std::string> args = ArgumentsFor(row.cut, dir);
    const std::vector<std::string> before = dir.Entries();
    Cli cli(args, readEnd, dir.Path("errors"));
    ASSERT_TRUE(cli.WaitsForInput()) << Text(dir.Path("errors"));
    const Bytes part = Pattern(0x200);
    ASSERT_EQ(write(writeEnd, part.data(), part.size()), static_cast<ssize_t>(part.size()));
    ASSERT_TRUE(Drained(writeEnd));
    ASSERT_TRUE(cli.WaitsForInput()) << Text(dir.Path("errors"));
    cli.Signal(row.signal);
    const int status = cli.Wait();
    close(writeEnd);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == row.signal) << status;
    EXPECT_EQ(ReadBytes(dir.Path("a")), old);
    EXPECT_EQ(ReadBytes(dir.Path("b")), old);
    std::vector<std::string> expected = before;
    expected.push_back("errors");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir.Entries(), expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, SilentFeeder, testing::Values(
    SilentRow{"SingleCutSIGTERM", Cut::Single, SIGTERM},
    SilentRow{"SingleCutSIGINT",  Cut::Single, SIGINT},
    SilentRow{"HashedCutSIGTERM", Cut::Hashed, SIGTERM},
    SilentRow{"RangesSIGINT",     Cut::Ranges, SIGINT}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

} // namespace
} // namespace bytecarve::test
