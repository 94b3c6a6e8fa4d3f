#include "FileSystem.h"
#include "Exceptions.h"
#include "ProcessSetup.h"
#include "TempDir.h"

#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bytecarve {
namespace {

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

// Runs body as an ordinary user: in a child that drops root if it has it.
// Returns the child's exit code.
int AsOrdinaryUser(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(99);
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

TEST(WriteFileReplacing, ReadOnlyFileIsNotReplaced) {
    TempDir dir;
    chmod(dir.Root().c_str(), 0777); // the folder itself is writable
    const std::string path = dir.Path("protected");
    WriteBytes(path, {5, 5});
    chmod(path.c_str(), 0444);
    const int outcome = AsOrdinaryUser([&] {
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
        if (geteuid() != 0)
            GTEST_SKIP() << "making device nodes needs root";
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
        PrepareProcess();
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

} // namespace
} // namespace bytecarve
