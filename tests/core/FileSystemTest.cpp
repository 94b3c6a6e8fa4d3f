#include "FileSystem.h"
#include "Exceptions.h"
#include "FaultInjection.h"
#include "OtherUser.h"
#include "TempDir.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bytecarve {
namespace {

using test::RunAsOrdinaryUser;
using test::WhyNotRealRoot;
using test::WhyNotRoot;

// Keeping a replaced file's owner is tried only as root; a folder of
// someone else takes root to make.
BYTECARVE_TESTS_NEED_ROOT(SaveFault.KeepsTheOldFileLeavesNoStrayFileAndReportsTheFailure/OwnerEPERM);
BYTECARVE_TESTS_NEED_ROOT(FolderOfSomeoneElse);

using test::Call;
using test::Fault;
using test::InjectedFaults;
using test::Pattern;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;
using Bytes = std::vector<std::uint8_t>;

void Write(const std::string& path, const Bytes& bytes) {
    WriteFileReplacing(path, bytes.data(), bytes.size());
}

mode_t ModeOf(const std::string& path) {
    struct stat st;
    EXPECT_EQ(lstat(path.c_str(), &st), 0);
    return st.st_mode;
}

TEST(FileExists, TrueForFilesOfAnyKindButDirectories) {
    TempDir dir;
    WriteBytes(dir.Path("file"), {1});
    ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("file", dir.Path("link").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", dir.Path("dangling").c_str()), 0);
    EXPECT_TRUE(FileExists(dir.Path("file")));
    EXPECT_TRUE(FileExists(dir.Path("fifo")));
    EXPECT_TRUE(FileExists(dir.Path("link")));
    EXPECT_FALSE(FileExists(dir.Path("dangling")));
    EXPECT_FALSE(FileExists(dir.Path("missing")));
    EXPECT_FALSE(FileExists(dir.Root()));
    EXPECT_FALSE(FileExists(""));
}

TEST(WriteFileReplacing, CreatesANewFileWithTheUsualPermissions) {
    TempDir dir;
    const mode_t old = umask(022);
    Write(dir.Path("new"), Pattern(5000));
    umask(old);
    EXPECT_EQ(ReadBytes(dir.Path("new")), Pattern(5000));
    EXPECT_EQ(ModeOf(dir.Path("new")) & 0777, 0644u);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"new"});
}

TEST(WriteFileReplacing, ReplacesALongerFileAndKeepsItsPermissions) {
    TempDir dir;
    const std::string path = dir.Path("old");
    WriteBytes(path, Pattern(10000));
    chmod(path.c_str(), 0640);
    Write(path, {0x00, 0x0A, 0x0D, 0x1A});
    EXPECT_EQ(ReadBytes(path), (Bytes{0x00, 0x0A, 0x0D, 0x1A}));
    EXPECT_EQ(ModeOf(path) & 0777, 0640u);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"old"});
}

TEST(WriteFileReplacing, LongestValidNameCanBeReplaced) {
    TempDir dir;
    const std::string path = dir.Path(std::string(255, 'n'));
    Write(path, {1});
    Write(path, {2, 3});
    EXPECT_EQ(ReadBytes(path), (Bytes{2, 3}));
    EXPECT_EQ(dir.Entries().size(), 1u);
}

TEST(WriteFileReplacing, EmptyContentGivesAnEmptyFile) {
    TempDir dir;
    WriteBytes(dir.Path("f"), Pattern(10));
    WriteFileReplacing(dir.Path("f"), nullptr, 0);
    EXPECT_TRUE(ReadBytes(dir.Path("f")).empty());
}

TEST(WriteFileReplacing, SymbolicLinkKeepsPointingAtItsReplacedTarget) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.Path("sub").c_str(), 0755), 0);
    WriteBytes(dir.Path("sub/target"), Pattern(100));
    ASSERT_EQ(symlink("sub/target", dir.Path("link").c_str()), 0);
    ASSERT_EQ(symlink("link", dir.Path("link2").c_str()), 0);
    Write(dir.Path("link2"), {7, 8, 9});
    EXPECT_TRUE(S_ISLNK(ModeOf(dir.Path("link"))));
    EXPECT_TRUE(S_ISLNK(ModeOf(dir.Path("link2"))));
    EXPECT_EQ(ReadBytes(dir.Path("sub/target")), (Bytes{7, 8, 9}));
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"link", "link2", "sub"}));
}

