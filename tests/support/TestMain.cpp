// The main of the POSIX test programs: GoogleTest's, except that an
// ordinary user's run of tests that need root (OtherUser.h) goes into the
// tests' user namespace (TestNamespace.h) where the system grants one: the
// other selected tests run here, those in the namespace, and the exit status
// is a failure when either failed.

#include "OtherUser.h"
#include "TestNamespace.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace bytecarve::test {
namespace {

// GoogleTest's pattern rule: * any run of characters, ? any one.
bool Matches(const char* pattern, const char* name) {
    if (*pattern == '\0')
        return *name == '\0';
    if (*pattern == '*')
        return Matches(pattern + 1, name) || (*name != '\0' && Matches(pattern, name + 1));
    return *name != '\0' && (*pattern == '?' || *pattern == *name) && Matches(pattern + 1, name + 1);
}

bool MatchesAny(const std::string& patterns, const std::string& name) {
    std::size_t from = 0;
    for (;;) {
        const std::size_t colon = patterns.find(':', from);
        if (Matches(patterns.substr(from, colon - from).c_str(), name.c_str()))
            return true;
        if (colon == std::string::npos)
            return false;
        from = colon + 1;
    }
}

// Whether --gtest_filter selects the test, as GoogleTest decides it.
bool Selected(const std::string& filter, const std::string& name) {
    const std::size_t dash = filter.find('-');
    const std::string positive = filter.substr(0, dash);
    const std::string negative = dash == std::string::npos ? "" : filter.substr(dash + 1);
    return MatchesAny(positive.empty() ? "*" : positive, name) &&
           !(dash != std::string::npos && MatchesAny(negative, name));
}

struct Selection {
    std::string needRoot; // full names, joined by ':' as a filter
    std::string others;
};

Selection SelectedTests() {
    const std::string filter = GTEST_FLAG_GET(filter);
    const bool disabledToo = GTEST_FLAG_GET(also_run_disabled_tests);
    Selection selection;
    const testing::UnitTest& all = *testing::UnitTest::GetInstance();
    for (int s = 0; s < all.total_test_suite_count(); ++s) {
        const testing::TestSuite& suite = *all.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const testing::TestInfo& test = *suite.GetTestInfo(t);
            const std::string name = std::string(suite.name()) + "." + test.name();
            const bool disabled = name.find("DISABLED_") != std::string::npos;
            if (!Selected(filter, name) || (disabled && !disabledToo))
                continue;
            std::string& group = NeedsRoot(suite.name(), test.name()) ? selection.needRoot
                                                                       : selection.others;
            group += (group.empty() ? "" : ":") + name;
        }
    }
    return selection;
}

std::vector<std::string> WithFilter(std::vector<std::string> args, const std::string& filter) {
    std::erase_if(args, [](const std::string& arg) { return arg.rfind("--gtest_filter", 0) == 0; });
    args.push_back("--gtest_filter=" + filter);
    return args;
}

std::string OwnPath() {
    std::string path(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    path.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return path;
}

int RunTests(std::vector<std::string> args) {
    if (geteuid() == 0 || InTestNamespace() || GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    // Those tests skip, naming the command that runs them, where the system
    // grants no namespace.
    const Selection selection = SelectedTests();
    if (selection.needRoot.empty() || !TestNamespaceUnavailable().empty())
        return RUN_ALL_TESTS();
    args.front() = OwnPath();
    if (selection.others.empty())
        return RunInTestNamespace(args);
    GTEST_FLAG_SET(filter, selection.others);
    const int here = RUN_ALL_TESTS();
    const int there = RunInTestNamespace(WithFilter(args, selection.needRoot));
    return here != 0 ? here : there;
}

} // namespace
} // namespace bytecarve::test

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    testing::InitGoogleTest(&argc, argv);
    return bytecarve::test::RunTests(args);
}
