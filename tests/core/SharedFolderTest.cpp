// A save run as root is not steered by what another user put on its way.
// In a shared folder (sticky and writable by others, like /tmp) a link (as
// the destination or as a folder on the way to it), a FIFO or a file of
// theirs is refused, whatever the system's own protection settings say.
// Anywhere, a step from another user's entry to one that user does not own
// is refused: their link to root's file or folder, in a folder open to all
// without the sticky bit or in a folder of their own, and root's entry in
// their folder. The planting is done by a second, unprivileged user
// (nobody); their links to their own files, root's own entries, and saves
// by nobody through nobody's or root's links are used as before.

#include "Exceptions.h"
#include "FileSystem.h"
#include "OtherUser.h"
#include "TempDir.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bytecarve::test {
namespace {

BYTECARVE_TESTS_NEED_ROOT(SharedFolder);

std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Link: to root's file private/victim. FolderLink: to root's private
// folder, saved to as out/victim. LinkToTheirs: to nobody's file
// theirs/own. FolderLinkToTheirs: to nobody's folder theirs, saved to as
// out/own.
enum class Planted { Link, DanglingLink, FolderLink, Fifo, File, LinkToTheirs, FolderLinkToTheirs };
enum class Planter { Nobody, Root };
enum class Caller { Root, Nobody };

struct PlantRow {
    const char* name;
    Planted planted;
    Planter planter;
    mode_t folderMode;        // of the folder holding the destination
    bool folderOfNobody;      // the folder belongs to nobody
    bool throughRootsLink;    // saved through root's own link to the entry
    bool refused;
    Caller caller = Caller::Root; // who saves
};

void PrintTo(const PlantRow& row, std::ostream* out) {
    *out << row.name;
}

// dir (0755, root's): "private" (0700, root's) holding "victim", "theirs"
// (0755, nobody's) holding nobody's "own", and "shared" with the row's
// mode, where the destination "out" is planted.
class SharedFolder : public testing::TestWithParam<PlantRow> {
protected:
    void SetUp() override {
        BYTECARVE_SKIP_UNLESS_ROOT("planting as another user");
        ASSERT_EQ(chmod(dir.Root().c_str(), 0755), 0);
        ASSERT_EQ(mkdir(privateFolder.c_str(), 0700), 0);
        WriteBytes(victim, kOld);
        ASSERT_EQ(mkdir(theirs.c_str(), 0755), 0);
        WriteBytes(own, kOld);
        ASSERT_EQ(chmod(own.c_str(), 0644), 0);
        ASSERT_EQ(chown(own.c_str(), kNobody.uid, kNobody.gid), 0);
        ASSERT_EQ(chown(theirs.c_str(), kNobody.uid, kNobody.gid), 0);
        ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
        ASSERT_EQ(chmod(shared.c_str(), 01777), 0); // writable by nobody while planting
    }

    // Makes the row's entry at out, as the row's planter.
    void Plant(const PlantRow& row) {
        const auto make = [&] {
            switch (row.planted) {
            case Planted::Link:
                return symlink(victim.c_str(), out.c_str()) == 0;
            case Planted::DanglingLink:
                return symlink(newInPrivate.c_str(), out.c_str()) == 0;
            case Planted::FolderLink:
                return symlink(privateFolder.c_str(), out.c_str()) == 0;
            case Planted::Fifo:
                return mkfifo(out.c_str(), 0666) == 0;
            case Planted::File:
                return creat(out.c_str(), 0666) >= 0 && chmod(out.c_str(), 0666) == 0;
            case Planted::LinkToTheirs:
                return symlink(own.c_str(), out.c_str()) == 0;
            case Planted::FolderLinkToTheirs:
                return symlink(theirs.c_str(), out.c_str()) == 0;
            }
            return false;
        };
        ASSERT_TRUE(row.planter == Planter::Nobody ? SucceedsAs(kNobody, make) : make());
        if (row.folderOfNobody) {
            ASSERT_EQ(chown(shared.c_str(), kNobody.uid, kNobody.gid), 0);
        }
        ASSERT_EQ(chmod(shared.c_str(), row.folderMode), 0);
    }

