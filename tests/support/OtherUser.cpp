#include "OtherUser.h"

#include "TempDir.h"
#include "TestNamespace.h"

#include <filesystem>
#include <grp.h>
#include <map>
#include <system_error>
#include <mutex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bytecarve::test {

namespace {

// Becomes user in this (child) process; false when the system refuses.
bool Become(const UserId& user) {
    return setgroups(user.groups.size(), user.groups.data()) == 0 && setgid(user.gid) == 0 &&
           setuid(user.uid) == 0;
}

int ExitCodeOf(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return 98;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs body in a child process; its exit code (body's, 0 to 255), or 128 +
// the signal that ended it.
int InChild(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid < 0)
        throw std::system_error(errno, std::generic_category(), "fork");
    if (pid == 0)
        _exit(body() & 0xFF);
    return ExitCodeOf(pid);
}

// Copies of programs placed where every user can reach them, one folder
// each, removed when the test program ends.
class ReachableCopies {
public:
    ~ReachableCopies() {
        std::error_code ignored;
        for (const auto& [program, copy] : copies_)
            std::filesystem::remove_all(std::filesystem::path(copy).parent_path(), ignored);
    }

    std::string CopyOf(const std::string& program) {
        const std::lock_guard lock(mutex_);
        auto found = copies_.find(program);
        if (found == copies_.end())
            found = copies_.emplace(program, MakeCopy(program)).first;
        return found->second;
    }

private:
    static std::string MakeCopy(const std::string& program) {
        std::string folder = Utf8(std::filesystem::temp_directory_path() / "bytecarve-programs-XXXXXX");
        if (mkdtemp(folder.data()) == nullptr || chmod(folder.c_str(), 0755) != 0)
            return program;
        const std::filesystem::path copy =
            std::filesystem::path(folder) / std::filesystem::path(program).filename();
        std::filesystem::copy_file(program, copy);
        std::filesystem::permissions(copy, std::filesystem::perms(0755));
        return copy.string();
    }

    std::mutex mutex_;
    std::map<std::string, std::string> copies_;
};

ReachableCopies& Copies() {
    static ReachableCopies copies;
    return copies;
}

std::vector<std::string>& RootPatterns() {
    static std::vector<std::string> patterns;
    return patterns;
}

// "Rows/SharedFolder" -> "SharedFolder"; "Refused/Link" -> "Refused".
std::string WithoutRowPrefix(const std::string& suite) {
    return suite.substr(suite.find_last_of('/') + 1);
}

} // namespace

bool InTestNamespace() {
    const char* marker = std::getenv(kTestNamespaceVariable);
    return marker != nullptr && std::string(marker) == "1";
}

std::string WhyNotRoot(const std::string& what) {
    if (geteuid() == 0)
        return "";
    const std::string why = what + " needs root";
    const std::string noNamespace = TestNamespaceUnavailable();
    return (noNamespace.empty() ? why : why + " (" + noNamespace + ")") +
           "; run as root: " + kRootCommand;
}

std::string WhyNotRealRoot(const std::string& what) {
    if (geteuid() == 0 && !InTestNamespace())
        return "";
    return what + " needs the system's own root; run as root: " + kRootCommand;
}

int RunAs(const UserId& user, const std::function<int()>& body) {
    return InChild([&] { return Become(user) ? body() : 99; });
}

int RunAsOrdinaryUser(const std::function<int()>& body) {
    return geteuid() == 0 ? RunAs(kNobody, body) : InChild(body);
}

bool SucceedsAs(const UserId& user, const std::function<bool()>& body) {
    return RunAs(user, [&body] { return body() ? 0 : 1; }) == 0;
}

std::string ReachableBy(const UserId& user, const std::string& program) {
    const bool reached = SucceedsAs(user, [&] { return access(program.c_str(), X_OK) == 0; });
    return reached ? program : Copies().CopyOf(program);
}

Outcome RunProgramAs(const UserId& user, const std::string& program,
                     const std::vector<std::string>& args, const std::string& workingFolder,
                     const std::function<void()>& setUp) {
    return RunWithSetUp(ReachableBy(user, program), args, workingFolder, [&] {
        if (!Become(user))
            _exit(99);
        if (setUp)
            setUp();
    });
}

Outcome RunProgramAsOrdinaryUser(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& workingFolder) {
    if (geteuid() == 0)
        return RunProgramAs(kNobody, program, args, workingFolder);
    return Run(program, args, workingFolder);
}

bool RegisterNeedsRoot(const char* pattern) {
    RootPatterns().emplace_back(pattern);
    return true;
}

bool NeedsRoot(const std::string& suite, const std::string& test) {
    const std::string bareSuite = WithoutRowPrefix(suite);
    for (const std::string& pattern : RootPatterns()) {
        const std::size_t dot = pattern.find('.');
        if (dot == std::string::npos) {
            if (pattern == bareSuite)
                return true;
            continue;
        }
        const std::string name = pattern.substr(dot + 1);
        if (pattern.compare(0, dot, bareSuite) == 0 && dot == bareSuite.size() &&
            (test == name || test.rfind(name + "/", 0) == 0))
            return true;
    }
    return false;
}

} // namespace bytecarve::test
