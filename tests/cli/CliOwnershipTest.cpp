// The ownership rule with real users, end to end through bytecarve-cli: what
// another user can plant (their link to what they do not own, the caller's
// own open streams among it; an entry written in place that they may have
// put there) is refused with its reason and nothing written, in a dry run
// too; what no one else can steer (a rename over a regular file in a folder
// the caller may write, a folder owner's link in their own folder) is done,
// leaving the owner, group and mode the table says. The users are root,
// alice (the folder's owner), bob (another user, and in the group rows a
// member of alice's project group) and nobody.

#include "OtherUser.h"
#include "Process.h"
#include "TempDir.h"

#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bytecarve {
namespace {

using test::kAlice;
using test::kBob;
using test::kNobody;
using test::kProjectGroup;
using test::UserId;

BYTECARVE_TESTS_NEED_ROOT(CliOwnership);

const UserId kRoot{0, 0};
const UserId kMember{kBob.uid, kBob.gid, {kProjectGroup}};

// The folder a row works in: dir/place, made by root, then given its owner,
// group and mode.
std::string Folder(const test::TempDir& dir, const UserId& owner, mode_t mode,
                   gid_t group = static_cast<gid_t>(-1)) {
    const std::string folder = dir.Path("place");
    EXPECT_EQ(mkdir(folder.c_str(), 0700), 0);
    EXPECT_EQ(chown(folder.c_str(), owner.uid, group == static_cast<gid_t>(-1) ? owner.gid : group), 0);
    EXPECT_EQ(chmod(folder.c_str(), mode), 0);
    return folder;
}

// A file of user's holding bytes, with the mode given.
void FileOf(const UserId& user, const std::string& path, const test::Bytes& bytes, mode_t mode,
            gid_t group = static_cast<gid_t>(-1)) {
    test::WriteBytes(path, bytes);
    EXPECT_EQ(chown(path.c_str(), user.uid, group == static_cast<gid_t>(-1) ? user.gid : group), 0);
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
}

// A symbolic link made by user.
void LinkOf(const UserId& user, const std::string& target, const std::string& link) {
    EXPECT_TRUE(test::SucceedsAs(user, [&] { return symlink(target.c_str(), link.c_str()) == 0; }));
}

struct Stat {
    uid_t uid;
    gid_t gid;
    mode_t mode;
    bool operator==(const Stat&) const = default;
};

Stat StatOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return {st.st_uid, st.st_gid, st.st_mode & 07777};
}

const test::Bytes kOld{7, 7, 7};
const test::Bytes kBlock = test::Pattern(4);

// What a row leaves to check: the destination as given, and what must hold
// after the real run.
struct Scene {
    std::string dest;
    std::function<void()> afterwards;
};

struct OwnershipRow {
    const char* name;
    UserId caller;
    std::function<Scene(const test::TempDir& dir)> make;
    // After "bytecarve-cli: cannot write DEST: " for a refusal; empty when
    // the block is written.
    std::string refusal;
};

void PrintTo(const OwnershipRow& row, std::ostream* out) {
    *out << row.name;
}

const std::string kForeignLink =
    "refused, its path leads from another user's entry to what that user does not own";
const std::string kPlantedInPlace =
    "refused, it would be written in place and another user may have put it there";

// The caller's descriptor 3, open for appending to dir/log (the caller's own
// file): what another user's link to /proc/self/fd/3 would reach.
constexpr int kLogDescriptor = 3;

class CliOwnership : public testing::TestWithParam<OwnershipRow> {};