    TempDir dir;
    const std::string privateFolder = dir.Path("private");
    const std::string victim = dir.Path("private/victim");
    const std::string newInPrivate = dir.Path("private/new");
    const std::string theirs = dir.Path("theirs");
    const std::string own = dir.Path("theirs/own");
    const std::string shared = dir.Path("shared");
    const std::string out = dir.Path("shared/out");
    const Bytes kOld = Pattern(100);
    const Bytes kNew = Pattern(33);
};

TEST_P(SharedFolder, PlantedEntryIsRefusedAndNothingIsWrittenAnywhere) {
    const PlantRow& row = GetParam();
    Plant(row);
    std::string saved = row.planted == Planted::FolderLink          ? out + "/victim"
                        : row.planted == Planted::FolderLinkToTheirs ? out + "/own"
                                                                     : out;
    if (row.throughRootsLink) {
        saved = dir.Path("roots-link");
        ASSERT_EQ(symlink(out.c_str(), saved.c_str()), 0);
    }
    // A reader on the FIFO, as the planter would have: a block written to
    // the FIFO would wait there.
    int reader = -1;
    if (row.planted == Planted::Fifo) {
        reader = open(out.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
    }
    struct stat before;
    ASSERT_EQ(lstat(out.c_str(), &before), 0);

    const auto save = [&] {
        try {
            WriteFileReplacing(saved, kNew.data(), kNew.size());
            return std::string("saved");
        } catch (const Exception& e) {
            return e.Message;
        }
    };
    // Only whether it saved crosses back from nobody's child.
    const std::string outcome = row.caller == Caller::Root ? save()
                                : SucceedsAs(kNobody, [&] { return save() == "saved"; })
                                    ? "saved"
                                    : "Cannot create file " + saved;

    Bytes fromFifo;
    if (reader >= 0) {
        std::uint8_t buffer[256];
        const ssize_t n = read(reader, buffer, sizeof buffer);
        if (n > 0)
            fromFifo.assign(buffer, buffer + n);
        close(reader);
    }
    struct stat after;
    ASSERT_EQ(lstat(out.c_str(), &after), 0);
    // The entry stays (a file that may be used is replaced, keeping its owner).
    if (row.refused || row.planted != Planted::File) {
        EXPECT_EQ(after.st_ino, before.st_ino);
    }
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(std::filesystem::is_symlink(out), S_ISLNK(before.st_mode));

    if (row.refused) {
        EXPECT_EQ(outcome, "Cannot create file " + saved);
        EXPECT_EQ(ReadBytes(victim), kOld);
        EXPECT_EQ(ReadBytes(own), kOld);
        EXPECT_EQ(fromFifo, Bytes{});
        if (row.planted == Planted::File) {
            EXPECT_EQ(ReadBytes(out), Bytes{});
        }
    } else {
        EXPECT_EQ(outcome, "saved");
        switch (row.planted) {
        case Planted::Link:
        case Planted::FolderLink:
            EXPECT_EQ(ReadBytes(victim), kNew);
            break;
        case Planted::DanglingLink:
            EXPECT_EQ(ReadBytes(newInPrivate), kNew);
            break;
        case Planted::Fifo:
            EXPECT_EQ(fromFifo, kNew);
            break;
        case Planted::File:
            EXPECT_EQ(ReadBytes(out), kNew);
            break;
        case Planted::LinkToTheirs:
        case Planted::FolderLinkToTheirs:
            EXPECT_EQ(ReadBytes(own), kNew);
            EXPECT_EQ(std::filesystem::status(own).permissions(),
                      std::filesystem::perms(0644));
            struct stat ownStat;
            ASSERT_EQ(stat(own.c_str(), &ownStat), 0);
            EXPECT_EQ(ownStat.st_uid, kNobody.uid);
            break;
        }
    }
    // No stray file in either folder.
    const bool created = !row.refused && row.planted == Planted::DanglingLink;
    using Names = std::vector<std::string>;
    EXPECT_EQ(NamesIn(privateFolder), (created ? Names{"new", "victim"} : Names{"victim"}));
    EXPECT_EQ(NamesIn(theirs), Names{"own"});
    EXPECT_EQ(NamesIn(shared), Names{"out"});
}

// clang-format off
const PlantRow kPlantRows[] = {
    // Another user's entries in a sticky folder open to all: refused.
    {"LinkOfAnotherUser",            Planted::Link,         Planter::Nobody, 01777, false, false, true},
    {"DanglingLinkOfAnotherUser",    Planted::DanglingLink, Planter::Nobody, 01777, false, false, true},
    {"FifoOfAnotherUser",            Planted::Fifo,         Planter::Nobody, 01777, false, false, true},
    {"FileOfAnotherUser",            Planted::File,         Planter::Nobody, 01777, false, false, true},
    // Writable by the group alone is shared too (the strictest setting).
    {"LinkInAGroupWritableSticky",   Planted::Link,         Planter::Nobody, 01770, false, false, true},
    // The planted link is the second of a chain that starts with root's own.
    {"ChainThroughAPlantedLink",     Planted::Link,         Planter::Nobody, 01777, false, true,  true},
    // A planted link to a folder, on the way to the destination.
    {"FolderLinkOfAnotherUser",      Planted::FolderLink,   Planter::Nobody, 01777, false, false, true},
    // Root's own entries there: used as before.
    {"LinkOfTheCaller",              Planted::Link,         Planter::Root,   01777, false, false, false},
    {"DanglingLinkOfTheCaller",      Planted::DanglingLink, Planter::Root,   01777, false, false, false},
    {"FolderLinkOfTheCaller",        Planted::FolderLink,   Planter::Root,   01777, false, false, false},
    {"FifoOfTheCaller",              Planted::Fifo,         Planter::Root,   01777, false, false, false},
    {"FileOfTheCaller",              Planted::File,         Planter::Root,   01777, false, false, false},
    // The sticky folder's owner may put entries there (the kernel's rule),
    // but their link still may not lead to root's file.
    {"FileOfTheFolderOwner",         Planted::File,         Planter::Nobody, 01777, true,  false, false},
    {"LinkOfTheFolderOwner",         Planted::Link,         Planter::Nobody, 01777, true,  false, true},
    // Anywhere, another user's link may not lead to root's entries: in a
    // folder open to all without the sticky bit (mkdir -m 777), in a sticky
    // folder writable by its owner alone, or in a folder of their own.
    {"LinkInAWorldWritableFolder",   Planted::Link,         Planter::Nobody, 00777, false, false, true},
    {"DanglingLinkNotSticky",        Planted::DanglingLink, Planter::Nobody, 00777, false, false, true},
    {"FolderLinkNotSticky",          Planted::FolderLink,   Planter::Nobody, 00777, false, false, true},
    {"ChainThroughAPlantedLinkNotSticky", Planted::Link,    Planter::Nobody, 00777, false, true,  true},
    {"LinkInAStickyPrivateFolder",   Planted::Link,         Planter::Nobody, 01755, false, false, true},
    {"LinkInTheirOwnFolder",         Planted::Link,         Planter::Nobody, 00755, true,  false, true},
    {"DanglingLinkInTheirOwnFolder", Planted::DanglingLink, Planter::Nobody, 00755, true,  false, true},
    {"FolderLinkInTheirOwnFolder",   Planted::FolderLink,   Planter::Nobody, 00755, true,  false, true},
    // Root's entries in another user's folder: root's file is replaced by a
    // rename, which no owner of the old file can steer, and root's own link
    // is followed; nothing of theirs is written into or followed.
    {"RootsFileInTheirFolder",       Planted::File,         Planter::Root,   00755, true,  false, false},
    {"RootsLinkInTheirFolder",       Planted::Link,         Planter::Root,   00755, true,  false, false},
    // Their links to their own file or folder, and their file in a folder
    // open to all: used as before.
    {"TheirLinkToTheirFile",         Planted::LinkToTheirs, Planter::Nobody, 00777, false, false, false},
    {"TheirLinkToTheirFileInTheirFolder", Planted::LinkToTheirs, Planter::Nobody, 00755, true, false, false},
    {"TheirFolderLinkToTheirFolder", Planted::FolderLinkToTheirs, Planter::Nobody, 00777, false, false, false},
    {"TheirFileNotSticky",           Planted::File,         Planter::Nobody, 00777, false, false, false},
    {"RootsLinkToTheirFile",         Planted::LinkToTheirs, Planter::Root,   00777, false, false, false},
    {"RootsLinkInAWorldWritableFolder", Planted::Link,      Planter::Root,   00777, false, false, false},
    // Saved by nobody: their own link in their own folder, and root's link
    // to their file.
    {"CallersOwnLinkInTheirFolder",  Planted::LinkToTheirs, Planter::Nobody, 00755, true,  false, false, Caller::Nobody},
    {"RootsLinkSavedByTheirOwner",   Planted::LinkToTheirs, Planter::Root,   00755, false, true,  false, Caller::Nobody},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Rows, SharedFolder, testing::ValuesIn(kPlantRows),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace bytecarve::test
