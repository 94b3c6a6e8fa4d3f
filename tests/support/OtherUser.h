#pragma once
// Acting as users other than the one running the tests: the one way the
// tests plant entries as another user, run a program as another user, or
// check what a save run as root does among other users' entries.
//
// A child process becomes the user (no supplementary groups unless named):
// that takes root. Tests that need root say so once, at namespace scope:
//
//   BYTECARVE_TESTS_NEED_ROOT(SharedFolder);           // a whole suite
//   BYTECARVE_TESTS_NEED_ROOT(WriteFileReplacing.RootReplacing...); // one test
//
// and keep their own check (SkipUnlessRoot) for where root cannot be had.
// Run by root, they run as they are. Run by an ordinary user whose system
// grants subordinate ids (/etc/subuid and /etc/subgid as adduser writes
// them, newuidmap and newgidmap from the uidmap package), the test program
// (TestMain.cpp) runs them again in a user namespace where it is root over
// the user's own id (as root) and its subordinate ids (the other users),
// under a root folder of its own: there the tests' folders, /tmp included,
// belong to that root, as they belong to root in a run by root. Elsewhere
// they skip, and the reason names the command that runs them as root.
//
// POSIX only. Nothing here throws but std::bad_alloc and std::system_error
// from a fork that fails.

#include "Process.h"

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace bytecarve::test {

struct UserId {
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups = {}; // supplementary groups
};

// nobody, and two more ordinary users for the tables that tell a folder's
// owner, another user and a member of the folder's group apart. They need
// no entry in /etc/passwd.
inline const UserId kNobody{65534, 65534};
inline const UserId kAlice{64101, 64101};
inline const UserId kBob{64102, 64102};
// A group both may share a folder through.
constexpr gid_t kProjectGroup = 64200;

// The command that runs the tests an ordinary user could not run.
inline constexpr const char* kRootCommand = "sudo make test-root";

// Empty where this process may act as other users (it is root, really or in
// the tests' user namespace); else why not, for GTEST_SKIP: what needs root,
// what is missing, and the command that runs the test as root.
std::string WhyNotRoot(const std::string& what);

// The same for what only the system's own root may do (make device nodes),
// which root in the tests' user namespace may not.
std::string WhyNotRealRoot(const std::string& what);

// True inside the user namespace TestMain.cpp runs tests in: root there
// cannot make device nodes or reach what belongs to users outside it.
bool InTestNamespace();

// Skips the test unless this process may act as other users (root, or in the
// tests' user namespace): what names what needs root.
#define BYTECARVE_SKIP_UNLESS_ROOT(what)                                                         \
    if (const std::string whyNotRoot = ::bytecarve::test::WhyNotRoot(what); !whyNotRoot.empty()) \
    GTEST_SKIP() << whyNotRoot

// Runs body in a child that has become user; the child's exit code (0 to
// 255; 99 when it could not become the user), or 128 + the signal that
// ended it.
int RunAs(const UserId& user, const std::function<int()>& body);

// The same, true when body returned true.
bool SucceedsAs(const UserId& user, const std::function<bool()>& body);

// Runs body in a child as an ordinary user, whom permissions stop: nobody
// when this process is root, else the caller itself. For the tests of what
// a missing permission refuses, which root would override.
int RunAsOrdinaryUser(const std::function<int()>& body);

// Runs program with args as user, its output captured as Run does. When
// user cannot reach program (a build under /root, mode 0700), a copy
// placed where every user can reach it is run; the copy lives until the
// test program ends. setUp runs in the child, as user, before the program
// starts (a limit, a umask).
Outcome RunProgramAs(const UserId& user, const std::string& program,
                     const std::vector<std::string>& args, const std::string& workingFolder = "",
                     const std::function<void()>& setUp = {});

// The same as an ordinary user (see RunAsOrdinaryUser).
Outcome RunProgramAsOrdinaryUser(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& workingFolder = "");

// The program itself, or that reachable copy of it.
std::string ReachableBy(const UserId& user, const std::string& program);

// ---- Tests that need root ---------------------------------------------------

// Registers a suite ("SharedFolder", matching "Rows/SharedFolder" too) or a
// test ("Suite.Test") as needing root; for BYTECARVE_TESTS_NEED_ROOT.
bool RegisterNeedsRoot(const char* pattern);

// True when the full test name ("Rows/SharedFolder.Refused/Link") is one of
// the registered ones.
bool NeedsRoot(const std::string& suite, const std::string& test);

#define BYTECARVE_TESTS_NEED_ROOT_JOIN(a, b) a##b
#define BYTECARVE_TESTS_NEED_ROOT_NAME(line) BYTECARVE_TESTS_NEED_ROOT_JOIN(needsRoot, line)
#define BYTECARVE_TESTS_NEED_ROOT(pattern)                                                       \
    [[maybe_unused]] const bool BYTECARVE_TESTS_NEED_ROOT_NAME(__LINE__) =                       \
        ::bytecarve::test::RegisterNeedsRoot(#pattern)

} // namespace bytecarve::test
