// Start-up with the address space limited: at every limit the program either
// starts (exit 0) or ends with one line on standard error and exit code 1;
// never by a signal (an uncaught bad_alloc is SIGABRT). The limits follow
// what this machine's libraries take, measured first, so that an upgrade of
// them moves the limits instead of turning the test red.

#include "TempDir.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <regex>
#include <string>
#include <vector>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Outcome {
    int status = 0;
    std::string stderrText;
};

// Runs a bytecarve on the offscreen platform, with its address space limited
// to the given number of MiB if any.
Outcome Start(const char* program, std::optional<int> mebibytes, const std::string& runtimeDir,
              bool reportPeak = false) {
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
        if (reportPeak)
            setenv("BYTECARVE_REPORT_PEAK", "1", 1);
        if (mebibytes) {
            const rlimit limit{rlim_t(*mebibytes) << 20, rlim_t(*mebibytes) << 20};
            setrlimit(RLIMIT_AS, &limit);
        }
        execl(program, program, static_cast<char*>(nullptr));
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

// The most address space a probe reports it held, in whole MiB rounded up;
// nullopt when it reports none.
std::optional<int> ReportedPeakMiB(const Outcome& outcome) {
    std::smatch match;
    static const std::regex kPeak(R"(VmPeak:\s*(\d+) kB)");
    if (!WIFEXITED(outcome.status) || WEXITSTATUS(outcome.status) != 0 ||
        !std::regex_search(outcome.stderrText, match, kPeak))
        return std::nullopt;
    return static_cast<int>((std::stoll(match[1]) + 1023) / 1024);
}

// Limits from just above what the program holds when main() begins (below
// that the dynamic loader or the libraries' own initialisation give up,
// before any code of ours runs), through the stretch where start-up runs out
// part way, to a generous one at which it starts.
std::vector<int> LimitsMiB(int atMain, int wholeStart) {
    std::vector<int> limits = {atMain + 2, atMain + 4};
    // Past the program's own check for room, up to what a whole start takes.
    constexpr int kSteps = 4;
    const int from = atMain + 48;
    for (int step = 0; step <= kSteps; ++step)
        limits.push_back(from + (wholeStart - from) * step / kSteps);
    limits.push_back(wholeStart + 16);
    limits.push_back(std::max(1024, 4 * wholeStart));
    return limits;
}

TEST(StartupMemoryTest, EndsWithOneLineAndExitOneOrStarts) {
    bytecarve::test::TempDir runtime;
    chmod(runtime.Root().c_str(), 0700);
    const Outcome atMain = Start(BYTECARVE_AT_MAIN, std::nullopt, runtime.Root());
    const Outcome wholeStart = Start(BYTECARVE_QUITTING, std::nullopt, runtime.Root(), true);
    const std::optional<int> atMainMiB = ReportedPeakMiB(atMain);
    const std::optional<int> wholeStartMiB = ReportedPeakMiB(wholeStart);
    ASSERT_TRUE(atMainMiB) << "the probe at main() reported no peak:\n" << atMain.stderrText;
    ASSERT_TRUE(wholeStartMiB) << "the whole start reported no peak:\n" << wholeStart.stderrText;
    ASSERT_GT(*wholeStartMiB, *atMainMiB + 48) << "a start takes at least the room it checks for";
    int started = 0;
    int refused = 0;
    for (const int mebibytes : LimitsMiB(*atMainMiB, *wholeStartMiB)) {
        SCOPED_TRACE("address space limited to " + std::to_string(mebibytes) + " MiB (" +
                     std::to_string(*atMainMiB) + " at main(), " +
                     std::to_string(*wholeStartMiB) + " for a whole start)");
        const Outcome outcome = Start(BYTECARVE_QUITTING, mebibytes, runtime.Root());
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