TEST(WriteFileReplacing, UncreatablePathsNameThePathAndChangeNothing) {
    TempDir dir;
    WriteBytes(dir.Path("plain"), {1});
    for (const std::string& path :
         {dir.Path("missing/f"), dir.Root(), dir.Path("plain/below"), std::string()}) {
        try {
            Write(path, {1, 2});
            FAIL() << "wrote " << path;
        } catch (const EFCreateError& e) {
            EXPECT_EQ(e.Message, "Cannot create file " + path);
        }
    }
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"plain"});
    EXPECT_EQ(ReadBytes(dir.Path("plain")), Bytes{1});
}

TEST(WriteFileReplacing, ReadOnlyFileIsNotReplaced) {
    TempDir dir;
    chmod(dir.Root().c_str(), 0777); // the folder itself is writable
    const std::string path = dir.Path("protected");
    WriteBytes(path, {5, 5});
    chmod(path.c_str(), 0444);
    const int outcome = RunAsOrdinaryUser([&] {
        try {
            Write(path, {1});
            return 1;
        } catch (const EFCreateError& e) {
            return e.Message == "Cannot create file " + path ? 0 : 2;
        }
    });
    EXPECT_EQ(outcome, 0);
    EXPECT_EQ(ReadBytes(path), (Bytes{5, 5}));
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"protected"});
}

TEST(WriteFileReplacing, FifoWithoutReaderFailsAtOnceAndStaysAFifo) {
    TempDir dir;
    const std::string fifo = dir.Path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_THROW(Write(fifo, {1}), EFCreateError);
    EXPECT_TRUE(S_ISFIFO(ModeOf(fifo)));
}

// Devices are written in place: renaming over them would replace the node.
class DeviceDestination : public testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = WhyNotRealRoot("making device nodes"); !why.empty())
            GTEST_SKIP() << why;
    }
    std::string MakeDevice(const char* name, unsigned minor) {
        const std::string path = dir.Path(name);
        EXPECT_EQ(mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minor)), 0);
        return path;
    }
    TempDir dir;
};

TEST_F(DeviceDestination, NullDeviceIsWrittenInPlace) {
    const std::string null = MakeDevice("null", 3);
    Write(null, Pattern(100000));
    EXPECT_TRUE(S_ISCHR(ModeOf(null)));
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"null"});
}

TEST_F(DeviceDestination, FullDeviceIsAWriteError) {
    const std::string full = MakeDevice("full", 7);
    try {
        Write(full, Pattern(10));
        FAIL() << "wrote to a full device";
    } catch (const EWriteError& e) {
        EXPECT_EQ(e.Message, "Stream write error");
    }
    EXPECT_TRUE(S_ISCHR(ModeOf(full)));
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"full"});
}

// A write that stops part-way, here at the process's file size limit.
class FileSizeLimit : public testing::Test {
protected:
    void SetUp() override {
        platform::SetUpProcess();
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit tight = saved_;
        tight.rlim_cur = 4096;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    }
    void TearDown() override { setrlimit(RLIMIT_FSIZE, &saved_); }
    TempDir dir;

private:
    rlimit saved_;
};

TEST_F(FileSizeLimit, FailedWriteKeepsTheOldContentAndLeavesNoStrayFile) {
    const std::string path = dir.Path("keep");
    WriteBytes(path, Pattern(3000));
    try {
        Write(path, Pattern(10000));
        FAIL() << "write past the limit succeeded";
    } catch (const EWriteError& e) {
        EXPECT_EQ(e.Message, "Stream write error");
    }
    EXPECT_EQ(ReadBytes(path), Pattern(3000));
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"keep"});
}

TEST_F(FileSizeLimit, FailedWriteOfANewNameCreatesNothing) {
    EXPECT_THROW(Write(dir.Path("new"), Pattern(10000)), EWriteError);
    EXPECT_TRUE(dir.Entries().empty());
}

// Injected faults: every file-system call of the save, failing one at a time.

const Bytes kOld = Pattern(3000);
const Bytes kNew = Pattern(20000);
constexpr mode_t kOldMode = 0640;

// The new content in four writes, so that a fault can strike part way.
ContentWriter InFourWrites() {
    return [](const platform::File& fd, platform::WriteTarget) {
        for (std::size_t part = 0; part < 4; ++part) {
            if (!platform::WriteAll(fd, kNew.data() + part * 5000, 5000))
                return false;
        }
        return true;
    };
}

// The failure a save ended with, as its kind and message; "saved" when it
// did not fail.
std::string Outcome(const std::string& path) {
    try {
        WriteFileReplacing(path, InFourWrites());
        return "saved";
    } catch (const EFCreateError& e) {
        return "EFCreateError: " + e.Message;
    } catch (const EWriteError& e) {
        return "EWriteError: " + e.Message;
    } catch (const Exception& e) {
        return "Exception: " + e.Message;
    }
}

