// Start-up with the address space limited: at every limit the program either
// starts (exit 0) or ends with one line on standard error and exit code 1;
// never by a signal (an uncaught bad_alloc is SIGABRT).

#include "TempDir.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Outcome {
    int status = 0;
    std::string stderrText;
};

// Runs the quit-once-running bytecarve on the offscreen platform with its
// address space limited to the given number of MiB.
Outcome StartWithin(int mebibytes, const std::string& runtimeDir) {
    int channel[2];
    if (pipe(channel) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        dup2(channel[1], STDERR_FILENO);
        close(channel[0]);
        close(channel[1]);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
        const rlimit limit{rlim_t(mebibytes) << 20, rlim_t(mebibytes) << 20};
        setrlimit(RLIMIT_AS, &limit);
        execl(BYTECARVE_QUITTING, BYTECARVE_QUITTING, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(channel[1]);
    Outcome outcome;
    char buffer[512];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        outcome.stderrText.append(buffer, std::size_t(n));
    }
    close(channel[0]);
    waitpid(child, &outcome.status, 0);
    return outcome;
}

// Limits from just above what the program holds when main() begins (below
// that the dynamic loader or the libraries' own initialisation give up,
// before any code of ours runs) to a generous one at which it starts.
constexpr int kLimitsMiB[] = {STARTUP_MEMORY_LIMITS_MIB};

TEST(StartupMemoryTest, EndsWithOneLineAndExitOneOrStarts) {
    bytecarve::test::TempDir runtime;
    chmod(runtime.Root().c_str(), 0700);
    int started = 0;
    int refused = 0;
    for (const int mebibytes : kLimitsMiB) {
        SCOPED_TRACE("address space limited to " + std::to_string(mebibytes) + " MiB");
        const Outcome outcome = StartWithin(mebibytes, runtime.Root());
        ASSERT_TRUE(WIFEXITED(outcome.status))
            << "killed by signal " << WTERMSIG(outcome.status) << "; stderr:\n"
            << outcome.stderrText;
        if (WEXITSTATUS(outcome.status) == 0) {
            ++started;
            continue;
        }
        ++refused;
        EXPECT_EQ(WEXITSTATUS(outcome.status), 1);
        EXPECT_EQ(outcome.stderrText, "bytecarve: out of memory\n");
    }
    // The table must reach both sides of the boundary to mean anything.
    EXPECT_GT(started, 0);
    EXPECT_GT(refused, 0);
}

} // namespace
