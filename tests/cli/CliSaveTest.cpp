// bytecarve-cli's line about the destination is true about it: a cut run
// in-process, with a fault injected into one call of the save, must name
// the real reason and say what became of the destination (unchanged, not
// created, or replaced though its folder could not be flushed). And as
// root, an entry another user planted in a shared sticky folder is refused
// with a line that says so.

#include "CliText.h"
#include "CommandLine.h"
#include "Cut.h"
#include "DigestLibraries.h"
#include "Run.h"
#include "FaultInjection.h"
#include "OtherFileSystem.h"
#include "OtherUser.h"
#include "TempDir.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace bytecarve::test {
namespace {

using test::Call;
using test::Fault;

// Runs a cut of 0x100 bytes from offset 0x10 of source to dest in-process,
// as bytecarve-cli would (plan, cut, report): what it prints, and its exit
// status.
struct Printed {
    std::string text;
    int status = 0;
};
Printed RunCut(const std::string& source, const std::string& dest, bool dryRun, bool verify) {
    cli::CutRequest request;
    request.source = source;
    request.asked = cli::ReadRange("0x10", std::nullopt, "0x100", cli::Base::Unstated).request;
    request.output = dest;
    request.dryRun = dryRun;
    request.verify = verify;
    Printed printed;
    cli::ReportSinks sinks;
    sinks.line = [&printed](const std::string& text, bool) {
        printed.text += text;
        return true;
    };
    sinks.message = [&printed](const std::string& text) { printed.text += text; };
    printed.status = cli::RunRequest(request, sinks);
    return printed;
}

// The cut's one line without its program name, or "done".
std::string CutLine(const std::string& source, const std::string& dest, bool verify = false) {
    const Printed printed = RunCut(source, dest, false, verify);
    if (printed.status == 0)
        return "done";
    const std::string prefix = "bytecarve-cli: ";
    std::string line = printed.text.rfind(prefix, 0) == 0 ? printed.text.substr(prefix.size())
                                                           : printed.text;
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    return line;
}

// The same cut as a whole run with --dry-run: what it prints on standard
// error, and its exit status after the colon.
std::string DryRunLine(const std::string& source, const std::string& dest) {
    const Printed printed = RunCut(source, dest, true, false);
    return printed.text + "exit " + std::to_string(printed.status);
}

Bytes BlockOf(const Bytes& source) {
    return Bytes(source.begin() + 0x10, source.begin() + 0x110);
}

enum class Dest { Existing, NewName };

struct FaultLine {
    const char* name;
    Dest dest;
    std::vector<Fault> faults;
    std::string line; // {d} stands for the destination
    bool replaced;    // the new block is in place despite the failure
    bool sourceInMemory = false; // the source on another file system (OtherFileSystem)
    bool sourceInPipe = false;   // the source a FIFO, read in order
};

void PrintTo(const FaultLine& row, std::ostream* out) {
    *out << row.name;
}

std::string Expand(std::string text, const std::string& dest) {
    for (auto at = text.find("{d}"); at != std::string::npos; at = text.find("{d}", at))
        text.replace(at, 3, dest);
    return text;
}

class CliSaveFault : public testing::TestWithParam<FaultLine> {};

// The plan finds the destination (openat 1 its folder, openat 2 its entry)
// and opens the source (openat 3 and 4, its folder and entry: is it one of
// the process's own streams?). The save's own calls come after: openat 5
// opens the destination's folder again in the save's final walk, openat 6
// its entry, openat 7 the temporary file; fsync 1 flushes the new content,
// fsync 2 the folder after the rename.
TEST_P(CliSaveFault, TheLineSaysWhatBecameOfTheDestination) {
    const FaultLine& row = GetParam();
    TempDir dir;
    std::string source = dir.Path("src.bin");
    std::optional<OtherFileSystem> other;
    if (row.sourceInMemory) {
        other.emplace(dir.Root());
        if (other->Path().empty())
            GTEST_SKIP() << other->WhyNot();
        source = other->Path() + "/bytecarve-src-" + std::to_string(getpid());
    }
    const Bytes content = Pattern(4096);
    // A FIFO holding the whole content, kept open for writing by the test
    // (the cut reads only the first 0x110 bytes, so it never waits).
    int pipeWriter = -1;
    if (row.sourceInPipe) {
        ASSERT_EQ(mkfifo(source.c_str(), 0600), 0);
        pipeWriter = open(source.c_str(), O_RDWR);
        ASSERT_GE(pipeWriter, 0);
        ASSERT_EQ(write(pipeWriter, content.data(), content.size()),
                  static_cast<ssize_t>(content.size()));
    } else {
        WriteBytes(source, content);
    }
    const std::string dest = dir.Path("out");
    const Bytes old = {1, 2, 3};
    if (row.dest == Dest::Existing)
        WriteBytes(dest, old);
    std::vector<std::string> before = dir.Entries();
    std::string line;
    {
        test::InjectedFaults faults(row.faults);
        line = CutLine(source, dest);
        EXPECT_TRUE(faults.AllReached()) << "the fault was never reached";
    }
    if (row.sourceInMemory)
        unlink(source.c_str());
    if (pipeWriter >= 0)
        close(pipeWriter);
    EXPECT_EQ(line, Expand(row.line, dest));
    if (row.replaced) {
        EXPECT_EQ(ReadBytes(dest), BlockOf(content));
        before = {"out", "src.bin"};
    } else if (row.dest == Dest::Existing) {
        EXPECT_EQ(ReadBytes(dest), old);
    }
    EXPECT_EQ(dir.Entries(), before);
}

Fault Fail(Call call, int error, int nth = 1) {
    return {call, error, nth};
}

// clang-format off
const FaultLine kFaultLines[] = {
    {"FolderOpenEMFILE", Dest::Existing, {Fail(Call::Openat, EMFILE, 5)}, "cannot write {d}: Too many open files; nothing was written", false},
    {"FolderOpenEIO", Dest::NewName, {Fail(Call::Openat, EIO, 5)}, "cannot write {d}: Input/output error; nothing was written", false},
    {"EntryOpenEMFILE", Dest::Existing, {Fail(Call::Openat, EMFILE, 6)}, "cannot write {d}: Too many open files; nothing was written", false},
    {"TemporaryFileEMFILE", Dest::Existing, {Fail(Call::Openat, EMFILE, 7)}, "cannot write {d}: Too many open files; {d} is unchanged", false},
    {"FolderFlushEIO", Dest::Existing, {Fail(Call::Fsync, EIO, 2)}, "{d} was replaced, but its folder could not be flushed: Input/output error", true},
    {"FolderFlushENOSPC", Dest::Existing, {Fail(Call::Fsync, ENOSPC, 2)}, "{d} was replaced, but its folder could not be flushed: No space left on device", true},
    {"FileFlushEIO", Dest::Existing, {Fail(Call::Fsync, EIO)}, "cannot write {d}: Input/output error; {d} is unchanged", false},
    {"CloseEIO", Dest::NewName, {Fail(Call::Close, EIO)}, "cannot write {d}: Input/output error; {d} was not created", false},
    {"RenameEIO", Dest::Existing, {Fail(Call::Renameat, EIO)}, "cannot write {d}: Input/output error; {d} is unchanged", false},
    // The kernel cannot copy between file systems (EXDEV); the buffer that
    // takes over fails, and its reason is the one shown.
    {"FallbackWriteENOSPC", Dest::Existing, {Fail(Call::Write, ENOSPC)}, "cannot write {d}: No space left on device; {d} is unchanged", false, true},
    {"FallbackWriteEIO", Dest::NewName, {Fail(Call::Write, EIO)}, "cannot write {d}: Input/output error; {d} was not created", false, true},
    // The source is a pipe: splice 1 drops the gap, splice 2 starts the
    // block. Refused, the buffer saves the same block; failing, the buffer
    // takes over and its failing write is the reason shown.
    {"PipeSpliceRefused", Dest::Existing, {Fail(Call::Splice, EINVAL, 1), Fail(Call::Splice, EINVAL, 2)}, "done", true, false, true},
    {"PipeSpliceThenWriteENOSPC", Dest::Existing, {Fail(Call::Splice, ENOSPC, 2), Fail(Call::Write, ENOSPC)}, "cannot write {d}: No space left on device; {d} is unchanged", false, false, true},
    {"PipeSpliceThenWriteEIO", Dest::NewName, {Fail(Call::Splice, EIO, 2), Fail(Call::Write, EIO)}, "cannot write {d}: Input/output error; {d} was not created", false, false, true},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Rows, CliSaveFault, testing::ValuesIn(kFaultLines),
                         [](const auto& info) { return std::string(info.param.name); });

// --verify reads the file back once it is saved: when that read fails, the
// line says the destination already holds the block (replaced or created).
TEST(CliVerify, AFailedReadBackSaysTheFileWasAlreadySaved) {
    for (const Dest kind : {Dest::Existing, Dest::NewName}) {
        TempDir dir;
        const Bytes content = Pattern(4096);
        WriteBytes(dir.Path("src.bin"), content);
        const std::string dest = dir.Path("out");
        if (kind == Dest::Existing)
            WriteBytes(dest, {1, 2, 3});
        std::string line;
        {
            // The file is copied in the system and read back by the hashes
            // with positional reads: the first plain read is the
            // verification's.
            test::InjectedFaults faults({Fail(Call::Read, EIO)});
            line = CutLine(dir.Path("src.bin"), dest, true);
            EXPECT_TRUE(faults.AllReached()) << "the fault was never reached";
        }
        EXPECT_EQ(line,
                  "cannot read " + dest + " back to verify it: Input/output error; " + dest +
                      (kind == Dest::Existing ? " was already replaced by the block"
                                              : " was created with the block"));
        EXPECT_EQ(ReadBytes(dest), BlockOf(content));
    }
}

// ---- Planted destinations -----------------------------------------------

BYTECARVE_TESTS_NEED_ROOT(CliPlanted);

struct PlantedLine {
    const char* name;
    std::function<int(const std::string& out, const std::string& victim)> plant;
    std::string line; // {d} stands for the destination
    mode_t folderMode = 01777; // of the folder it is planted in
};

void PrintTo(const PlantedLine& row, std::ostream* out) {
    *out << row.name;
}

class CliPlanted : public testing::TestWithParam<PlantedLine> {};

TEST_P(CliPlanted, IsRefusedWithItsReasonAndNothingIsWritten) {
    BYTECARVE_SKIP_UNLESS_ROOT("planting as another user");
    TempDir dir;
    ASSERT_EQ(chmod(dir.Root().c_str(), 0755), 0);
    const Bytes content = Pattern(4096);
    WriteBytes(dir.Path("src.bin"), content);
    const std::string victim = dir.Path("victim");
    WriteBytes(victim, {7});
    const std::string shared = dir.Path("shared");
    ASSERT_EQ(mkdir(shared.c_str(), 0), 0);
    ASSERT_EQ(chmod(shared.c_str(), GetParam().folderMode), 0);
    const std::string out = shared + "/out";
    ASSERT_EQ(RunAs(kNobody, [&] { return GetParam().plant(out, victim); }), 0);

    EXPECT_EQ(CutLine(dir.Path("src.bin"), out), Expand(GetParam().line, out));
    // A dry run refuses it with the same line, before anything is opened.
    EXPECT_EQ(DryRunLine(dir.Path("src.bin"), out),
              "bytecarve-cli: " + Expand(GetParam().line, out) + "\nexit 1");
    EXPECT_EQ(ReadBytes(victim), Bytes{7});
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"shared", "src.bin", "victim"}));
    std::vector<std::string> inShared;
    for (const auto& entry : std::filesystem::directory_iterator(shared))
        inShared.push_back(entry.path().filename().string());
    EXPECT_EQ(inShared, std::vector<std::string>{"out"});
}