Fault Fail(Call call, int error, int nth = 1) {
    return {call, error, nth};
}

// Where the file system has no unnamed files: the named temporary is used.
// (The third openat of a save to a file or a new name: after the folder and
// the entry.)
const Fault kNoUnnamedFile = Fail(Call::Openat, EOPNOTSUPP, 3);

ino_t InodeOf(const std::string& path) {
    struct stat st;
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    return st.st_ino;
}

// The destination a row saves to: an existing file "dest" (mode 0640), a
// link "link" to it, the new name "dest", or the existing file reached
// through a link to its folder ("here/dest", here -> .).
enum class Kind { Existing, Link, NewName, ThroughFolderLink };

class SaveFixture : public testing::Test {
protected:
    void Prepare(Kind kind) {
        if (kind != Kind::NewName) {
            WriteBytes(dest, kOld);
            ASSERT_EQ(chmod(dest.c_str(), kOldMode), 0);
        }
        if (kind == Kind::Link) {
            ASSERT_EQ(symlink("dest", dir.Path("link").c_str()), 0);
        }
        if (kind == Kind::ThroughFolderLink) {
            ASSERT_EQ(symlink(".", dir.Path("here").c_str()), 0);
        }
        shown = kind == Kind::Link                ? dir.Path("link")
                : kind == Kind::ThroughFolderLink ? dir.Path("here/dest")
                                                  : dest;
        before = dir.Entries();
        if (kind != Kind::NewName)
            inode = InodeOf(dest);
    }
    bool NeedsRoot(const std::vector<Fault>& faults) const {
        for (const Fault& fault : faults) {
            if (fault.call == Call::Fchown && geteuid() != 0)
                return true;
        }
        return false;
    }

    TempDir dir;
    const std::string dest = dir.Path("dest");
    std::string shown;
    std::vector<std::string> before;
    ino_t inode = 0;
};

enum class Expect {
    CreateError,
    WriteError,
    // The new content has taken the destination's place, whole, but the
    // folder could not be flushed after: not reported as a success.
    ReplacedButWriteError,
};

struct FaultRow {
    const char* name;
    Kind kind;
    std::vector<Fault> faults;
    Expect expected;
};

void PrintTo(const FaultRow& row, std::ostream* out) {
    *out << row.name;
}

class SaveFault : public SaveFixture, public testing::WithParamInterface<FaultRow> {};

// The three promises: the old destination intact (or, where so marked, the
// new content complete), no stray file, a message that is not success.
TEST_P(SaveFault, KeepsTheOldFileLeavesNoStrayFileAndReportsTheFailure) {
    const FaultRow& row = GetParam();
    if (NeedsRoot(row.faults))
        GTEST_SKIP() << WhyNotRoot("keeping the owner, which is only tried as root,");
    Prepare(row.kind);
    std::string outcome;
    {
        InjectedFaults faults(row.faults);
        outcome = Outcome(shown);
        EXPECT_TRUE(faults.AllReached()) << "the fault was never reached";
    }
    EXPECT_EQ(outcome, row.expected == Expect::CreateError
                           ? "EFCreateError: Cannot create file " + shown
                           : "EWriteError: Stream write error");
    EXPECT_EQ(dir.Entries(), before);
    if (row.kind == Kind::NewName)
        return;
    EXPECT_EQ(ReadBytes(dest), row.expected == Expect::ReplacedButWriteError ? kNew : kOld);
    EXPECT_EQ(ModeOf(dest) & 07777, kOldMode);
    if (row.kind == Kind::Link) {
        EXPECT_TRUE(S_ISLNK(ModeOf(shown)));
    }
}