TEST_P(CliOwnership, RefusesWhatAnotherUserCanSteerAndNothingElse) {
    BYTECARVE_SKIP_UNLESS_ROOT("acting as several users");
    const OwnershipRow& row = GetParam();
    test::TempDir dir;
    ASSERT_EQ(chmod(dir.Root().c_str(), 0755), 0);
    FileOf(kRoot, dir.Path("src.bin"), test::Pattern(64), 0644);
    FileOf(row.caller, dir.Path("log"), {}, 0600);
    const Scene scene = row.make(dir);
    const std::string log = dir.Path("log");
    const auto run = [&](bool dryRun) {
        std::vector<std::string> args{dir.Path("src.bin"), "--start", "0", "--size", "4",
                                      "--output", scene.dest};
        if (dryRun)
            args.push_back("--dry-run");
        return test::RunProgramAs(row.caller, BYTECARVE_CLI, args, "", [&log] {
            const int fd = open(log.c_str(), O_WRONLY | O_APPEND);
            if (fd < 0 || dup2(fd, kLogDescriptor) != kLogDescriptor)
                _exit(98);
        });
    };
    const std::string refused =
        row.refusal.empty() ? ""
                            : "bytecarve-cli: cannot write " + scene.dest + ": " + row.refusal +
                                  "; nothing was written\n";
    const test::Outcome dry = run(true);
    EXPECT_EQ(dry.err, refused);
    EXPECT_EQ(dry.exitCode, row.refusal.empty() ? 0 : 1);
    const test::Outcome real = run(false);
    EXPECT_EQ(real.err, refused);
    EXPECT_EQ(real.exitCode, row.refusal.empty() ? 0 : 1);
    EXPECT_EQ(real.out, "");
    EXPECT_EQ(test::ReadBytes(log), test::Bytes{}) << "the caller's own descriptor was written";
    scene.afterwards();
}

