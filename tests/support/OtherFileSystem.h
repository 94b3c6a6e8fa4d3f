#pragma once
// A folder on another file system than a given one (POSIX only), for tests
// of a save whose source and destination cannot share blocks. It is the
// first of /dev/shm, /run/user/UID and /var/tmp that lies on another file
// system and can be written; failing that, as root, a small tmpfs mounted
// for this process alone (in a mount namespace of its own, so that nobody
// else ever sees it) on a fresh folder, unmounted and removed at the end.
// Otherwise Path() is empty and WhyNot() says why there is none.

#include "TempDir.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bytecarve::test {

class OtherFileSystem {
public:
    explicit OtherFileSystem(const std::string& near) {
        struct stat here {};
        if (stat(near.c_str(), &here) != 0) {
            whyNot_ = "cannot stat " + near + ": " + std::strerror(errno);
            return;
        }
        for (const std::string& candidate : Candidates()) {
            struct stat there {};
            if (stat(candidate.c_str(), &there) == 0 && S_ISDIR(there.st_mode) &&
                there.st_dev != here.st_dev && access(candidate.c_str(), W_OK) == 0) {
                path_ = candidate;
                return;
            }
        }
        MountPrivateTmpfs();
    }
    ~OtherFileSystem() {
        if (mounted_) {
            umount2(mount_->Root().c_str(), MNT_DETACH);
            mount_.reset();
        }
    }
    OtherFileSystem(const OtherFileSystem&) = delete;
    OtherFileSystem& operator=(const OtherFileSystem&) = delete;

    const std::string& Path() const { return path_; }
    const std::string& WhyNot() const { return whyNot_; }

private:
    static std::vector<std::string> Candidates() {
        return {"/dev/shm", "/run/user/" + std::to_string(getuid()), "/var/tmp"};
    }

    // A tmpfs that only this process sees: a mount namespace of its own, in
    // which no mount propagates back to the system's.
    void MountPrivateTmpfs() {
        const std::string none = "no writable folder on a second file system (/dev/shm, /run/user/UID "
                                 "and /var/tmp share the temporary folder's)";
        if (geteuid() != 0) {
            whyNot_ = none + ", and mounting one needs root";
            return;
        }
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            whyNot_ = none + ", and no mount namespace of its own: " + std::strerror(errno);
            return;
        }
        mount_.emplace();
        if (mount("tmpfs", mount_->Root().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0700") != 0) {
            whyNot_ = none + ", and mounting a tmpfs failed: " + std::strerror(errno);
            mount_.reset();
            return;
        }
        mounted_ = true;
        path_ = mount_->Root();
    }

    std::string path_;
    std::string whyNot_;
    std::optional<TempDir> mount_;
    bool mounted_ = false;
};

} // namespace bytecarve::test
