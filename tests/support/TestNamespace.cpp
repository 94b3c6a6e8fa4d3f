#include "TestNamespace.h"

#include "Process.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bytecarve::test {

namespace {

constexpr const char* kNewUidMap = "/usr/bin/newuidmap";
constexpr const char* kNewGidMap = "/usr/bin/newgidmap";
// The namespace's ids 1 to 65536 are subordinate ids: nobody (65534) and
// the tests' other users among them.
constexpr unsigned long kSubordinateIds = 65536;

struct IdRange {
    unsigned long start = 0;
    unsigned long count = 0;
};

// The first range of at least kSubordinateIds ids that file (/etc/subuid or
// /etc/subgid) grants to owner, by name or by number.
std::optional<IdRange> SubordinateIds(const char* file, const std::string& name,
                                      unsigned long id) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string owner, start, count;
        if (!std::getline(fields, owner, ':') || !std::getline(fields, start, ':') ||
            !std::getline(fields, count) || (owner != name && owner != std::to_string(id)))
            continue;
        char* end = nullptr;
        const IdRange range{std::strtoul(start.c_str(), &end, 10),
                            std::strtoul(count.c_str(), nullptr, 10)};
        if (range.count >= kSubordinateIds)
            return range;
    }
    return std::nullopt;
}

std::string UserName(uid_t uid) {
    const passwd* entry = getpwuid(uid);
    return entry != nullptr ? entry->pw_name : std::to_string(uid);
}

std::string GroupName(gid_t gid) {
    const group* entry = getgrgid(gid);
    return entry != nullptr ? entry->gr_name : std::to_string(gid);
}

// What the parent needs to map the child's ids; the reason when it cannot.
struct IdMaps {
    IdRange users;
    IdRange groups;
    std::string whyNot;
};

IdMaps FindIdMaps() {
    IdMaps maps;
    if (access(kNewUidMap, X_OK) != 0 || access(kNewGidMap, X_OK) != 0) {
        maps.whyNot = "newuidmap and newgidmap are missing: package uidmap";
        return maps;
    }
    const auto users = SubordinateIds("/etc/subuid", UserName(getuid()), getuid());
    const auto groups = SubordinateIds("/etc/subgid", GroupName(getgid()), getgid());
    if (!users || !groups) {
        maps.whyNot = "no " + std::to_string(kSubordinateIds) + " subordinate ids for " +
                      UserName(getuid()) + " in /etc/" + (users ? "subgid" : "subuid");
        return maps;
    }
    maps.users = *users;
    maps.groups = *groups;
    return maps;
}

