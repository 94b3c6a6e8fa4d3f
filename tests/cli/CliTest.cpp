// bytecarve-cli as a script sees it: exit code, standard error and the
// bytes written, for a table of invocations. The same table runs on Linux
// and, cross-built, under Wine; CliPosixTest.cpp holds what only POSIX
// systems have (shell scripts, descriptors by name, the system's reasons).

#include "CliRun.h"
#include "TempDir.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace bytecarve {
namespace {

// A name as the program's messages show it: as given (the table's names
// hold no control characters), a backslash included.
std::string Shown(const std::string& name) {
    return name;
}

// Replaces {src} and {dir} with the fixture's source and folder, as given
// or, in expected messages, as shown.
std::string Expand(std::string text, const test::TempDir& dir, bool shown = false) {
    const auto form = [shown](const std::string& path) { return shown ? Shown(path) : path; };
    for (const auto& [key, value] :
         {std::pair{std::string("{src}"), form(dir.Path("src.bin"))}, {"{dir}", form(dir.Root())}})
        for (auto at = text.find(key); at != std::string::npos;
             at = text.find(key, at + value.size()))
            text.replace(at, key.size(), value);
    return text;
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

const std::string kUsageText = "usage: bytecarve-cli SOURCE --start HEX (--end HEX | --size HEX) "
                               "--output DEST [--progress]\n";

class CliTable : public testing::TestWithParam<CliCase> {
protected:
    void SetUp() override {
        source = test::Pattern(512);
        test::WriteBytes(dir.Path("src.bin"), source);
    }
    std::vector<std::string> Expand(const std::vector<std::string>& args) const {
        std::vector<std::string> out;
        for (const std::string& a : args)
            out.push_back(bytecarve::Expand(a, dir));
        return out;
    }
    test::TempDir dir;
    std::vector<std::uint8_t> source;
};

TEST_P(CliTable, ExitCodeErrorAndBytes) {
    const CliCase& c = GetParam();
    const test::Outcome got = RunCli(Expand(c.args), dir);
    EXPECT_EQ(got.exitCode, c.exitCode);
    if (c.err == "usage") {
        EXPECT_TRUE(got.err.ends_with(kUsageText)) << got.err;
        EXPECT_EQ(std::count(got.err.begin(), got.err.end(), '\n'), 2) << got.err;
    } else {
        EXPECT_EQ(got.err, bytecarve::Expand(c.err, dir, true));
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
        CliCase{"HexPrefixes", {"{src}", "--start", "0x10", "--size", "0X20", "--output", kOut}, 0, "", 16, 32},
        CliCase{"SixteenDigits", {"{src}", "--start", "00000000000001F0", "--end", "0x00000000000001FF", "--output", kOut}, 0, "", 496, 16},
        CliCase{"EmptyBlockAtTheEnd", {"{src}", "--start", "200", "--size", "0", "--output", kOut}, 0, "", 0, 0},
        CliCase{"TooFewFields", {"{src}", "--start", "10", "--output", kOut}, 1, "bytecarve-cli: two of --start, --end and --size are needed; only --start was given\n"},
        CliCase{"NoFields", {"{src}", "--output", kOut}, 1, "bytecarve-cli: two of --start, --end and --size are needed; none was given\n"},
        CliCase{"EndBeforeStart", {"{src}", "--start", "10", "--end", "F", "--output", kOut}, 1, "bytecarve-cli: the end 0xF is before the start 0x10\n"},
        CliCase{"PastTheEnd", {"{src}", "--start", "1FF", "--size", "2", "--output", kOut}, 1, "bytecarve-cli: the block 0x1FF..0x200 ends past the end of {src} (0x200 bytes)\n"},
        CliCase{"StartsPastTheEnd", {"{src}", "--start", "200", "--size", "1", "--output", kOut}, 1, "bytecarve-cli: the block 0x200..0x200 starts past the end of {src} (0x200 bytes)\n"},
        CliCase{"EmptyBlockPastTheEnd", {"{src}", "--start", "201", "--size", "0", "--output", kOut}, 1, "bytecarve-cli: the empty block at 0x201 starts past the end of {src} (0x200 bytes)\n"},
        // The window reads 80000000 as a negative number; here it is the offset 2 GiB.
        CliCase{"StartAt2GiBIsAnOffset", {"{src}", "--start", "0x80000000", "--size", "0", "--output", kOut}, 1, "bytecarve-cli: the empty block at 0x80000000 starts past the end of {src} (0x200 bytes)\n"},
        CliCase{"StartAt4GiBMinus1", {"{src}", "--start", "FFFFFFFF", "--size", "1", "--output", kOut}, 1, "bytecarve-cli: the block 0xFFFFFFFF..0xFFFFFFFF starts past the end of {src} (0x200 bytes)\n"},
        CliCase{"SizeOf4GiBMinus1", {"{src}", "--start", "0", "--size", "FFFFFFFF", "--output", kOut}, 1, "bytecarve-cli: the block 0x0..0xFFFFFFFE ends past the end of {src} (0x200 bytes)\n"},
        CliCase{"LargestStart", {"{src}", "--start", "FFFFFFFFFFFFFFFF", "--size", "1", "--output", kOut}, 1, "bytecarve-cli: the block 0xFFFFFFFFFFFFFFFF..0xFFFFFFFFFFFFFFFF starts past the end of {src} (0x200 bytes)\n"},
        CliCase{"StartPlusSizeOverflows", {"{src}", "--start", "FFFFFFFFFFFFFFF0", "--size", "11", "--output", kOut}, 1, "bytecarve-cli: the block of 0x11 bytes at 0xFFFFFFFFFFFFFFF0 ends past 0xFFFFFFFFFFFFFFFF, the largest offset\n"},
        CliCase{"EndMakesA2To64Size", {"{src}", "--start", "0", "--end", "FFFFFFFFFFFFFFFF", "--output", kOut}, 1, "bytecarve-cli: the block 0x0..0xFFFFFFFFFFFFFFFF holds 2^64 bytes, one more than 0xFFFFFFFFFFFFFFFF, the largest size\n"},
        CliCase{"SeventeenDigits", {"{src}", "--start", "10000000000000000", "--size", "1", "--output", kOut}, 1, "bytecarve-cli: --start '10000000000000000' needs more than 64 bits (16 hex digits)\n"},
        CliCase{"NotHex", {"{src}", "--start", "12G4", "--size", "1", "--output", kOut}, 1, "bytecarve-cli: --start '12G4' is not a hexadecimal number\n"},
        CliCase{"PrefixAlone", {"{src}", "--start", "0", "--size", "0x", "--output", kOut}, 1, "bytecarve-cli: --size '0x' is not a hexadecimal number\n"},
        CliCase{"PastedStyleValue", {"{src}", "--start", " 10", "--size", "1", "--output", kOut}, 1, "bytecarve-cli: --start ' 10' is not a hexadecimal number\n"},
        CliCase{"SignedValue", {"{src}", "--start", "0", "--end", "-1", "--output", kOut}, 1, "bytecarve-cli: --end '-1' is not a hexadecimal number\n"},
        CliCase{"UnknownOption", {"{src}", "--begin", "0", "--output", kOut}, 2, "usage"},
        CliCase{"OptionTwice", {"{src}", "--start", "0", "--start", "1", "--size", "1", "--output", kOut}, 2, "usage"},
        CliCase{"NoSource", {"--start", "0", "--size", "1", "--output", kOut}, 2, "usage"},
        CliCase{"NoOutput", {"{src}", "--start", "0", "--size", "1"}, 2, "usage"},
        CliCase{"EmptyOutput", {"{src}", "--start", "0", "--size", "1", "--output="}, 2, "usage"},
        CliCase{"EmptyOutputValue", {"{src}", "--start", "0", "--size", "1", "--output", ""}, 2, "usage"},
        CliCase{"MissingValue", {"{src}", "--output", kOut, "--start"}, 2, "usage"},
        CliCase{"ProgressTakesNoValue", {"{src}", "--start", "0", "--size", "1", "--progress=1", "--output", kOut}, 2, "usage"},
        CliCase{"TwoSources", {"{src}", "{src}", "--start", "0", "--size", "1", "--output", kOut}, 2, "usage"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(Cli, ProgressEndsWithTheWholeBlockOnItsOwnLine) {
    test::TempDir dir;
    test::WriteBytes(dir.Path("src.bin"), test::Pattern(4096));
    const test::Outcome got = RunCli({dir.Path("src.bin"), "--start", "0x100", "--size", "0x800",
                                      "--output", dir.Path("out"), "--progress"},
                                     dir);
    EXPECT_EQ(got.exitCode, 0);
    EXPECT_TRUE(got.err.starts_with("\rbytecarve-cli: copied 2.0 KiB of 2.0 KiB (100%), "))
        << got.err;
    EXPECT_TRUE(got.err.ends_with("\n")) << got.err;
    EXPECT_EQ(std::count(got.err.begin(), got.err.end(), '\n'), 1);
}

TEST(Cli, HelpAndVersionGoToStandardOutput) {
    test::TempDir dir;
    const test::Outcome help = RunCli({"--help"}, dir);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.err, "");
    for (const char* word : {"--start", "--end", "--size", "--output", "Examples:"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    const test::Outcome version = RunCli({"--version"}, dir);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("bytecarve-cli ", 0), 0u);
}

} // namespace
} // namespace bytecarve
