// bytecarve-cli as a script sees it: exit code, standard error and the
// bytes written, for a table of invocations. The same table runs on Linux
// and, cross-built, under Wine; CliPosixTest.cpp holds what only POSIX
// systems have (shell scripts, descriptors by name, the system's reasons).

#include "CliRun.h"
#include "CliText.h"
#include "Report.h"
#include "TempDir.h"
#include "Verify.h"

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

const std::string kUsageText =
    "usage: bytecarve-cli SOURCE (--start OFFSET (--end OFFSET | --size SIZE) --output DEST | "
    "--ranges FILE)\n"
    "                     [--hash ALG[,ALG...]] [--hex] [--decimal] [--verify] [--dry-run] [--json] "
    "[--progress]\n";

// The accepted forms, as a number's usage mistake names them.
const std::string kSizeForms =
    "; use hex (0x1F0, or 1F0 with a letter a-f), 0n and decimal (0n496), or a whole decimal "
    "number with K, KiB, M, MiB, G, GiB, T, TiB or s for 512-byte sectors (4K, 2048s)";
const std::string kOffsetForms =
    kSizeForms + "; a leading - counts back from the end of the source (-0x200)";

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
        EXPECT_EQ(std::count(got.err.begin(), got.err.end(), '\n'), 3) << got.err;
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
        CliCase{"BySize", {"{src}", "--start", "0x10", "--size", "0x20", "--output", kOut}, 0, "", 16, 32},
        CliCase{"ByInclusiveEnd", {"{src}", "--start", "1f0", "--end", "1FF", "--output", kOut}, 0, "", 496, 16},
        CliCase{"EqualsForm", {"{src}", "--start=0", "--size=0x200", "--output=" + kOut}, 0, "", 0, 512},
        CliCase{"EndDecidesOverSize", {"{src}", "--start", "0x10", "--end", "1F", "--size", "5", "--output", kOut}, 0, "", 16, 16},
        CliCase{"StartLeftOut", {"{src}", "--end", "1F", "--size", "5", "--output", kOut}, 0, "", 0, 32},
        CliCase{"SizeZeroIsEmpty", {"{src}", "--start", "0x10", "--size", "0", "--output", kOut}, 0, "", 0, 0},
        CliCase{"ToStandardOutput", {"{src}", "--start", "0", "--end", "3", "--output", "-"}, 0, "", 0, 4, true},
        CliCase{"OptionsBeforeSource", {"--start", "1", "--size", "1", "--output", kOut, "{src}"}, 0, "", 1, 1},
        CliCase{"HexPrefixes", {"{src}", "--start", "0x10", "--size", "0X20", "--output", kOut}, 0, "", 16, 32},
        CliCase{"SixteenDigits", {"{src}", "--start", "00000000000001F0", "--end", "0x00000000000001FF", "--output", kOut}, 0, "", 496, 16},
        CliCase{"EmptyBlockAtTheEnd", {"{src}", "--start", "0x200", "--size", "0", "--output", kOut}, 0, "", 0, 0},
        CliCase{"EndBeforeStart", {"{src}", "--start", "0x10", "--end", "F", "--output", kOut}, 1, "bytecarve-cli: the end 0xF is before the start 0x10\n"},
        CliCase{"PastTheEnd", {"{src}", "--start", "1FF", "--size", "2", "--output", kOut}, 1, "bytecarve-cli: the block 0x1FF..0x200 ends past the end of {src} (0x200 bytes)\n"},
        CliCase{"StartsPastTheEnd", {"{src}", "--start", "0x200", "--size", "1", "--output", kOut}, 1, "bytecarve-cli: the block 0x200..0x200 starts past the end of {src} (0x200 bytes)\n"},
        CliCase{"EmptyBlockPastTheEnd", {"{src}", "--start", "0x201", "--size", "0", "--output", kOut}, 1, "bytecarve-cli: the empty block at 0x201 starts past the end of {src} (0x200 bytes)\n"},
        // The window reads 80000000 as a negative number; here it is the offset 2 GiB.
        CliCase{"StartAt2GiBIsAnOffset", {"{src}", "--start", "0x80000000", "--size", "0", "--output", kOut}, 1, "bytecarve-cli: the empty block at 0x80000000 starts past the end of {src} (0x200 bytes)\n"},
        CliCase{"StartAt4GiBMinus1", {"{src}", "--start", "FFFFFFFF", "--size", "1", "--output", kOut}, 1, "bytecarve-cli: the block 0xFFFFFFFF..0xFFFFFFFF starts past the end of {src} (0x200 bytes)\n"},
        CliCase{"SizeOf4GiBMinus1", {"{src}", "--start", "0", "--size", "FFFFFFFF", "--output", kOut}, 1, "bytecarve-cli: the block 0x0..0xFFFFFFFE ends past the end of {src} (0x200 bytes)\n"},
        CliCase{"LargestStart", {"{src}", "--start", "FFFFFFFFFFFFFFFF", "--size", "1", "--output", kOut}, 1, "bytecarve-cli: the block 0xFFFFFFFFFFFFFFFF..0xFFFFFFFFFFFFFFFF starts past the end of {src} (0x200 bytes)\n"},
        CliCase{"StartPlusSizeOverflows", {"{src}", "--start", "FFFFFFFFFFFFFFF0", "--size", "0x11", "--output", kOut}, 1, "bytecarve-cli: the block of 0x11 bytes at 0xFFFFFFFFFFFFFFF0 ends past 0xFFFFFFFFFFFFFFFF, the largest offset\n"},
        CliCase{"EndMakesA2To64Size", {"{src}", "--start", "0", "--end", "FFFFFFFFFFFFFFFF", "--output", kOut}, 1, "bytecarve-cli: the block 0x0..0xFFFFFFFFFFFFFFFF holds 2^64 bytes, one more than 0xFFFFFFFFFFFFFFFF, the largest size\n"},
        CliCase{"UnknownOption", {"{src}", "--begin", "0", "--output", kOut}, 2, "usage"},
        CliCase{"OptionTwice", {"{src}", "--start", "0", "--start", "1", "--size", "1", "--output", kOut}, 2, "usage"},
        CliCase{"NoSource", {"--start", "0", "--size", "1", "--output", kOut}, 2, "usage"},
        CliCase{"NoOutput", {"{src}", "--start", "0", "--size", "1"}, 2, "usage"},
        CliCase{"EmptyOutput", {"{src}", "--start", "0", "--size", "1", "--output="}, 2, "usage"},
        CliCase{"EmptyOutputValue", {"{src}", "--start", "0", "--size", "1", "--output", ""}, 2, "usage"},
        CliCase{"MissingValue", {"{src}", "--output", kOut, "--start"}, 2, "usage"},
        CliCase{"ProgressTakesNoValue", {"{src}", "--start", "0", "--size", "1", "--progress=1", "--output", kOut}, 2, "usage"},
        CliCase{"HelpTakesNoValue", {"--help=x"}, 2, "usage"},
        CliCase{"VersionTakesNoValue", {"--version=", "{src}"}, 2, "usage"},
        CliCase{"VerifyStandardOutput", {"{src}", "--start", "0", "--size", "1", "--output", "-", "--verify"}, 1, "bytecarve-cli: cannot verify standard output: only a file written by name can be read back; nothing was written\n"},
        CliCase{"RangesWithOutput", {"{src}", "--ranges", "{src}", "--output", kOut}, 2, "usage"},
        CliCase{"SwitchTwice", {"{src}", "--start", "0", "--size", "1", "--output", kOut, "--verify", "--verify"}, 2, "usage"},
        CliCase{"TwoSources", {"{src}", "{src}", "--start", "0", "--size", "1", "--output", kOut}, 2, "usage"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// The number forms of --start, --end and --size, and the usage mistakes a
// number can make (exit 2, one line naming the option and the forms). The
// source holds 0x200 bytes; "past the end" messages show what a suffix is
// worth.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    NumberForms, CliTable,
    testing::Values(
        CliCase{"DecimalAfter0n", {"{src}", "--start", "0n16", "--size", "0n32", "--output", kOut}, 0, "", 16, 32},
        CliCase{"UpperCase0N", {"{src}", "--start", "0N16", "--end", "0n47", "--output", kOut}, 0, "", 16, 32},
        CliCase{"Sectors", {"{src}", "--start", "0", "--size", "1s", "--output", kOut}, 0, "", 0, 512},
        CliCase{"BIsAHexDigitWithHex", {"{src}", "--start", "1B", "--size", "1", "--output", kOut, "--hex"}, 0, "", 27, 1},
        CliCase{"BIsBytesWithDecimal", {"{src}", "--start", "1B", "--size", "1", "--output", kOut, "--decimal"}, 0, "", 1, 1},
        CliCase{"KIs1024", {"{src}", "--start", "0", "--size", "1K", "--output", kOut}, 1, "bytecarve-cli: the block 0x0..0x3FF ends past the end of {src} (0x200 bytes)\n"},
        CliCase{"KiBIs1024", {"{src}", "--start", "1KiB", "--size", "0", "--output", kOut}, 1, "bytecarve-cli: the empty block at 0x400 starts past the end of {src} (0x200 bytes)\n"},
        CliCase{"MIsMiB", {"{src}", "--start", "2M", "--size", "0", "--output", kOut}, 1, "bytecarve-cli: the empty block at 0x200000 starts past the end of {src} (0x200 bytes)\n"},
        CliCase{"MiB", {"{src}", "--start", "3MiB", "--size", "0", "--output", kOut}, 1, "bytecarve-cli: the empty block at 0x300000 starts past the end of {src} (0x200 bytes)\n"},
        CliCase{"GIsGiB", {"{src}", "--start", "1G", "--size", "0", "--output", kOut}, 1, "bytecarve-cli: the empty block at 0x40000000 starts past the end of {src} (0x200 bytes)\n"},
        CliCase{"GiB", {"{src}", "--start", "5GiB", "--size", "0", "--output", kOut}, 1, "bytecarve-cli: the empty block at 0x140000000 starts past the end of {src} (0x200 bytes)\n"},
        CliCase{"TIsTiB", {"{src}", "--start", "1T", "--size", "0", "--output", kOut}, 1, "bytecarve-cli: the empty block at 0x10000000000 starts past the end of {src} (0x200 bytes)\n"},
        CliCase{"TiB", {"{src}", "--start", "2TiB", "--size", "0", "--output", kOut}, 1, "bytecarve-cli: the empty block at 0x20000000000 starts past the end of {src} (0x200 bytes)\n"},
        CliCase{"ManySectors", {"{src}", "--start", "2048s", "--size", "0", "--output", kOut}, 1, "bytecarve-cli: the empty block at 0x100000 starts past the end of {src} (0x200 bytes)\n"},
        CliCase{"LastBytes", {"{src}", "--start", "-0x10", "--end", "-1", "--output", kOut}, 0, "", 496, 16},
        CliCase{"LastBytesBySize", {"{src}", "--start", "-0n16", "--size", "0n16", "--output", kOut}, 0, "", 496, 16},
        CliCase{"BackToTheStart", {"{src}", "--start", "-0x200", "--size", "1s", "--output", kOut}, 0, "", 0, 512},
        CliCase{"EndCountedBack", {"{src}", "--start", "0", "--end", "-1", "--output", kOut}, 0, "", 0, 512},
        CliCase{"EmptyAtTheEnd", {"{src}", "--start", "-0", "--size", "0", "--output", kOut}, 0, "", 0, 0},
        CliCase{"BackPastTheStart", {"{src}", "--start", "-0x201", "--size", "1", "--output", kOut}, 1, "bytecarve-cli: --start -0x201 counts back past the start of {src} (0x200 bytes)\n"},
        CliCase{"EndBackBeforeStart", {"{src}", "--start", "-0x10", "--end", "-0x11", "--output", kOut}, 1, "bytecarve-cli: the end 0x1EF is before the start 0x1F0\n"},
        CliCase{"NotANumber", {"{src}", "--start", "12G4", "--size", "1", "--output", kOut}, 2, "bytecarve-cli: --start '12G4' is not a number" + kOffsetForms + "\n"},
        CliCase{"PrefixAlone", {"{src}", "--start", "0", "--size", "0x", "--output", kOut}, 2, "bytecarve-cli: --size '0x' is not a number" + kSizeForms + "\n"},
        CliCase{"DecimalPrefixAlone", {"{src}", "--start", "0n", "--size", "1", "--output", kOut}, 2, "bytecarve-cli: --start '0n' is not a number" + kOffsetForms + "\n"},
        CliCase{"HexAfter0n", {"{src}", "--start", "0n1F", "--size", "1", "--output", kOut}, 2, "bytecarve-cli: --start '0n1F' is not a number" + kOffsetForms + "\n"},
        CliCase{"HexBeforeASuffix", {"{src}", "--start", "1FK", "--size", "1", "--output", kOut}, 2, "bytecarve-cli: --start '1FK' is not a number" + kOffsetForms + "\n"},
        CliCase{"SuffixAlone", {"{src}", "--start", "0", "--end", "K", "--output", kOut}, 2, "bytecarve-cli: --end 'K' is not a number" + kOffsetForms + "\n"},
        CliCase{"LowerCaseK", {"{src}", "--start", "0", "--size", "4k", "--output", kOut}, 2, "bytecarve-cli: --size '4k' is not a number" + kSizeForms + "\n"},
        CliCase{"Fraction", {"{src}", "--start", "0", "--size", "1.5M", "--output", kOut}, 2, "bytecarve-cli: --size '1.5M' is not a whole number" + kSizeForms + "\n"},
        CliCase{"Blank", {"{src}", "--start", " 10", "--size", "1", "--output", kOut}, 2, "bytecarve-cli: --start ' 10' is not a number" + kOffsetForms + "\n"},
        CliCase{"Empty", {"{src}", "--start", "", "--size", "1", "--output", kOut}, 2, "bytecarve-cli: --start is empty" + kOffsetForms + "\n"},
        CliCase{"EmptyAfterEquals", {"{src}", "--start=0", "--end=", "--output", kOut}, 2, "bytecarve-cli: --end is empty" + kOffsetForms + "\n"},
        CliCase{"NegativeSize", {"{src}", "--start", "0", "--size", "-1", "--output", kOut}, 2, "bytecarve-cli: --size '-1' is negative; a size counts bytes" + kSizeForms + "\n"},
        CliCase{"TwoMinusSigns", {"{src}", "--start", "--1", "--size", "1", "--output", kOut}, 2, "bytecarve-cli: --start '--1' is not a number" + kOffsetForms + "\n"},
        CliCase{"MinusAfterThePrefix", {"{src}", "--start", "0x-1", "--size", "1", "--output", kOut}, 2, "bytecarve-cli: --start '0x-1' is not a number" + kOffsetForms + "\n"},
        CliCase{"SeventeenHexDigits", {"{src}", "--start", "0x10000000000000000", "--size", "1", "--output", kOut}, 2, "bytecarve-cli: --start '0x10000000000000000' is more than 0xFFFFFFFFFFFFFFFF, the largest 64-bit value\n"},
        CliCase{"DecimalPast2To64", {"{src}", "--start", "0n18446744073709551616", "--size", "1", "--output", kOut}, 2, "bytecarve-cli: --start '0n18446744073709551616' is more than 0xFFFFFFFFFFFFFFFF, the largest 64-bit value\n"},
        CliCase{"SuffixPast2To64", {"{src}", "--start", "0", "--size", "16777216T", "--output", kOut}, 2, "bytecarve-cli: --size '16777216T' is more than 0xFFFFFFFFFFFFFFFF, the largest 64-bit value\n"},
        CliCase{"LargestSectorCount", {"{src}", "--start", "36028797018963967s", "--size", "0", "--output", kOut}, 1, "bytecarve-cli: the empty block at 0xFFFFFFFFFFFFFE00 starts past the end of {src} (0x200 bytes)\n"},
        CliCase{"TooFewValues", {"{src}", "--start", "0x10", "--output", kOut}, 2, "bytecarve-cli: two of --start, --end and --size are needed; only --start was given\n"},
        CliCase{"NoValues", {"{src}", "--output", kOut}, 2, "bytecarve-cli: two of --start, --end and --size are needed; none was given\n"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// Pasted numbers select the block they were meant to or are refused: bare
// digits whose hex and decimal readings differ are ambiguous unless --hex or
// --decimal states the base; an end in sectors covers its whole sector.
const std::string kStateTheBase =
    "; write one of these, or state the base of every bare number with --hex or --decimal\n";
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    PastedNumbers, CliTable,
    testing::Values(
        CliCase{"SfdiskStartIsAmbiguous", {"{src}", "--start", "2048", "--size", "0", "--output", kOut}, 2, "bytecarve-cli: --start 2048 is ambiguous: in sectors as partition tools print it, 2048s (byte 1048576); or 0x2048 (8264); or 0n2048 (2048)" + kStateTheBase},
        CliCase{"LeadingZeroIsAmbiguous", {"{src}", "--start", "0", "--size", "010", "--output", kOut}, 2, "bytecarve-cli: --size 010 is ambiguous: 0x010 (16); or in sectors, 010s (5120 bytes); or 0n010 (10)" + kStateTheBase},
        CliCase{"CountBackIsAmbiguous", {"{src}", "--start", "-16", "--end", "-1", "--output", kOut}, 2, "bytecarve-cli: --start -16 is ambiguous: -0n16 (16); or in sectors, -16s (8192 bytes back); or -0x16 (22)" + kStateTheBase},
        CliCase{"TooLargeInOneReading", {"{src}", "--start", "99999999999999999", "--size", "0", "--output", kOut}, 2, "bytecarve-cli: --start 99999999999999999 is ambiguous: 0n99999999999999999 (99999999999999999); or in sectors, 99999999999999999s (more than 64 bits); or 0x99999999999999999 (more than 64 bits)" + kStateTheBase},
        CliCase{"SingleDigitsAgree", {"{src}", "--start", "9", "--size", "7", "--output", kOut}, 0, "", 9, 7},
        CliCase{"ZerosAgree", {"{src}", "--start", "00", "--size", "09", "--output", kOut}, 0, "", 0, 9},
        CliCase{"LetterStaysHex", {"{src}", "--start", "1F0", "--size", "0x10", "--output", kOut}, 0, "", 496, 16},
        CliCase{"HexStatesTheBase", {"{src}", "--start", "100", "--size", "10", "--output", kOut, "--hex"}, 0, "", 256, 16},
        CliCase{"DecimalStatesTheBase", {"{src}", "--start", "100", "--size", "10", "--output", kOut, "--decimal"}, 0, "", 100, 10},
        CliCase{"DecimalKeepsPrefixes", {"{src}", "--start", "0x100", "--size", "0n10", "--output", kOut, "--decimal"}, 0, "", 256, 10},
        CliCase{"DecimalRefusesHexLetters", {"{src}", "--start", "1F0", "--size", "1", "--output", kOut, "--decimal"}, 2, "bytecarve-cli: --start '1F0' is not decimal, which --decimal asks of bare numbers; write 0x1F0 for hex\n"},
        CliCase{"HexAndDecimalTogether", {"{src}", "--start", "0", "--size", "1", "--output", kOut, "--hex", "--decimal"}, 2, "usage"},
        CliCase{"PartedBytesAreAmbiguous", {"{src}", "--start", "16B", "--size", "0", "--output", kOut}, 2, "bytecarve-cli: --start 16B is ambiguous: in bytes as parted prints them, 0n16 (16); or 0x16B (363)" + kStateTheBase},
        CliCase{"PartedBytesWithDecimal", {"{src}", "--start", "16B", "--size", "32B", "--output", kOut, "--decimal"}, 0, "", 16, 32},
        CliCase{"DdBlocksWithDecimal", {"{src}", "--start", "0", "--size", "2b", "--output", kOut, "--decimal"}, 2, "bytecarve-cli: --size 2b is ambiguous: in bytes, 0n2 (2); or in dd's 512-byte blocks, 2s (1024 bytes); write one of these\n"},
        CliCase{"EndInSectorsCoversTheSector", {"{src}", "--start", "0n16", "--end", "0s", "--output", kOut}, 0, "", 16, 496},
        CliCase{"EndCountedBackInSectors", {"{src}", "--start", "0", "--end", "-1s", "--output", kOut}, 0, "", 0, 512},
        CliCase{"EndInSectorsPastTheEnd", {"{src}", "--start", "0", "--end", "1s", "--output", kOut}, 1, "bytecarve-cli: the block 0x0..0x3FF ends past the end of {src} (0x200 bytes)\n"},
        CliCase{"EndInKiBIsASize", {"{src}", "--start", "0", "--end", "1K", "--output", kOut}, 2, "bytecarve-cli: --end '1K' is refused: K, M, G and T measure sizes, and an end is one byte; give the size instead (--size 1K)\n"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(Cli, ProgressEndsWithTheWholeBlockOnItsOwnLine) {
    test::TempDir dir;
    test::WriteBytes(dir.Path("src.bin"), test::Pattern(4096));
    const test::Outcome got = RunCli({dir.Path("src.bin"), "--start", "0x100", "--size", "0x800",
                                      "--output", dir.Path("out"), "--progress"},
                                     dir);
    EXPECT_EQ(got.exitCode, 0);
    // Standard error is a pipe here, not a terminal: plain lines, no
    // carriage return.
    EXPECT_TRUE(got.err.starts_with("bytecarve-cli: copied 2.0 KiB of 2.0 KiB (100%), "))
        << got.err;
    EXPECT_TRUE(got.err.ends_with("\n")) << got.err;
    EXPECT_EQ(std::count(got.err.begin(), got.err.end(), '\n'), 1);
    EXPECT_EQ(got.err.find('\r'), std::string::npos);
}

TEST(Cli, HelpAndVersionGoToStandardOutput) {
    test::TempDir dir;
    const test::Outcome help = RunCli({"--help"}, dir);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.err, "");
    for (const char* word : {"--start", "--end", "--size", "--output", "--ranges", "--hash",
                             "--verify", "--dry-run", "--progress", "Examples:", "2048s"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    const test::Outcome version = RunCli({"--version"}, dir);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("bytecarve-cli ", 0), 0u);
}

// An empty regular file is a file of 0 bytes, not a stream of unknown
// size: the dry run answers as the real run does, the file is known as the
// source whatever the destination's spelling, and it may be counted back
// from its end.
struct EmptySourceCase {
    const char* name;
    std::vector<std::string> args; // {src} is the empty file here, {dir} the folder
    int exitCode;
    std::string err;
    bool created = false; // the real run writes {dir}/out, empty
};

std::ostream& operator<<(std::ostream& out, const EmptySourceCase& c) {
    return out << c.name;
}

class CliEmptySource : public testing::TestWithParam<EmptySourceCase> {};

TEST_P(CliEmptySource, DryRunAndRealRunAgree) {
    const EmptySourceCase& c = GetParam();
    test::TempDir dir;
    test::WriteBytes(dir.Path("src.bin"), {});
    std::vector<std::string> args;
    for (const std::string& a : c.args)
        args.push_back(Expand(a, dir));
    std::vector<std::string> dryArgs = args;
    dryArgs.push_back("--dry-run");
    const test::Outcome dry = RunCli(dryArgs, dir);
    EXPECT_EQ(dry.exitCode, c.exitCode) << "dry run";
    EXPECT_EQ(dry.err, Expand(c.err, dir, true)) << "dry run";
    EXPECT_FALSE(std::filesystem::exists(dir.Path("out")));
    const test::Outcome real = RunCli(args, dir);
    EXPECT_EQ(real.exitCode, c.exitCode);
    EXPECT_EQ(real.err, Expand(c.err, dir, true));
    EXPECT_EQ(std::filesystem::exists(dir.Path("out")), c.created);
    if (c.created) {
        EXPECT_EQ(std::filesystem::file_size(dir.Path("out")), 0u);
    }
    EXPECT_EQ(std::filesystem::file_size(dir.Path("src.bin")), 0u);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Rows, CliEmptySource,
    testing::Values(
        EmptySourceCase{"BlockStartsPastTheEnd", {"{src}", "--start", "0", "--size", "1", "--output", kOut}, 1, "bytecarve-cli: the block 0x0..0x0 starts past the end of {src} (0x0 bytes)\n"},
        EmptySourceCase{"EmptyBlockAtTheStart", {"{src}", "--start", "0", "--size", "0", "--output", kOut}, 0, "", true},
        EmptySourceCase{"CountedBackToItsStart", {"{src}", "--start", "-0", "--size", "0", "--output", kOut}, 0, "", true},
        EmptySourceCase{"CountedBackPastItsStart", {"{src}", "--start", "-1", "--end", "-1", "--output", kOut}, 1, "bytecarve-cli: --start -0x1 counts back past the start of {src} (0x0 bytes)\n"},
        EmptySourceCase{"IsTheSource", {"{src}", "--start", "0", "--size", "0", "--output", "{dir}/./src.bin"}, 1, "bytecarve-cli: {dir}/./src.bin is the source; nothing was written\n"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// --json: one object per block, on standard output, or on standard error
// when the block itself goes to standard output; a refused block too.
TEST(Cli, JsonGoesWhereTheChecksumLinesWould) {
    test::TempDir dir;
    test::WriteBytes(dir.Path("src.bin"), {'x', 'a', 'b', 'c', 'x'});
    const std::string src = dir.Path("src.bin");
    const test::Outcome toFile = RunCli(
        {src, "--start", "1", "--size", "3", "--output", dir.Path("out"), "--json", "--hash", "crc32"}, dir);
    EXPECT_EQ(toFile.exitCode, 0) << toFile.err;
    EXPECT_EQ(toFile.out, "{\"source\":" + cli::JsonString(src) + ",\"line\":null,\"output\":" +
                              cli::JsonString(dir.Path("out")) +
                              ",\"start\":1,\"end\":3,\"size\":3,\"hashes\":{\"crc32\":\"352441c2\"},"
                              "\"outcome\":\"written\",\"message\":null}\n");
    const test::Outcome toStdout =
        RunCli({src, "--start", "1", "--size", "3", "--output", "-", "--json"}, dir);
    EXPECT_EQ(toStdout.exitCode, 0) << toStdout.err;
    EXPECT_EQ(toStdout.out, "abc");
    EXPECT_NE(toStdout.err.find("\"output\":\"-\",\"start\":1,\"end\":3,\"size\":3,\"hashes\":{},"
                                "\"outcome\":\"written\""),
              std::string::npos)
        << toStdout.err;
    const test::Outcome refused =
        RunCli({src, "--start", "4", "--size", "2", "--output", dir.Path("past"), "--json"}, dir);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.out.find("\"outcome\":\"refused\",\"message\":\"the block 0x4..0x5 ends past the end of "),
              std::string::npos)
        << refused.out;
    // A source that cannot be opened still gives the block its object.
    const test::Outcome unopened = RunCli(
        {dir.Path("missing"), "--start", "1", "--size", "3", "--output", dir.Path("out"), "--json"},
        dir);
    EXPECT_EQ(unopened.exitCode, 1);
    EXPECT_TRUE(unopened.out.starts_with("{\"source\":" + cli::JsonString(dir.Path("missing")) +
                                         ",\"line\":null,\"output\":" +
                                         cli::JsonString(dir.Path("out")) +
                                         ",\"start\":null,\"end\":null,\"size\":null,\"hashes\":{},"
                                         "\"outcome\":\"failed\",\"message\":\"cannot open "))
        << unopened.out;
}

// Each algorithm against its published value for "abc" and for nothing.
struct HashCase {
    const char* name;
    const char* algorithm;
    const char* ofAbc;
    const char* ofNothing;
};

std::ostream& operator<<(std::ostream& out, const HashCase& c) {
    return out << c.name;
}

class CliHashes : public testing::TestWithParam<HashCase> {};

TEST_P(CliHashes, KnownValuesInTheTaggedForm) {
    const HashCase& c = GetParam();
    test::TempDir dir;
    test::WriteBytes(dir.Path("src.bin"), {'x', 'a', 'b', 'c', 'x'});
    const std::string out = dir.Path("out.bin");
    const std::string tag = [&] {
        std::string t = c.algorithm;
        for (char& ch : t)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        return t;
    }();
    const test::Outcome abc = RunCli(
        {dir.Path("src.bin"), "--start", "1", "--size", "3", "--output", out, "--hash", c.algorithm},
        dir);
    EXPECT_EQ(abc.exitCode, 0) << abc.err;
    EXPECT_EQ(abc.out, tag + " (" + out + ") = " + c.ofAbc + "\n");
    EXPECT_EQ(test::ReadBytes(out), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
    const test::Outcome nothing = RunCli(
        {dir.Path("src.bin"), "--start", "5", "--size", "0", "--output", out, "--hash", c.algorithm},
        dir);
    EXPECT_EQ(nothing.exitCode, 0) << nothing.err;
    EXPECT_EQ(nothing.out, tag + " (" + out + ") = " + c.ofNothing + "\n");
    // The block on standard output, the line on standard error.
    const test::Outcome piped =
        RunCli({dir.Path("src.bin"), "--start", "1", "--size", "3", "--output", "-", "--hash",
                c.algorithm},
               dir);
    EXPECT_EQ(piped.out, "abc");
    EXPECT_EQ(piped.err, tag + " (-) = " + c.ofAbc + "\n");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Algorithms, CliHashes,
    testing::Values(
        HashCase{"Sha256", "sha256", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        HashCase{"Sha512", "sha512", "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f", "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
        HashCase{"Sha1", "sha1", "a9993e364706816aba3e25717850c26c9cd0d89d", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        HashCase{"Md5", "md5", "900150983cd24fb0d6963f7d28e17f72", "d41d8cd98f00b204e9800998ecf8427e"},
        HashCase{"Crc32", "crc32", "352441c2", "00000000"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(Cli, SeveralHashesInTheOrderGivenEachOnce) {
    test::TempDir dir;
    test::WriteBytes(dir.Path("src.bin"), {'1', '2', '3', '4', '5', '6', '7', '8', '9'});
    const std::string out = dir.Path("out");
    const test::Outcome got = RunCli({dir.Path("src.bin"), "--start", "0", "--size", "9", "--output",
                                      out, "--hash", "crc32,md5,crc32", "--verify"},
                                     dir);
    EXPECT_EQ(got.exitCode, 0) << got.err;
    // CRC-32's check value, "123456789" -> CBF43926.
    EXPECT_EQ(got.out, "CRC32 (" + out + ") = cbf43926\nMD5 (" + out +
                           ") = 25f9e794323b453885f5181f1b624d0b\n");
    const test::Outcome unknown =
        RunCli({dir.Path("src.bin"), "--start", "0", "--size", "9", "--output", out, "--hash",
                "sha256,sha3"},
               dir);
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_TRUE(unknown.err.starts_with("bytecarve-cli: --hash: unknown algorithm 'sha3'; use "
                                        "sha256, sha512, sha1, md5, crc32\n"))
        << unknown.err;
}

// Reads the file at path back as --verify does once the save put it in place.
cli::Verification VerifyFile(const std::string& path, const std::string& shown,
                             const HashValue& expected) {
    const platform::Source opened = platform::OpenSource(path, platform::SourceUse::ReadThrough);
    return cli::VerifyRead(opened.file, shown, expected);
}

// A file that differs from the block it should hold: the verification names
// both hashes, and the file stays as it is; a file that cannot be read says
// so.
TEST(Cli, VerifyFindsADifferenceAndLeavesTheFile) {
    test::TempDir dir;
    test::WriteBytes(dir.Path("out"), {'a', 'b', 'd'});
    const HashValue ofAbc{HashAlgorithm::Sha256,
                          "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"};
    const cli::Verification differs = VerifyFile(dir.Path("out"), "out", ofAbc);
    EXPECT_FALSE(differs.readFailed);
    EXPECT_EQ(differs.message,
              "out differs from the block read back: SHA256 "
              "a52d159f262b2c6ddb724a61840befc36eb30c88877a4030b65cbe86298449c9 instead of "
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(test::ReadBytes(dir.Path("out")), (std::vector<std::uint8_t>{'a', 'b', 'd'}));
    test::WriteBytes(dir.Path("out"), {'a', 'b', 'c'});
    EXPECT_TRUE(VerifyFile(dir.Path("out"), "out", ofAbc).Matches());
    const cli::Verification missing = cli::VerifyRead(platform::File(), "missing", ofAbc);
    EXPECT_TRUE(missing.readFailed);
    EXPECT_TRUE(missing.message.starts_with("cannot read missing back to verify it: ")) << missing.message;
}

// A file of several read pieces: the read-back hashes each piece where it
// was read, in two buffers in turn, so a piece overwritten before it was
// hashed would change the value. The expected value is the hashes' own,
// over the bytes lent whole, where they stay unchanged (checked against
// published values in BlockHashTest); the same file with its last byte
// changed differs.
TEST(Cli, VerifyReadsAFileOfSeveralPiecesBack) {
    test::TempDir dir;
    std::vector<std::uint8_t> bytes(3000001);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 % 251);
    BlockHashes oracle({HashAlgorithm::Sha256});
    oracle.Lend(bytes.data(), bytes.size());
    const HashValue expected = oracle.Finish().front();
    test::WriteBytes(dir.Path("out"), bytes);
    const cli::Verification same = VerifyFile(dir.Path("out"), "out", expected);
    EXPECT_TRUE(same.Matches()) << same.message;
    bytes.back() ^= 1;
    test::WriteBytes(dir.Path("out"), bytes);
    const cli::Verification changed = VerifyFile(dir.Path("out"), "out", expected);
    EXPECT_FALSE(changed.readFailed);
    EXPECT_FALSE(changed.Matches());
}

// --ranges: blocks of a 512-byte source, read in the order of their offsets.
class CliRanges : public testing::Test {
protected:
    void SetUp() override { test::WriteBytes(dir.Path("src.bin"), source); }

    test::Outcome Run(const std::string& lines, std::vector<std::string> extra = {}) {
        test::WriteBytes(dir.Path("ranges.txt"), std::vector<std::uint8_t>(lines.begin(), lines.end()));
        std::vector<std::string> args{dir.Path("src.bin"), "--ranges", dir.Path("ranges.txt")};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunCli(args, dir);
    }
    std::vector<std::uint8_t> Bytes(std::size_t from, std::size_t count) const {
        return std::vector<std::uint8_t>(source.begin() + static_cast<std::ptrdiff_t>(from),
                                         source.begin() + static_cast<std::ptrdiff_t>(from + count));
    }
    // A name of the folder, as the ranges file gives it and messages show it.
    std::string In(const std::string& name) const { return dir.Path(name); }

    test::TempDir dir;
    const std::vector<std::uint8_t> source = test::Pattern(512);
};

TEST_F(CliRanges, EveryFormCommentsBlankLinesAndOverlaps) {
    const std::string lines = "# header of the image\n"
                              "\n"
                              "0x100 +0n16 " + In("b.bin") + "\r\n"
                              "   0 FF   " + In("a part.bin") + "  \n"
                              "\t# a comment after blanks\n"
                              "-0x10 -1 " + In("tail.bin") + "\n"
                              "0x80 +0n128 " + In("overlap.bin");
    const test::Outcome got = Run(lines);
    EXPECT_EQ(got.exitCode, 0) << got.err;
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(test::ReadBytes(In("a part.bin")), Bytes(0, 256));
    EXPECT_EQ(test::ReadBytes(In("b.bin")), Bytes(256, 16));
    EXPECT_EQ(test::ReadBytes(In("tail.bin")), Bytes(496, 16));
    EXPECT_EQ(test::ReadBytes(In("overlap.bin")), Bytes(128, 128));
}

TEST_F(CliRanges, ManifestHasOneLinePerBlockInOffsetOrder) {
    const test::Outcome got =
        Run("0x10 +0x20 " + In("two") + "\n0 +0x10 " + In("one") + "\n", {"--hash", "crc32,sha1"});
    EXPECT_EQ(got.exitCode, 0) << got.err;
    // The same lines single cuts print.
    std::string expected;
    for (const auto& [start, name] : {std::pair{"0", "one"}, {"0x10", "two"}}) {
        const test::Outcome single =
            RunCli({dir.Path("src.bin"), "--start", start, "--size", name == std::string("one") ? "0x10" : "0x20",
                    "--output", In(name), "--hash", "crc32,sha1"},
                   dir);
        expected += single.out;
    }
    EXPECT_EQ(got.out, expected);
    EXPECT_EQ(std::count(got.out.begin(), got.out.end(), '\n'), 4);
}

TEST_F(CliRanges, FailingLinesAreNamedAndTheOthersWritten) {
    const std::string lines = "0 +0x10 " + In("first") + "\n"
                              "1F0 +0x20 " + In("past-end") + "\n"
                              "0x10 +0x10 " + In("no/such/folder/x") + "\n"
                              "0x20 2F " + In("last") + "\n";
    const test::Outcome got = Run(lines);
    EXPECT_EQ(got.exitCode, 1);
    const std::string shownRanges = Shown(In("ranges.txt"));
    EXPECT_TRUE(got.err.starts_with("bytecarve-cli: " + shownRanges +
                                    " line 2: the block 0x1F0..0x20F ends past the end of " +
                                    Shown(In("src.bin")) + " (0x200 bytes)\nbytecarve-cli: " +
                                    shownRanges + " line 3: cannot write " +
                                    Shown(In("no/such/folder/x"))))
        << got.err;
    EXPECT_EQ(std::count(got.err.begin(), got.err.end(), '\n'), 2) << got.err;
    EXPECT_EQ(test::ReadBytes(In("first")), Bytes(0, 16));
    EXPECT_EQ(test::ReadBytes(In("last")), Bytes(32, 16));
    EXPECT_FALSE(std::filesystem::exists(test::FromUtf8(In("past-end"))));
}

TEST_F(CliRanges, MalformedLinesWriteNothing) {
    const std::string lines = "0 +0x10 " + In("first") + "\n"
                              "0 +1.5K " + In("fraction") + "\n"
                              "10\n"
                              "zz 20 " + In("third") + "\n";
    const test::Outcome got = Run(lines);
    EXPECT_EQ(got.exitCode, 2);
    const std::string shownRanges = Shown(In("ranges.txt"));
    EXPECT_EQ(got.err, "bytecarve-cli: " + shownRanges + " line 2: SIZE '1.5K' is not a whole number" +
                           kSizeForms + "\nbytecarve-cli: " + shownRanges +
                           " line 3: '10' is not START END OUTPUT or START +SIZE OUTPUT\n"
                           "bytecarve-cli: " + shownRanges + " line 4: START 'zz' is not a number" +
                           kOffsetForms + "\n");
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"ranges.txt", "src.bin"}));
}

TEST_F(CliRanges, ReplacesTheBlockOptions) {
    const test::Outcome got = Run("0 +1 " + In("x") + "\n", {"--start", "0"});
    EXPECT_EQ(got.exitCode, 2);
    EXPECT_TRUE(got.err.starts_with("bytecarve-cli: --ranges replaces --start, --end, --size and "
                                    "--output; --start was given too\n"))
        << got.err;
    const test::Outcome empty = Run("# nothing\n\n");
    EXPECT_EQ(empty.exitCode, 2);
    EXPECT_EQ(empty.err, "bytecarve-cli: " + Shown(In("ranges.txt")) +
                             " has no blocks: every line is blank or a comment\n");
}

// A manifest names each destination once, by whatever spelling: the run is
// refused before anything is written, naming both lines.
TEST_F(CliRanges, ADestinationNamedTwiceWritesNothing) {
    const std::string shownRanges = Shown(In("ranges.txt"));
    const std::string dotted = dir.Root() + "/./one";
    const test::Outcome got = Run("0 +4 " + In("one") + "\n0x10 +4 " + In("two") + "\n0x20 +4 " +
                                  dotted + "\n");
    EXPECT_EQ(got.exitCode, 2);
    EXPECT_EQ(got.err, "bytecarve-cli: " + shownRanges + " lines 1 and 3 both write " +
                           Shown(dotted) +
                           "; a manifest names each destination once, so nothing was written\n");
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"ranges.txt", "src.bin"}));
    // An existing file is one destination whatever the name that leads to it.
    test::WriteBytes(In("old"), {1});
    const test::Outcome existing = Run("0 +4 " + In("old") + "\n0x10 +4 " + dir.Root() + "/../" +
                                       std::filesystem::path(dir.Root()).filename().string() +
                                       "/old\n", {"--dry-run"});
    EXPECT_EQ(existing.exitCode, 2);
    EXPECT_TRUE(existing.err.starts_with("bytecarve-cli: " + shownRanges + " lines 1 and 2 both write "))
        << existing.err;
    EXPECT_EQ(existing.out, "");
    // Streams take blocks one after the other: naming one twice is no mistake.
    const test::Outcome streams = Run("0 +2 -\n0x10 +2 -\n");
    EXPECT_EQ(streams.exitCode, 0) << streams.err;
    const std::vector<std::uint8_t> first = Bytes(0, 2);
    const std::vector<std::uint8_t> second = Bytes(16, 2);
    EXPECT_EQ(streams.out, std::string(first.begin(), first.end()) +
                               std::string(second.begin(), second.end()));
}

// --progress with a ranges file names the line and the file it is on, and
// shows the read-back of --verify.
TEST_F(CliRanges, ProgressNamesTheBlockAndTheReadBack) {
    const test::Outcome got =
        Run("0 +0x10 " + In("a") + "\n0x20 +0x10 " + In("b") + "\n", {"--progress", "--verify"});
    EXPECT_EQ(got.exitCode, 0) << got.err;
    const std::string ranges = Shown(In("ranges.txt"));
    for (const char* name : {"a", "b"})
        for (const char* phase : {"copied", "read back"})
            EXPECT_NE(got.err.find("bytecarve-cli: " + ranges + " line " +
                                   (name == std::string("a") ? "1" : "2") + ", " +
                                   Shown(In(name)) + ": " + phase + " 16 bytes of 16 bytes (100%)"),
                      std::string::npos)
                << name << " " << phase << "\n"
                << got.err;
}

// The ranges file follows the command line's reading of bare numbers.
TEST_F(CliRanges, BareNumbersFollowTheStatedBase) {
    const std::string lines = "100 +10 " + In("a") + "\n";
    const test::Outcome ambiguous = Run(lines);
    EXPECT_EQ(ambiguous.exitCode, 2);
    EXPECT_EQ(ambiguous.err, "bytecarve-cli: " + Shown(In("ranges.txt")) +
                                 " line 1: START 100 is ambiguous: in sectors as partition tools "
                                 "print it, 100s (byte 51200); or 0x100 (256); or 0n100 (100)" +
                                 kStateTheBase);
    // The line's other value leads the readings: hex beside hex.
    const test::Outcome besideHex = Run("0x100 +10 " + In("a") + "\n");
    EXPECT_EQ(besideHex.err, "bytecarve-cli: " + Shown(In("ranges.txt")) +
                                 " line 1: SIZE 10 is ambiguous: 0x10 (16); or in sectors, 10s "
                                 "(5120 bytes); or 0n10 (10)" +
                                 kStateTheBase);
    EXPECT_EQ(Run(lines, {"--decimal"}).exitCode, 0);
    EXPECT_EQ(test::ReadBytes(In("a")), Bytes(100, 10));
    EXPECT_EQ(Run(lines, {"--hex"}).exitCode, 0);
    EXPECT_EQ(test::ReadBytes(In("a")), Bytes(256, 16));
    // fdisk's End column: the last sector, inclusive.
    EXPECT_EQ(Run("0s 0s " + In("a") + "\n").exitCode, 0);
    EXPECT_EQ(test::ReadBytes(In("a")), Bytes(0, 512));
    const test::Outcome kib = Run("0 1K " + In("a") + "\n");
    EXPECT_EQ(kib.exitCode, 2);
    EXPECT_TRUE(kib.err.ends_with("line 1: END '1K' is refused: K, M, G and T measure sizes, and "
                                  "an end is one byte; give the size instead (+1K)\n"))
        << kib.err;
}

// --dry-run checks as a real run does and writes nothing.
struct DryRunCase {
    const char* name;
    std::vector<std::string> args; // {src} {dir} stand for the source and the folder
    int exitCode;
    std::string out;
    std::string err; // ending in "...": what standard error starts with
};

std::ostream& operator<<(std::ostream& out, const DryRunCase& c) {
    return out << c.name;
}

class CliDryRun : public testing::TestWithParam<DryRunCase> {};

TEST_P(CliDryRun, PrintsTheBlockAndWritesNothing) {
    const DryRunCase& c = GetParam();
    test::TempDir dir;
    test::WriteBytes(dir.Path("src.bin"), test::Pattern(512));
    test::WriteBytes(dir.Path("old.bin"), {1, 2, 3});
    const std::string ranges =
        "0 +0x10 " + dir.Root() + "/r1\n1F0 -1 " + dir.Root() + "/r2\n";
    test::WriteBytes(dir.Path("ranges.txt"), std::vector<std::uint8_t>(ranges.begin(), ranges.end()));
    std::vector<std::string> args;
    for (const std::string& a : c.args)
        args.push_back(Expand(a, dir));
    args.push_back("--dry-run");
    const test::Outcome got = RunCli(args, dir);
    EXPECT_EQ(got.exitCode, c.exitCode);
    EXPECT_EQ(got.out, Expand(c.out, dir, true));
    if (c.err.ends_with("..."))
        EXPECT_TRUE(got.err.starts_with(Expand(c.err.substr(0, c.err.size() - 3), dir, true)))
            << got.err;
    else
        EXPECT_EQ(got.err, Expand(c.err, dir, true));
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"old.bin", "ranges.txt", "src.bin"}));
    EXPECT_EQ(test::ReadBytes(dir.Path("old.bin")), (std::vector<std::uint8_t>{1, 2, 3}));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, CliDryRun,
    testing::Values(
        DryRunCase{"NewFile", {"{src}", "--start", "1F0", "--end", "1FF", "--output", "{dir}/out"}, 0, "{dir}/out: start 0x1F0 (496), end 0x1FF (511), size 0x10 (16)\n", ""},
        DryRunCase{"ExistingFileWithHash", {"{src}", "--start", "-1", "--size", "1", "--output", "{dir}/old.bin", "--hash", "sha256", "--verify"}, 0, "{dir}/old.bin: start 0x1FF (511), end 0x1FF (511), size 0x1 (1)\n", ""},
        DryRunCase{"EmptyBlock", {"{src}", "--start", "0x200", "--size", "0", "--output", "{dir}/out"}, 0, "{dir}/out: start 0x200 (512), end none, size 0x0 (0)\n", ""},
        DryRunCase{"Ranges", {"{src}", "--ranges", "{dir}/ranges.txt"}, 0, "{dir}/r1: start 0x0 (0), end 0xF (15), size 0x10 (16)\n{dir}/r2: start 0x1F0 (496), end 0x1FF (511), size 0x10 (16)\n", ""},
        DryRunCase{"PastTheEnd", {"{src}", "--start", "1F0", "--size", "0x20", "--output", "{dir}/out"}, 1, "", "bytecarve-cli: the block 0x1F0..0x20F ends past the end of {src} (0x200 bytes)\n"},
        DryRunCase{"MissingFolder", {"{src}", "--start", "0", "--size", "1", "--output", "{dir}/no/out"}, 1, "", "bytecarve-cli: cannot write {dir}/no/out: ..."},
        DryRunCase{"OutputIsAFolder", {"{src}", "--start", "0", "--size", "1", "--output", "{dir}"}, 1, "", "bytecarve-cli: cannot write {dir}: ..."},
        // The promises a real run keeps before it writes are checked too.
        DryRunCase{"SourceAsDestination", {"{src}", "--start", "0", "--size", "1", "--output", "{src}"}, 1, "", "bytecarve-cli: {src} is the source; nothing was written\n"},
        DryRunCase{"VerifyStandardOutput", {"{src}", "--start", "0", "--size", "1", "--output", "-", "--verify"}, 1, "", "bytecarve-cli: cannot verify standard output: only a file written by name can be read back; nothing was written\n"},
        DryRunCase{"AmbiguousNumber", {"{src}", "--start", "0", "--size", "10", "--output", "{dir}/out"}, 2, "", "bytecarve-cli: --size 10 is ambiguous: in sectors as partition tools print it, 10s (5120 bytes); or 0x10 (16); or 0n10 (10)" + kStateTheBase},
        DryRunCase{"MissingSource", {"{dir}/nope", "--start", "0", "--size", "1", "--output", "{dir}/out"}, 1, "", "bytecarve-cli: cannot open {dir}/nope: ..."},
        DryRunCase{"MalformedNumber", {"{src}", "--start", "x", "--size", "1", "--output", "{dir}/out"}, 2, "", "bytecarve-cli: --start 'x' is not a number" + kOffsetForms + "\n"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

} // namespace
} // namespace bytecarve