// Calls of a save to an existing file, in order: openat of the folder,
// fstat of it, openat of the entry (as a path, not following a link), fstat
// of it, faccessat (may it be written), openat (unnamed file, relative to the
// folder) or a further openat (named), faccessat (/proc), fchown, fchmod,
// write..., fsync, linkat (hidden name), close, renameat, fsync of the
// folder. To a new name: openat of the folder, fstat, openat of the entry
// (no such file), openat of the unnamed file, faccessat, write..., linkat
// (the name itself), close. Through a link "link" -> "dest": the folder and
// the link (openat, fstat, openat, fstat), readlinkat, then the target's
// folder and entry (openat 3 and 4, fstat 3 and 4) and the rest as above.
const FaultRow kFaultRows[] = {
    {"FolderOpenEIO", Kind::Existing, {Fail(Call::Openat, EIO)}, Expect::CreateError},
    // Out of descriptors before anything changed: the folder is opened first.
    {"FolderOpenEMFILE", Kind::Existing, {Fail(Call::Openat, EMFILE)}, Expect::CreateError},
    {"FolderStatEIO", Kind::Existing, {Fail(Call::Fstat, EIO)}, Expect::CreateError},
    {"DestinationOpenEIO", Kind::Existing, {Fail(Call::Openat, EIO, 2)}, Expect::CreateError},
    {"DestinationOpenEACCES", Kind::Existing, {Fail(Call::Openat, EACCES, 2)}, Expect::CreateError},
    {"DestinationOpenENOMEM", Kind::Existing, {Fail(Call::Openat, ENOMEM, 2)}, Expect::CreateError},
    {"DestinationStatEIO", Kind::Existing, {Fail(Call::Fstat, EIO, 2)}, Expect::CreateError},
    {"WritableCheckEIO", Kind::Existing, {Fail(Call::Faccessat, EIO)}, Expect::CreateError},
    {"UnnamedTemporaryEIO", Kind::Existing, {Fail(Call::Openat, EIO, 3)}, Expect::CreateError},
    {"UnnamedTemporaryENOSPC", Kind::Existing, {Fail(Call::Openat, ENOSPC, 3)}, Expect::CreateError},
    {"UnnamedTemporaryEMFILE", Kind::Existing, {Fail(Call::Openat, EMFILE, 3)}, Expect::CreateError},
    {"NamedTemporaryEIO",
     Kind::Existing,
     {kNoUnnamedFile, Fail(Call::Openat, EIO, 4)},
     Expect::CreateError},
    {"OwnerEPERM", Kind::Existing, {Fail(Call::Fchown, EPERM)}, Expect::CreateError},
    {"ModeEIO", Kind::Existing, {Fail(Call::Fchmod, EIO)}, Expect::CreateError},
    {"NamedModeEPERM",
     Kind::Existing,
     {kNoUnnamedFile, Fail(Call::Fchmod, EPERM)},
     Expect::CreateError},
    {"FirstWriteENOSPC", Kind::Existing, {Fail(Call::Write, ENOSPC)}, Expect::WriteError},
    {"ThirdWriteEIO", Kind::Existing, {Fail(Call::Write, EIO, 3)}, Expect::WriteError},
    {"NamedThirdWriteENOSPC",
     Kind::Existing,
     {kNoUnnamedFile, Fail(Call::Write, ENOSPC, 3)},
     Expect::WriteError},
    {"FileFlushEIO", Kind::Existing, {Fail(Call::Fsync, EIO)}, Expect::WriteError},
    {"NamedFileFlushEIO",
     Kind::Existing,
     {kNoUnnamedFile, Fail(Call::Fsync, EIO)},
     Expect::WriteError},
    {"HiddenNameEIO", Kind::Existing, {Fail(Call::Linkat, EIO)}, Expect::CreateError},
    {"HiddenNameENOSPC", Kind::Existing, {Fail(Call::Linkat, ENOSPC)}, Expect::CreateError},
    {"CloseEIO", Kind::Existing, {Fail(Call::Close, EIO)}, Expect::WriteError},
    {"NamedCloseEIO", Kind::Existing, {kNoUnnamedFile, Fail(Call::Close, EIO)}, Expect::WriteError},
    {"RenameEIO", Kind::Existing, {Fail(Call::Renameat, EIO)}, Expect::CreateError},
    {"NamedRenameEIO",
     Kind::Existing,
     {kNoUnnamedFile, Fail(Call::Renameat, EIO)},
     Expect::CreateError},
    {"FolderFlushEIO", Kind::Existing, {Fail(Call::Fsync, EIO, 2)}, Expect::ReplacedButWriteError},
    {"FolderFlushENOSPC",
     Kind::Existing,
     {Fail(Call::Fsync, ENOSPC, 2)},
     Expect::ReplacedButWriteError},
    {"LinkFolderOpenEIO", Kind::Link, {Fail(Call::Openat, EIO)}, Expect::CreateError},
    {"LinkStatEIO", Kind::Link, {Fail(Call::Fstat, EIO, 2)}, Expect::CreateError},
    {"ReadlinkEIO", Kind::Link, {Fail(Call::Readlinkat, EIO)}, Expect::CreateError},
    {"ReadlinkENOMEM", Kind::Link, {Fail(Call::Readlinkat, ENOMEM)}, Expect::CreateError},
    {"LinkTargetFolderOpenEMFILE", Kind::Link, {Fail(Call::Openat, EMFILE, 3)}, Expect::CreateError},
    {"LinkTargetOpenELOOP", Kind::Link, {Fail(Call::Openat, ELOOP, 4)}, Expect::CreateError},
    {"LinkTargetStatEIO", Kind::Link, {Fail(Call::Fstat, EIO, 4)}, Expect::CreateError},
    {"LinkTargetWriteENOSPC", Kind::Link, {Fail(Call::Write, ENOSPC, 2)}, Expect::WriteError},
    {"LinkTargetFolderFlushEIO",
     Kind::Link,
     {Fail(Call::Fsync, EIO, 2)},
     Expect::ReplacedButWriteError},
    // The walk's steps to the destination's folder: /, tmp, the test's
    // folder (each opened, then examined), and a link to a folder on the way.
    {"PathRootOpenEIO", Kind::Existing, {Fail(Call::OpenatOnPath, EIO)}, Expect::CreateError},
    {"PathFolderOpenEACCES", Kind::Existing, {Fail(Call::OpenatOnPath, EACCES, 3)}, Expect::CreateError},
    {"PathFolderStatEIO", Kind::Existing, {Fail(Call::FstatOnPath, EIO, 3)}, Expect::CreateError},
    {"PathLinkTargetOpenEMFILE", Kind::Link, {Fail(Call::OpenatOnPath, EMFILE, 4)}, Expect::CreateError},
    {"PathFolderLinkStatEIO", Kind::ThroughFolderLink, {Fail(Call::FstatOnPath, EIO, 4)}, Expect::CreateError},
    {"PathFolderLinkReadlinkEIO", Kind::ThroughFolderLink, {Fail(Call::ReadlinkatOnPath, EIO)}, Expect::CreateError},
    {"PathFolderLinkReadlinkENOMEM", Kind::ThroughFolderLink, {Fail(Call::ReadlinkatOnPath, ENOMEM)}, Expect::CreateError},
    // Written in place (the folder refuses new files): emptying it fails
    // before anything is written.
    {"InPlaceTruncateEIO", Kind::Existing, {Fail(Call::Openat, EACCES, 3), Fail(Call::Ftruncate, EIO)}, Expect::CreateError},
    {"NewNameFolderOpenEIO", Kind::NewName, {Fail(Call::Openat, EIO)}, Expect::CreateError},
    {"NewNameOpenEIO", Kind::NewName, {Fail(Call::Openat, EIO, 2)}, Expect::CreateError},
    {"NewNameOpenEACCES", Kind::NewName, {Fail(Call::Openat, EACCES, 2)}, Expect::CreateError},
    {"NewNameTemporaryEACCES", Kind::NewName, {Fail(Call::Openat, EACCES, 3)}, Expect::CreateError},
    {"NewNameWriteENOSPC", Kind::NewName, {Fail(Call::Write, ENOSPC, 2)}, Expect::WriteError},
    {"NewNameLinkEIO", Kind::NewName, {Fail(Call::Linkat, EIO)}, Expect::CreateError},
    {"NewNameCloseEIO", Kind::NewName, {Fail(Call::Close, EIO)}, Expect::WriteError},
    {"NewNameNamedWriteENOSPC",
     Kind::NewName,
     {kNoUnnamedFile, Fail(Call::Write, ENOSPC)},
     Expect::WriteError},
    {"NewNameNamedRenameEIO",
     Kind::NewName,
     {kNoUnnamedFile, Fail(Call::Renameat, EIO)},
     Expect::CreateError},
};

