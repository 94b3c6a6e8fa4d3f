// The safe save's promises about what a destination is beside its bytes:
// the owner of a replaced file, and a symbolic link whose target is missing.

#include "FileSystem.h"
#include "OtherUser.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bytecarve::test {
namespace {

BYTECARVE_TESTS_NEED_ROOT(WriteFileReplacing.RootReplacingAnotherUsersFileKeepsItsOwnerAndMode);

void Write(const std::string& path, const Bytes& bytes) {
    WriteFileReplacing(path, bytes.data(), bytes.size());
}

TEST(WriteFileReplacing, RootReplacingAnotherUsersFileKeepsItsOwnerAndMode) {
    BYTECARVE_SKIP_UNLESS_ROOT("giving a file away");
    TempDir dir;
    const std::string path = dir.Path("theirs");
    WriteBytes(path, Pattern(100));
    constexpr uid_t kUser = 4321;
    constexpr gid_t kGroup = 8765;
    ASSERT_EQ(chown(path.c_str(), kUser, kGroup), 0);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    Write(path, Pattern(10));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kUser);
    EXPECT_EQ(st.st_gid, kGroup);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadBytes(path), Pattern(10));
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"theirs"});
}

// A link to a name that does not exist yet: the name it points at is
// created with the content, and the link stays a link.
TEST(WriteFileReplacing, DanglingSymbolicLinkCreatesItsTargetAndStaysALink) {
    TempDir dir;
    const std::string link = dir.Path("link");
    ASSERT_EQ(symlink("target", link.c_str()), 0);
    Write(link, Pattern(33));
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadBytes(dir.Path("target")), Pattern(33));
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"link", "target"}));
}

} // namespace
} // namespace bytecarve::test