// clang-format off
const OwnershipRow kOwnershipRows[] = {
    // Another user's link to the caller's own streams: refused, whichever
    // stream, wherever the link lies, whoever the caller is.
    {"NobodysLinkToTheCallersDescriptor", kRoot, [](const test::TempDir& dir) {
         const std::string folder = Folder(dir, kRoot, 0777);
         LinkOf(kNobody, "/proc/self/fd/3", folder + "/out.bin");
         return Scene{folder + "/out.bin", [] {}};
     }, kForeignLink},
    {"NobodysLinkToTheCallersStandardOutput", kRoot, [](const test::TempDir& dir) {
         const std::string folder = Folder(dir, kRoot, 0777);
         LinkOf(kNobody, "/proc/self/fd/1", folder + "/out.bin");
         return Scene{folder + "/out.bin", [] {}};
     }, kForeignLink},
    {"NobodysLinkToDevStdout", kRoot, [](const test::TempDir& dir) {
         const std::string folder = Folder(dir, kRoot, 0777);
         LinkOf(kNobody, "/dev/stdout", folder + "/out.bin");
         return Scene{folder + "/out.bin", [] {}};
     }, kForeignLink},
    {"NobodysLinkToDevFdInTheirOwnFolder", kRoot, [](const test::TempDir& dir) {
         const std::string folder = Folder(dir, kNobody, 0755);
         LinkOf(kNobody, "/dev/fd/3", folder + "/out.bin");
         return Scene{folder + "/out.bin", [] {}};
     }, kForeignLink},
    {"BobsLinkToAlicesDescriptor", kAlice, [](const test::TempDir& dir) {
         const std::string folder = Folder(dir, kRoot, 0777);
         LinkOf(kBob, "/proc/self/fd/3", folder + "/out.bin");
         return Scene{folder + "/out.bin", [] {}};
     }, kForeignLink},
    // Another user's link to a file they do not own (in a folder of the
    // caller's, and in the folder owner's own folder): refused.
    {"AlicesLinkToBobsFile", kRoot, [](const test::TempDir& dir) {
         const std::string folder = Folder(dir, kAlice, 0755);
         FileOf(kBob, dir.Path("bobs"), kOld, 0666);
         LinkOf(kAlice, dir.Path("bobs"), folder + "/out.bin");
         return Scene{folder + "/out.bin", [&dir] { EXPECT_EQ(test::ReadBytes(dir.Path("bobs")), kOld); }};
     }, kForeignLink},
    // Written in place into what another user may have put there: their
    // FIFO in a folder open to all, not sticky (root writes nothing into it).
    {"NobodysFifoInAFolderOpenToAll", kRoot, [](const test::TempDir& dir) {
         const std::string folder = Folder(dir, kRoot, 0777);
         const std::string fifo = folder + "/out.bin";
         EXPECT_TRUE(test::SucceedsAs(kNobody, [&] { return mkfifo(fifo.c_str(), 0666) == 0; }));
         return Scene{fifo, [] {}};
     }, kPlantedInPlace},
    // What no one else can steer. Root's second save into a user's home: the
    // first left root's file there, which a rename replaces, keeping root as
    // its owner and its mode.
    {"RootsSecondSaveIntoAUsersHome", kRoot, [](const test::TempDir& dir) {
         const std::string home = Folder(dir, kAlice, 0700);
         FileOf(kRoot, home + "/out.bin", kOld, 0644);
         return Scene{home + "/out.bin", [home] {
             EXPECT_EQ(test::ReadBytes(home + "/out.bin"), kBlock);
             EXPECT_EQ(StatOf(home + "/out.bin"), (Stat{0, 0, 0644}));
         }};
     }, ""},
    // A member of a project group, in its setgid folder (alice's, mode
    // 2775), replaces his own file, and alice's: the new file is his (an
    // ordinary user cannot give a file away; cp, writing into the old file,
    // would leave alice its owner), in the project group, with the old mode.
    {"MemberReplacesHisOwnFileInAGroupFolder", kMember, [](const test::TempDir& dir) {
         const std::string folder = Folder(dir, kAlice, 02775, kProjectGroup);
         FileOf(kMember, folder + "/out.bin", kOld, 0664, kProjectGroup);
         return Scene{folder + "/out.bin", [folder] {
             EXPECT_EQ(test::ReadBytes(folder + "/out.bin"), kBlock);
             EXPECT_EQ(StatOf(folder + "/out.bin"), (Stat{kBob.uid, kProjectGroup, 0664}));
         }};
     }, ""},
    {"MemberReplacesTheOwnersFileInAGroupFolder", kMember, [](const test::TempDir& dir) {
         const std::string folder = Folder(dir, kAlice, 02775, kProjectGroup);
         FileOf(kAlice, folder + "/out.bin", kOld, 0664, kProjectGroup);
         return Scene{folder + "/out.bin", [folder] {
             EXPECT_EQ(test::ReadBytes(folder + "/out.bin"), kBlock);
             EXPECT_EQ(StatOf(folder + "/out.bin"), (Stat{kBob.uid, kProjectGroup, 0664}));
         }};
     }, ""},
    // A folder owner's dangling link to a new name in her own folder is
    // answered as her link to that folder: both lead into what is hers.
    {"RootThroughTheOwnersDanglingLinkInHerFolder", kRoot, [](const test::TempDir& dir) {
         const std::string folder = Folder(dir, kAlice, 0755);
         LinkOf(kAlice, "new.bin", folder + "/out.bin");
         return Scene{folder + "/out.bin", [folder] {
             EXPECT_EQ(test::ReadBytes(folder + "/new.bin"), kBlock);
             EXPECT_TRUE(S_ISLNK(([&] { struct stat st {}; lstat((folder + "/out.bin").c_str(), &st); return st.st_mode; })()));
         }};
     }, ""},
    {"RootThroughTheOwnersLinkToHerFolder", kRoot, [](const test::TempDir& dir) {
         const std::string folder = Folder(dir, kAlice, 0755);
         LinkOf(kAlice, folder, folder + "/here");
         return Scene{folder + "/here/new.bin", [folder] {
             EXPECT_EQ(test::ReadBytes(folder + "/new.bin"), kBlock);
         }};
     }, ""},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Rows, CliOwnership, testing::ValuesIn(kOwnershipRows),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace bytecarve