// Runs newuidmap or newgidmap for pid: own id as 0, the subordinate range
// from 1 on. True when it succeeded.
bool MapIds(const char* tool, pid_t pid, unsigned long own, const IdRange& range) {
    const std::vector<std::string> args{tool, std::to_string(pid), "0", std::to_string(own), "1",
                                        "1", std::to_string(range.start),
                                        std::to_string(kSubordinateIds)};
    const pid_t child = fork();
    if (child == 0) {
        const int nul = open("/dev/null", O_WRONLY);
        dup2(nul, STDOUT_FILENO);
        dup2(nul, STDERR_FILENO);
        std::vector<char*> argv;
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(tool, argv.data());
        _exit(127);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// In the child, after a failure: the reason goes to the parent.
[[noreturn]] void ChildFailed(int report, const std::string& what) {
    const std::string text = what + ": " + std::strerror(errno);
    [[maybe_unused]] const ssize_t ignored = write(report, text.data(), text.size());
    _exit(96);
}

// Makes a root folder in memory over /tmp (seen only in this mount
// namespace), binds the system's top folders into it at their own names
// (links copied), gives it an empty /tmp open to all, and enters it.
void EnterOwnRoot(int report) {
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        ChildFailed(report, "making the mounts private");
    if (mount("bytecarve-tests", "/tmp", "tmpfs", 0, "mode=0755") != 0)
        ChildFailed(report, "mounting a root folder");
    DIR* top = opendir("/");
    if (top == nullptr)
        ChildFailed(report, "reading /");
    while (const dirent* entry = readdir(top)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || name == "tmp")
            continue;
        const std::string from = "/" + name, to = "/tmp/" + name;
        struct stat st;
        if (lstat(from.c_str(), &st) != 0)
            continue;
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = readlink(from.c_str(), target, sizeof target - 1);
            if (n > 0 && symlink(std::string(target, static_cast<std::size_t>(n)).c_str(),
                                 to.c_str()) != 0)
                ChildFailed(report, "linking " + to);
        } else if (S_ISDIR(st.st_mode)) {
            if (mkdir(to.c_str(), 0755) != 0 ||
                mount(from.c_str(), to.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
                ChildFailed(report, "binding " + from);
        }
    }
    closedir(top);
    if (mkdir("/tmp/tmp", 0) != 0 || chmod("/tmp/tmp", 01777) != 0)
        ChildFailed(report, "making /tmp");
    if (chroot("/tmp") != 0 || chdir("/") != 0)
        ChildFailed(report, "entering the root folder");
}

// The child's side: a namespace of its own, root in it once the parent has
// mapped its ids, in a root folder of its own; then runs args (none: the
// probe, which ends there).
[[noreturn]] void InChild(int report, int go, const std::vector<std::string>& args,
                          const std::string& workingFolder) {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        ChildFailed(report, "a user namespace");
    char byte = 'u';
    if (write(report, &byte, 1) != 1 || read(go, &byte, 1) != 1)
        _exit(97); // the parent could not map the ids, and says why
    if (setgroups(0, nullptr) != 0 || setresgid(0, 0, 0) != 0 || setresuid(0, 0, 0) != 0)
        ChildFailed(report, "becoming root in the namespace");
    EnterOwnRoot(report);
    if (args.empty())
        _exit(0);
    if (chdir(workingFolder.c_str()) != 0)
        ChildFailed(report, "entering " + workingFolder);
    setenv(kTestNamespaceVariable, "1", 1);
    setenv("TMPDIR", "/tmp", 1);
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    ChildFailed(report, "starting " + args[0]);
}

struct Ended {
    int exitCode = 1;
    std::string failure; // why the namespace could not be had; empty when it was
};

// Runs args in a new namespace (none: only makes it); what became of it.
Ended RunInNamespace(const IdMaps& maps, const std::vector<std::string>& args) {
    char folder[4096];
    const std::string workingFolder = getcwd(folder, sizeof folder) ? folder : "/";
    int report[2], go[2];
    if (pipe2(report, O_CLOEXEC) != 0 || pipe2(go, O_CLOEXEC) != 0)
        return {1, std::string("pipes: ") + std::strerror(errno)};
    const pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        close(go[1]);
        InChild(report[1], go[0], args, workingFolder);
    }
    close(report[1]);
    close(go[0]);
    char byte = 0;
    Ended ended;
    const bool unshared = pid > 0 && read(report[0], &byte, 1) == 1;
    const bool mapped = unshared && MapIds(kNewUidMap, pid, getuid(), maps.users) &&
                        MapIds(kNewGidMap, pid, getgid(), maps.groups);
    if (mapped && write(go[1], &byte, 1) != 1)
        ended.failure = "the namespace's process ended early";
    close(go[1]);
    ended.failure += ReadToEnd(report[0]);
    close(report[0]);
    int status = 0;
    if (pid > 0)
        waitpid(pid, &status, 0);
    ended.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (unshared && !mapped)
        ended.failure = "newuidmap or newgidmap refused the subordinate ids";
    else if (pid < 0)
        ended.failure = std::string("fork: ") + std::strerror(errno);
    return ended;
}

} // namespace

std::string TestNamespaceUnavailable() {
    static std::once_flag tried;
    static std::string whyNot;
    std::call_once(tried, [] {
        const IdMaps maps = FindIdMaps();
        whyNot = maps.whyNot;
        if (whyNot.empty()) {
            const Ended probe = RunInNamespace(maps, {});
            if (!probe.failure.empty() || probe.exitCode != 0)
                whyNot = "the system refuses a user namespace here: " +
                         (probe.failure.empty() ? "exit " + std::to_string(probe.exitCode)
                                                : probe.failure);
        }
    });
    return whyNot;
}

int RunInTestNamespace(const std::vector<std::string>& args) {
    const IdMaps maps = FindIdMaps();
    const Ended ended = RunInNamespace(maps, args);
    if (ended.failure.empty())
        return ended.exitCode;
    const std::string text = "cannot run the tests in a user namespace: " + ended.failure + "\n";
    [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, text.data(), text.size());
    return 1;
}

} // namespace bytecarve::test