INSTANTIATE_TEST_SUITE_P(Rows, SaveFault, testing::ValuesIn(kFaultRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Refusals that a save works around: it still saves, whole, with no stray
// file, keeping the mode; in place (the same file) where marked.
struct DetourRow {
    const char* name;
    Kind kind;
    std::vector<Fault> faults;
    bool inPlace;
};

void PrintTo(const DetourRow& row, std::ostream* out) {
    *out << row.name;
}

class SaveDetour : public SaveFixture, public testing::WithParamInterface<DetourRow> {};

TEST_P(SaveDetour, SavesTheNewContentWhole) {
    const DetourRow& row = GetParam();
    Prepare(row.kind);
    {
        InjectedFaults faults(row.faults);
        EXPECT_EQ(Outcome(shown), "saved");
        EXPECT_TRUE(faults.AllReached()) << "the fault was never reached";
    }
    EXPECT_EQ(ReadBytes(dest), kNew);
    EXPECT_EQ(dir.Entries(), row.kind == Kind::NewName ? std::vector<std::string>{"dest"} : before);
    if (row.kind == Kind::NewName)
        return;
    EXPECT_EQ(ModeOf(dest) & 07777, kOldMode);
    EXPECT_EQ(InodeOf(dest) == inode, row.inPlace);
}

const DetourRow kDetourRows[] = {
    {"UnnamedFileEOPNOTSUPP", Kind::Existing, {Fail(Call::Openat, EOPNOTSUPP, 3)}, false},
    {"UnnamedFileEISDIR", Kind::Existing, {Fail(Call::Openat, EISDIR, 3)}, false},
    {"UnnamedFileEINVAL", Kind::Existing, {Fail(Call::Openat, EINVAL, 3)}, false},
    {"NoProcToNameTheFile", Kind::Existing, {Fail(Call::Faccessat, ENOENT, 3)}, false},
    {"HiddenNameTaken", Kind::Existing, {Fail(Call::Linkat, EEXIST)}, false},
    {"NamedTemporaryNameTaken",
     Kind::Existing,
     {kNoUnnamedFile, Fail(Call::Openat, EEXIST, 4)},
     false},
    {"WriteInterrupted", Kind::Existing, {Fail(Call::Write, EINTR, 2)}, false},
    // A folder we may not read is opened as a path only, and not flushed.
    {"FolderNotReadable", Kind::Existing, {Fail(Call::Openat, EACCES)}, false},
    {"FolderRefusesFilesEACCES", Kind::Existing, {Fail(Call::Openat, EACCES, 3)}, true},
    {"FolderRefusesFilesEPERM", Kind::Existing, {Fail(Call::Openat, EPERM, 3)}, true},
    {"FolderRefusesFilesEROFS", Kind::Existing, {Fail(Call::Openat, EROFS, 3)}, true},
    {"NamedFolderRefusesFiles",
     Kind::Existing,
     {kNoUnnamedFile, Fail(Call::Openat, EACCES, 4)},
     true},
    // The non-blocking flag cannot be read or cleared: the writes wait in
    // poll where they must.
    {"InPlaceFlagsUnread", Kind::Existing, {Fail(Call::Openat, EACCES, 3), Fail(Call::Fcntl, EIO)}, true},
    {"InPlaceFlagsKept", Kind::Existing, {Fail(Call::Openat, EACCES, 3), Fail(Call::Fcntl, EIO, 2)}, true},
    {"NewNameTakenWhileWritten", Kind::NewName, {Fail(Call::Linkat, EEXIST)}, false},
    {"NewNameWithoutUnnamedFile", Kind::NewName, {kNoUnnamedFile}, false},
};

INSTANTIATE_TEST_SUITE_P(Rows, SaveDetour, testing::ValuesIn(kDetourRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SaveFixture, TemporaryFileHasNoNameWhileWritten) {
    for (Kind kind : {Kind::Existing, Kind::NewName}) {
        TempDir fresh;
        const std::string path = fresh.Path("dest");
        if (kind == Kind::Existing)
            WriteBytes(path, kOld);
        std::vector<std::string> seen;
        {
            InjectedFaults faults({{Call::Write, 0, 3, 0, [&] { seen = fresh.Entries(); }}});
            EXPECT_EQ(Outcome(path), "saved");
        }
        EXPECT_EQ(seen, kind == Kind::Existing ? std::vector<std::string>{"dest"}
                                               : std::vector<std::string>{});
        EXPECT_EQ(ReadBytes(path), kNew);
    }
}

// The file and then the folder when an existing file is replaced; nothing
// for a new name, which has no old content to lose.
TEST_F(SaveFixture, FlushesOnlyWhenReplacing) {
    Prepare(Kind::NewName);
    InjectedFaults faults;
    ASSERT_EQ(Outcome(dest), "saved");
    EXPECT_EQ(faults.Calls(Call::Fsync), 0);
    ASSERT_EQ(Outcome(dest), "saved");
    EXPECT_EQ(faults.Calls(Call::Fsync), 2);
}

// The one case that cannot keep the old content: no file may be made beside
// it, so it is emptied and written in place. The failure is still reported
// and leaves nothing behind.
TEST_F(SaveFixture, FailedWriteInPlaceIsReportedAndLeavesNoStrayFile) {
    Prepare(Kind::Existing);
    {
        InjectedFaults faults({Fail(Call::Openat, EACCES, 3), Fail(Call::Write, ENOSPC, 2)});
        EXPECT_EQ(Outcome(dest), "EWriteError: Stream write error");
    }
    EXPECT_EQ(dir.Entries(), before);
    EXPECT_EQ(InodeOf(dest), inode);
}

// The save tells its writer what it writes into. Its new private file has
// no name yet, holds nothing, stands at its start and reads back: there
// alone may a copy leave holes and read back what it wrote. Everything else
// is shared: a file written in place, a device, one of the process's own
// streams, and the named temporary file of a file system without unnamed
// files.
enum class Where { Fixture, NullDevice, OwnStream };

struct TargetRow {
    const char* name;
    Kind kind;
    std::vector<Fault> faults;
    Where where;
    platform::WriteTarget target;
};

void PrintTo(const TargetRow& row, std::ostream* out) {
    *out << row.name;
}

class SaveTarget : public SaveFixture, public testing::WithParamInterface<TargetRow> {};

// True when fd is a regular file with no name, empty, at its start, open
// for reading and writing.
bool NewAndPrivate(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 0 && st.st_size == 0 &&
           lseek(fd, 0, SEEK_CUR) == 0 && (fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR;
}

TEST_P(SaveTarget, TheWriterIsToldWhatItWritesInto) {
    const TargetRow& row = GetParam();
    Prepare(row.kind);
    const int stream = open(dir.Path("stream").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(stream, 0);
    const std::string path = row.where == Where::NullDevice  ? "/dev/null"
                             : row.where == Where::OwnStream ? "/dev/fd/" + std::to_string(stream)
                                                             : dest;
    std::optional<platform::WriteTarget> told;
    bool newAndPrivate = false;
    {
        InjectedFaults faults(row.faults);
        WriteFileReplacing(path, [&](const platform::File& file, platform::WriteTarget target) {
            told = target;
            newAndPrivate = NewAndPrivate(static_cast<int>(file.Native()));
            return platform::WriteAll(file, kNew.data(), kNew.size());
        });
        EXPECT_TRUE(faults.AllReached());
    }
    close(stream);
    EXPECT_EQ(told, row.target);
    if (row.target == platform::WriteTarget::NewPrivateFile) {
        EXPECT_TRUE(newAndPrivate);
    }
    if (row.where == Where::Fixture) {
        EXPECT_EQ(ReadBytes(dest), kNew);
    }
}

// clang-format off
const TargetRow kTargetRows[] = {
    {"NewName",        Kind::NewName,  {},                             Where::Fixture,    platform::WriteTarget::NewPrivateFile},
    {"ReplacedFile",   Kind::Existing, {},                             Where::Fixture,    platform::WriteTarget::NewPrivateFile},
    {"NamedTemporary", Kind::NewName,  {kNoUnnamedFile},               Where::Fixture,    platform::WriteTarget::Shared},
    {"WrittenInPlace", Kind::Existing, {Fail(Call::Openat, EACCES, 3)}, Where::Fixture,    platform::WriteTarget::Shared},
    {"Device",         Kind::NewName,  {},                             Where::NullDevice, platform::WriteTarget::Shared},
    {"OwnStream",      Kind::NewName,  {},                             Where::OwnStream,  platform::WriteTarget::Shared},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Rows, SaveTarget, testing::ValuesIn(kTargetRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WriteFileReplacing, LinkChainsEndWithinFortyLinks) {
    struct Case {
        const char* name;
        int links;
        bool loop;
    };
    for (const Case& c : {Case{"forty links", 40, false}, Case{"forty-one links", 41, false},
                          Case{"a loop", 2, true}}) {
        TempDir dir;
        WriteBytes(dir.Path("target"), kOld);
        for (int i = 1; i <= c.links; ++i) {
            const std::string next = c.loop && i == c.links ? "l1"
                                     : i == c.links         ? "target"
                                                            : "l" + std::to_string(i + 1);
            ASSERT_EQ(symlink(next.c_str(), dir.Path("l" + std::to_string(i)).c_str()), 0);
        }
        const auto before = dir.Entries();
        const std::string outcome = Outcome(dir.Path("l1"));
        EXPECT_EQ(dir.Entries(), before) << c.name;
        for (int i = 1; i <= c.links; ++i)
            EXPECT_TRUE(S_ISLNK(ModeOf(dir.Path("l" + std::to_string(i))))) << c.name;
        if (c.links == 40 && !c.loop) {
            EXPECT_EQ(outcome, "saved");
            EXPECT_EQ(ReadBytes(dir.Path("target")), kNew);
        } else {
            EXPECT_EQ(outcome, "EFCreateError: Cannot create file " + dir.Path("l1")) << c.name;
            EXPECT_EQ(ReadBytes(dir.Path("target")), kOld) << c.name;
        }
    }
}

// A file that an ordinary user may write, in a folder where that user may
// not put another file in its place: written in place, keeping its owner.
struct FolderRow {
    const char* name;
    mode_t folderMode;
};

void PrintTo(const FolderRow& row, std::ostream* out) {
    *out << row.name;
}

class FolderOfSomeoneElse : public testing::TestWithParam<FolderRow> {};

TEST_P(FolderOfSomeoneElse, WritableFileIsWrittenInPlace) {
    BYTECARVE_SKIP_UNLESS_ROOT("making a folder of someone else");
    TempDir dir;
    const std::string path = dir.Path("shared");
    WriteBytes(path, kOld);
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(chmod(dir.Root().c_str(), GetParam().folderMode), 0);
    const ino_t inode = InodeOf(path);
    const std::string newName = dir.Path("new");
    const int outcome = RunAsOrdinaryUser([&] {
        if (Outcome(path) != "saved")
            return 1;
        return Outcome(newName) == (GetParam().folderMode & 0002 ? "saved"
                                                                 : "EFCreateError: Cannot create "
                                                                   "file " +
                                                                       newName)
                   ? 0
                   : 2;
    });
    EXPECT_EQ(outcome, 0);
    EXPECT_EQ(ReadBytes(path), kNew);
    EXPECT_EQ(InodeOf(path), inode);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    std::vector<std::string> expected{"shared"};
    if (GetParam().folderMode & 0002)
        expected.insert(expected.begin(), "new");
    EXPECT_EQ(dir.Entries(), expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, FolderOfSomeoneElse,
                         testing::Values(FolderRow{"ReadOnly", 0555}, FolderRow{"Sticky", 01777}),
                         [](const auto& info) { return std::string(info.param.name); });

// A save stopped by a signal, in a child process: the signal strikes at a
// chosen call. Afterwards the folder holds the old destination, intact, and
// nothing else, and the child ended by that signal.
struct KillRow {
    const char* name;
    int signal;
    Kind kind;
    std::vector<Fault> faults;
};

void PrintTo(const KillRow& row, std::ostream* out) {
    *out << row.name;
}

class SaveKilled : public testing::TestWithParam<KillRow> {};

TEST_P(SaveKilled, LeavesTheOldFileAndNoStrayFile) {
    const KillRow& row = GetParam();
    TempDir dir;
    const std::string path = dir.Path("dest");
    if (row.kind == Kind::Existing)
        WriteBytes(path, kOld);
    const auto before = dir.Entries();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        platform::SetUpProcess();
        InjectedFaults faults(row.faults);
        Outcome(path);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == row.signal) << "status " << status;
    EXPECT_EQ(dir.Entries(), before);
    if (row.kind == Kind::Existing) {
        EXPECT_EQ(ReadBytes(path), kOld);
    }
}

Fault Kill(int signal, Call call, int nth) {
    return {call, 0, nth, signal};
}

const KillRow kKillRows[] = {
    {"SigkillWhileWriting", SIGKILL, Kind::Existing, {Kill(SIGKILL, Call::Write, 3)}},
    {"SigkillWhileWritingANewName", SIGKILL, Kind::NewName, {Kill(SIGKILL, Call::Write, 3)}},
    {"SigtermWhileWriting", SIGTERM, Kind::Existing, {Kill(SIGTERM, Call::Write, 3)}},
    {"SigtermBeforeTheRename", SIGTERM, Kind::Existing, {Kill(SIGTERM, Call::Renameat, 1)}},
    {"SigintBeforeTheRename", SIGINT, Kind::Existing, {Kill(SIGINT, Call::Renameat, 1)}},
    {"SigintWhileWritingNamed",
     SIGINT,
     Kind::Existing,
     {kNoUnnamedFile, Kill(SIGINT, Call::Write, 3)}},
    {"SigtermWhileWritingNamed",
     SIGTERM,
     Kind::Existing,
     {kNoUnnamedFile, Kill(SIGTERM, Call::Write, 3)}},
    {"SighupWhileWritingNamed",
     SIGHUP,
     Kind::Existing,
     {kNoUnnamedFile, Kill(SIGHUP, Call::Write, 3)}},
    {"SighupBeforeTheNamedRename",
     SIGHUP,
     Kind::Existing,
     {kNoUnnamedFile, Kill(SIGHUP, Call::Renameat, 1)}},
    {"SigtermWhileWritingANewNameNamed",
     SIGTERM,
     Kind::NewName,
     {kNoUnnamedFile, Kill(SIGTERM, Call::Write, 2)}},
};

INSTANTIATE_TEST_SUITE_P(Rows, SaveKilled, testing::ValuesIn(kKillRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SetUpProcess, LeavesIgnoredSignalsIgnored) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGHUP, SIG_IGN);
        platform::SetUpProcess();
        struct sigaction hup {};
        sigaction(SIGHUP, nullptr, &hup);
        _exit(hup.sa_handler == SIG_IGN ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace
} // namespace bytecarve
