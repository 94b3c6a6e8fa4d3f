// bytecarve-cli as a script sees it: exit code, standard error and the
// bytes written, for a table of invocations.

#include "../support/TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bytecarve {
namespace {

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string Drain(int fd) {
    std::string text;
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

// Runs the program with args; standard output and error go to files, so a
// large output cannot block it.
Outcome RunCli(const std::vector<std::string>& args, const test::TempDir& dir) {
    const std::string outPath = dir.Path(".stdout"), errPath = dir.Path(".stderr");
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        std::vector<char*> argv{const_cast<char*>(BYTECARVE_CLI)};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(BYTECARVE_CLI, argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Outcome outcome;
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    auto slurp = [](const std::string& path) {
        const int fd = open(path.c_str(), O_RDONLY);
        std::string text = Drain(fd);
        close(fd);
        unlink(path.c_str());
        return text;
    };
    outcome.out = slurp(outPath);
    outcome.err = slurp(errPath);
    return outcome;
}

struct CliCase {
    const char* name;
    std::vector<std::string> args; // {src} {dir} stand for the source and the folder
    int exitCode;
    std::string err; // expected standard error; "usage" for the usage text
    int from = -1;   // expected output: bytes [from, from + count) of the source
    int count = 0;
    bool toStdout = false;
};

std::ostream& operator<<(std::ostream& out, const CliCase& c) {
    return out << c.name;
}

const std::string kUsageText =
    "usage: bytecarve-cli SOURCE --start HEX (--end HEX | --size HEX) --output DEST\n";

class CliTable : public testing::TestWithParam<CliCase> {
protected:
    void SetUp() override {
        source = test::Pattern(512);
        test::WriteBytes(dir.Path("src.bin"), source);
    }
    std::vector<std::string> Expand(const std::vector<std::string>& args) const {
        std::vector<std::string> out;
        for (std::string a : args) {
            for (const auto& [key, value] :
                 {std::pair{std::string("{src}"), dir.Path("src.bin")}, {"{dir}", dir.Root()}})
                if (const auto at = a.find(key); at != std::string::npos)
                    a.replace(at, key.size(), value);
            out.push_back(a);
        }
        return out;
    }
    test::TempDir dir;
    std::vector<std::uint8_t> source;
};

TEST_P(CliTable, ExitCodeErrorAndBytes) {
    const CliCase& c = GetParam();
    const Outcome got = RunCli(Expand(c.args), dir);
    EXPECT_EQ(got.exitCode, c.exitCode);
    if (c.err == "usage") {
        EXPECT_TRUE(got.err.ends_with(kUsageText)) << got.err;
        EXPECT_EQ(std::count(got.err.begin(), got.err.end(), '\n'), 2) << got.err;
    } else {
        EXPECT_EQ(got.err, Expand({c.err})[0]);
    }
    const std::vector<std::uint8_t> expected =
        c.from < 0
            ? std::vector<std::uint8_t>()
            : std::vector<std::uint8_t>(source.begin() + c.from, source.begin() + c.from + c.count);
    if (c.toStdout) {
        EXPECT_EQ(std::vector<std::uint8_t>(got.out.begin(), got.out.end()), expected);
    } else {
        EXPECT_EQ(got.out, "");
        if (c.from >= 0)
            EXPECT_EQ(test::ReadBytes(dir.Path("out")), expected);
        else
            EXPECT_FALSE(std::filesystem::exists(dir.Path("out")));
    }
}

const std::string kOut = "{dir}/out";

// One invocation per line reads best as a table.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Invocations, CliTable,
    testing::Values(
        CliCase{"BySize", {"{src}", "--start", "10", "--size", "20", "--output", kOut}, 0, "", 16, 32},
        CliCase{"ByInclusiveEnd", {"{src}", "--start", "1f0", "--end", "1FF", "--output", kOut}, 0, "", 496, 16},
        CliCase{"EqualsForm", {"{src}", "--start=0", "--size=200", "--output=" + kOut}, 0, "", 0, 512},
        CliCase{"EndDecidesOverSize", {"{src}", "--start", "10", "--end", "1F", "--size", "5", "--output", kOut}, 0, "", 16, 16},
        CliCase{"StartLeftOut", {"{src}", "--end", "1F", "--size", "5", "--output", kOut}, 0, "", 0, 32},
        CliCase{"SizeZeroIsEmpty", {"{src}", "--start", "10", "--size", "0", "--output", kOut}, 0, "", 0, 0},
        CliCase{"ToStandardOutput", {"{src}", "--start", "0", "--end", "3", "--output", "-"}, 0, "", 0, 4, true},
        CliCase{"OptionsBeforeSource", {"--start", "1", "--size", "1", "--output", kOut, "{src}"}, 0, "", 1, 1},
        CliCase{"TooFewFields", {"{src}", "--start", "10", "--output", kOut}, 1, "bytecarve-cli: The adder data to lack!\n"},
        CliCase{"EndBeforeStart", {"{src}", "--start", "10", "--end", "F", "--output", kOut}, 1, "bytecarve-cli: ERROR of adder data!\n"},
        CliCase{"PastTheEnd", {"{src}", "--start", "1FF", "--size", "2", "--output", kOut}, 1, "bytecarve-cli: ERROR of data size!\n"},
        CliCase{"NotHex", {"{src}", "--start", "12G4", "--size", "1", "--output", kOut}, 1, "bytecarve-cli: '0x12G4' is not a valid integer value.\n"},
        CliCase{"PastedStyleValue", {"{src}", "--start", " 10", "--size", "1", "--output", kOut}, 1, "bytecarve-cli: '0x 10' is not a valid integer value.\n"},
        CliCase{"NegativeStart", {"{src}", "--start", "FFFFFFFF", "--size", "1", "--output", kOut}, 1, "bytecarve-cli: Stream read error.\n"},
        CliCase{"NegativeSize", {"{src}", "--start", "0", "--size", "FFFFFFFF", "--output", kOut}, 1, "bytecarve-cli: Stream read error.\n"},
        CliCase{"MissingSource", {"{dir}/nope", "--start", "0", "--size", "1", "--output", kOut}, 1, "bytecarve-cli: Cannot open file {dir}/nope.\n"},
        CliCase{"MissingOutputFolder", {"{src}", "--start", "0", "--size", "1", "--output", "{dir}/no/out"}, 1, "bytecarve-cli: Cannot create file {dir}/no/out.\n"},
        CliCase{"UnknownOption", {"{src}", "--begin", "0", "--output", kOut}, 2, "usage"},
        CliCase{"OptionTwice", {"{src}", "--start", "0", "--start", "1", "--size", "1", "--output", kOut}, 2, "usage"},
        CliCase{"NoSource", {"--start", "0", "--size", "1", "--output", kOut}, 2, "usage"},
        CliCase{"NoOutput", {"{src}", "--start", "0", "--size", "1"}, 2, "usage"},
        CliCase{"MissingValue", {"{src}", "--output", kOut, "--start"}, 2, "usage"},
        CliCase{"TwoSources", {"{src}", "{src}", "--start", "0", "--size", "1", "--output", kOut}, 2, "usage"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(Cli, FailedSaveKeepsTheOldDestination) {
    test::TempDir dir;
    test::WriteBytes(dir.Path("src.bin"), test::Pattern(64));
    test::WriteBytes(dir.Path("out"), {9, 9, 9});
    const Outcome got = RunCli(
        {dir.Path("src.bin"), "--start", "0", "--end", "0", "--output", dir.Path("out") + "/"},
        dir);
    EXPECT_EQ(got.exitCode, 1);
    EXPECT_EQ(test::ReadBytes(dir.Path("out")), (std::vector<std::uint8_t>{9, 9, 9}));
}

TEST(Cli, HelpAndVersionGoToStandardOutput) {
    test::TempDir dir;
    const Outcome help = RunCli({"--help"}, dir);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.err, "");
    for (const char* word : {"--start", "--end", "--size", "--output", "Examples:"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    const Outcome version = RunCli({"--version"}, dir);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("bytecarve-cli ", 0), 0u);
}

} // namespace
} // namespace bytecarve