// A hash library that cannot be loaded stops the run before anything is
// written, with the loader's reason and exit 1: the real run and the dry run
// alike, for --hash and for --verify's own hash.
TEST(CliHashLibrary, AMissingLibraryIsNamedAndNothingIsWritten) {
    const platform::DigestLibraryNames real = platform::RealDigestLibraryNames();
    platform::ReplaceDigestLibraryNames({"libbytecarve-missing.so.3", real.zlib});
    struct Case {
        const char* name;
        bool dryRun;
        bool verify;
    };
    for (const Case c : {Case{"hash", false, false}, Case{"verify", false, true},
                         Case{"dry run", true, false}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteBytes(dir.Path("src.bin"), Pattern(4096));
        cli::CutRequest request;
        request.source = dir.Path("src.bin");
        request.asked = cli::ReadRange("0x10", std::nullopt, "0x100", cli::Base::Unstated).request;
        request.output = dir.Path("out");
        request.dryRun = c.dryRun;
        request.verify = c.verify;
        if (!c.verify)
            request.hashes = {HashAlgorithm::Sha256};
        std::string lines, messages;
        cli::ReportSinks sinks;
        sinks.line = [&lines](const std::string& text, bool) {
            lines += text;
            return true;
        };
        sinks.message = [&messages](const std::string& text) { messages += text; };
        EXPECT_EQ(cli::RunRequest(request, sinks), 1);
        EXPECT_EQ(messages.rfind("bytecarve-cli: cannot load libbytecarve-missing.so.3", 0), 0u)
            << messages;
        EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1) << messages;
        EXPECT_EQ(lines, "");
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"src.bin"});
    }
    platform::ReplaceDigestLibraryNames(real);
}

// clang-format off
const PlantedLine kPlantedLines[] = {
    {"Link", [](const std::string& out, const std::string& victim) { return symlink(victim.c_str(), out.c_str()); }, "cannot write {d}: refused, a symbolic link of another user in a shared sticky folder; nothing was written"},
    {"Fifo", [](const std::string& out, const std::string&) { return mkfifo(out.c_str(), 0666); }, "cannot write {d}: refused, a FIFO of another user in a shared sticky folder; nothing was written"},
    {"File", [](const std::string& out, const std::string&) { return creat(out.c_str(), 0666) >= 0 ? 0 : 1; }, "cannot write {d}: refused, a file of another user in a shared sticky folder; nothing was written"},
    // Open to all without the sticky bit: their link to root's file.
    {"LinkInAFolderOpenToAll", [](const std::string& out, const std::string& victim) { return symlink(victim.c_str(), out.c_str()); }, "cannot write {d}: refused, its path leads from another user's entry to what that user does not own; nothing was written", 0777},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Rows, CliPlanted, testing::ValuesIn(kPlantedLines),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace bytecarve::test
