// bytecarve-cli's rules in-process, stage by stage: the numbers a user
// pastes, the plan a request becomes (overlaps, streams, duplicates, the
// source as a destination) and the report the outcomes become (lines,
// messages and the exit status).

#include "CliText.h"
#include "CommandLine.h"
#include "Numbers.h"
#include "Plan.h"
#include "Report.h"
#include "TempDir.h"

#include <gtest/gtest.h>

namespace bytecarve::cli {
namespace {

// ---- Numbers -------------------------------------------------------------------

struct NumberRow {
    const char* name;
    std::string text;
    NumberRole role;
    Base base;
    std::uint64_t value; // when read
    bool fromEnd = false;
    bool wholeSector = false;
    std::string mistake = ""; // what the mistake starts with; empty: read
};

void PrintTo(const NumberRow& row, std::ostream* out) {
    *out << row.name;
}

class Numbers : public testing::TestWithParam<NumberRow> {};

TEST_P(Numbers, ReadOrRefused) {
    const NumberRow& row = GetParam();
    const NumberRead read = ReadNumber("--x", row.text, row.role, row.base);
    if (!row.mistake.empty()) {
        EXPECT_TRUE(read.mistake.starts_with(row.mistake)) << read.mistake;
        return;
    }
    ASSERT_TRUE(read.Ok()) << read.mistake;
    EXPECT_EQ(read.number.value, row.value);
    EXPECT_EQ(read.number.fromEnd, row.fromEnd);
    EXPECT_EQ(read.number.wholeSector, row.wholeSector);
}

constexpr auto kOffset = NumberRole::Offset;
constexpr auto kEnd = NumberRole::End;
constexpr auto kSize = NumberRole::Size;
constexpr auto kUnstated = Base::Unstated;

// clang-format off
const NumberRow kNumberRows[] = {
    {"HexPrefix", "0x2048", kOffset, kUnstated, 0x2048},
    {"DecimalPrefix", "0n2048", kOffset, kUnstated, 2048},
    {"LetterMakesItHex", "7E00", kOffset, kUnstated, 0x7E00},
    {"SingleDigit", "9", kSize, kUnstated, 9},
    {"ZerosAgree", "0000", kSize, kUnstated, 0},
    {"SfdiskStart", "2048", kOffset, kUnstated, 0, false, false, "--x 2048 is ambiguous: in sectors as partition tools print it, 2048s (byte 1048576); or 0x2048 (8264); or 0n2048 (2048); "},
    {"LeadingZero", "010", kSize, kUnstated, 0, false, false, "--x 010 is ambiguous: 0x010 (16); or in sectors, 010s (5120 bytes); or 0n010 (10); "},
    {"HexStated", "2048", kOffset, Base::Hex, 0x2048},
    {"DecimalStated", "2048", kOffset, Base::Decimal, 2048},
    {"DecimalStatedRefusesLetters", "7E00", kOffset, Base::Decimal, 0, false, false, "--x '7E00' is not decimal"},
    {"PrefixesBeatTheStatedBase", "0x10", kSize, Base::Decimal, 16},
    {"PartedBytes", "1048576B", kOffset, kUnstated, 0, false, false, "--x 1048576B is ambiguous: in bytes as parted prints them, 0n1048576 (1048576); or 0x1048576B (273176427); "},
    {"PartedBytesDecimal", "1048576B", kOffset, Base::Decimal, 1048576},
    {"PartedBytesHex", "1048576B", kOffset, Base::Hex, 0x1048576B},
    {"DdBlocks", "2b", kSize, kUnstated, 0, false, false, "--x 2b is ambiguous: 0x2b (43); or in dd's 512-byte blocks, 2s (1024 bytes); or in bytes, 0n2 (2); write one of these, or read every bare number as hex with --hex"},
    {"DdBlocksDecimal", "2b", kSize, Base::Decimal, 0, false, false, "--x 2b is ambiguous: in bytes, 0n2 (2); or in dd's 512-byte blocks, 2s (1024 bytes); write one of these"},
    {"HexWithBStaysHex", "AB", kSize, kUnstated, 0xAB},
    {"Sectors", "2048s", kOffset, kUnstated, 2048 * 512},
    {"EndSectorCoversItsSector", "63487s", kEnd, kUnstated, 63487ull * 512, false, true},
    {"EndSectorFromTheEnd", "-1s", kEnd, kUnstated, 512, true, true},
    {"StartSectorIsItsFirstByte", "63487s", kOffset, kUnstated, 63487ull * 512},
    {"KiB", "4KiB", kSize, kUnstated, 4096},
    {"EndInKiB", "4K", kEnd, kUnstated, 0, false, false, "--x '4K' is refused: K, M, G and T measure sizes"},
    {"CountBackHex", "-0x200", kOffset, kUnstated, 0x200, true},
    {"CountBackAmbiguous", "-200", kOffset, kUnstated, 0, false, false, "--x -200 is ambiguous: -0n200 (200); or in sectors, -200s (102400 bytes back); or -0x200 (512); "},
    {"CountBackDecimal", "-200", kEnd, Base::Decimal, 200, true},
    {"NegativeSize", "-1", kSize, kUnstated, 0, false, false, "--x '-1' is negative"},
    {"Empty", "", kOffset, kUnstated, 0, false, false, "--x is empty"},
    {"Fraction", "1.5M", kSize, kUnstated, 0, false, false, "--x '1.5M' is not a whole number"},
    {"LargestHex", "0xFFFFFFFFFFFFFFFF", kOffset, kUnstated, UINT64_MAX},
    {"PastTheLargest", "0x10000000000000000", kOffset, kUnstated, 0, false, false, "--x '0x10000000000000000' is more than"},
    {"BothReadingsTooLarge", "999999999999999999999", kOffset, kUnstated, 0, false, false, "--x '999999999999999999999' is more than"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Rows, Numbers, testing::ValuesIn(kNumberRows),
                         [](const auto& info) { return std::string(info.param.name); });

// An ambiguous number's readings, the likeliest first, by its form, its
// role and the other values of its range (the rule in Numbers.h): sectors
// for a partition tool's bare numbers, bytes for parted's, hex beside hex
// and for a dump's zero-padded offsets, decimal bytes beside decimal bytes
// and for a count back; a reading too large for 64 bits never first.
struct ReadingsRow {
    const char* name;
    std::string text;
    NumberRole role;
    std::vector<std::string> beside;
    std::string readings; // between "is ambiguous: " and "; write"
    Base base = Base::Unstated;
};

void PrintTo(const ReadingsRow& row, std::ostream* out) {
    *out << row.name;
}

class AmbiguousReadings : public testing::TestWithParam<ReadingsRow> {};

TEST_P(AmbiguousReadings, LikeliestFirst) {
    const ReadingsRow& row = GetParam();
    const NumberRead read = ReadNumber("--x", row.text, row.role, row.base, row.beside);
    EXPECT_TRUE(read.mistake.starts_with("--x " + row.text + " is ambiguous: " + row.readings +
                                         "; write one of these"))
        << read.mistake;
}

// clang-format off
const ReadingsRow kReadingsRows[] = {
    {"SfdiskStartAlone", "2048", kOffset, {}, "in sectors as partition tools print it, 2048s (byte 1048576); or 0x2048 (8264); or 0n2048 (2048)"},
    {"SfdiskSizeBesideItsStart", "8192", kSize, {"2048"}, "in sectors as partition tools print it, 8192s (4194304 bytes); or 0x8192 (33170); or 0n8192 (8192)"},
    {"FdiskEndCoversItsSector", "411647", kEnd, {"2048"}, "in sectors as partition tools print it, 411647s (to byte 210763775); or 0x411647 (4265543); or 0n411647 (411647)"},
    {"FdiskStartBesideItsSizeColumn", "2048", kOffset, {"2M"}, "in sectors as partition tools print it, 2048s (byte 1048576); or 0x2048 (8264); or 0n2048 (2048)"},
    {"BesideSectors", "4096", kSize, {"2048s"}, "in sectors as partition tools print it, 4096s (2097152 bytes); or 0x4096 (16534); or 0n4096 (4096)"},
    {"BesideHex", "4096", kSize, {"0x100000"}, "0x4096 (16534); or in sectors, 4096s (2097152 bytes); or 0n4096 (4096)"},
    {"BesideHexLetters", "4096", kSize, {"-1F0"}, "0x4096 (16534); or in sectors, 4096s (2097152 bytes); or 0n4096 (4096)"},
    {"BesideDecimal", "4096", kSize, {"0n1048576"}, "0n4096 (4096); or in sectors, 4096s (2097152 bytes); or 0x4096 (16534)"},
    {"BesidePartedBytes", "4096", kEnd, {"1048576B"}, "0n4096 (4096); or in sectors, 4096s (to byte 2097663); or 0x4096 (16534)"},
    {"HexBeatsDecimalBeside", "4096", kSize, {"0n16", "0x10"}, "0x4096 (16534); or in sectors, 4096s (2097152 bytes); or 0n4096 (4096)"},
    {"DumpOffsetPaddedWithZeros", "00001000", kOffset, {}, "0x00001000 (4096); or in sectors, 00001000s (byte 512000); or 0n00001000 (1000)"},
    {"CountBackInBytes", "-16", kOffset, {"-1"}, "-0n16 (16); or in sectors, -16s (8192 bytes back); or -0x16 (22)"},
    {"EndCountedBack", "-10", kEnd, {}, "-0n10 (10); or in sectors, -10s (the sector 5120 bytes back, to its last byte); or -0x10 (16)"},
    {"PartedStart", "1048576B", kOffset, {"3145727B"}, "in bytes as parted prints them, 0n1048576 (1048576); or 0x1048576B (273176427)"},
    {"PartedEndBesideItsStartFixed", "3145727B", kEnd, {"0n1048576"}, "in bytes as parted prints them, 0n3145727 (3145727); or 0x3145727B (826634875)"},
    {"DigitsWithBBesideHex", "20B", kSize, {"0x100"}, "0x20B (523); or in bytes as parted prints them, 0n20 (20)"},
    {"DdBlocksOrHex", "2b", kSize, {"0"}, "0x2b (43); or in dd's 512-byte blocks, 2s (1024 bytes); or in bytes, 0n2 (2)"},
    {"DdBlocksUnderDecimal", "2b", kSize, {}, "in bytes, 0n2 (2); or in dd's 512-byte blocks, 2s (1024 bytes)", Base::Decimal},
    {"HexTooLargeComesLast", "10000000000000000", kOffset, {}, "in sectors as partition tools print it, 10000000000000000s (byte 5120000000000000000); or 0n10000000000000000 (10000000000000000); or 0x10000000000000000 (more than 64 bits)"},
    {"SectorsTooLargeComeLast", "36028797018963968", kSize, {}, "0n36028797018963968 (36028797018963968); or in sectors, 36028797018963968s (more than 64 bits); or 0x36028797018963968 (more than 64 bits)"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Rows, AmbiguousReadings, testing::ValuesIn(kReadingsRows),
                         [](const auto& info) { return std::string(info.param.name); });

// An end in sectors covers its sector once resolved, counted from either end.
TEST(Spans, AnEndInSectorsIsItsLastByte) {
    const RangeRead fromStart = ReadRange("2048s", "4095s", std::nullopt, Base::Unstated);
    ASSERT_TRUE(fromStart.mistake.empty()) << fromStart.mistake;
    const ResolvedRange disk = ResolveRange(fromStart.request, 4096 * 512, "disk");
    ASSERT_TRUE(disk.Ok()) << disk.refusal;
    EXPECT_EQ(disk.span.start, 2048u * 512);
    EXPECT_EQ(disk.span.size, 2048u * 512);
    const RangeRead lastSector = ReadRange("-1s", "-1s", std::nullopt, Base::Unstated);
    const ResolvedRange last = ResolveRange(lastSector.request, 4096, "disk");
    ASSERT_TRUE(last.Ok()) << last.refusal;
    EXPECT_EQ(last.span.start, 4096u - 512);
    EXPECT_EQ(last.span.size, 512u);
}

// ---- Plan ----------------------------------------------------------------------

class PlanOfRanges : public testing::Test {
protected:
    void SetUp() override { test::WriteBytes(dir.Path("src.bin"), test::Pattern(512)); }

    // The plan of a ranges file holding text, for the fixture's src.bin, or
    // for a stream (kStream, a character device, read in order).
    Plan PlanOf(const std::string& text, bool stream = false, Base base = Base::Unstated) {
        test::WriteBytes(dir.Path("list"), std::vector<std::uint8_t>(text.begin(), text.end()));
        request.ranges = dir.Path("list");
        request.base = base;
        request.source = stream ? kStream : dir.Path("src.bin");
        return MakePlan(request);
    }

#ifdef _WIN32
    static constexpr const char* kStream = "NUL";
#else
    static constexpr const char* kStream = "/dev/null";
#endif

    // "line: refusal" for each refused block, and "line" for the others,
    // in the order the plan cuts them.
    static std::vector<std::string> Summary(const Plan& plan) {
        std::vector<std::string> lines;
        for (const PlannedBlock& block : plan.blocks)
            lines.push_back(std::to_string(block.line) +
                            (block.Refused() ? ": " + block.refusal : ""));
        return lines;
    }

    std::string In(const std::string& name) const { return dir.Path(name); }

    test::TempDir dir;
    CutRequest request;
};

TEST_F(PlanOfRanges, BlocksComeInTheOrderOfTheirOffsets) {
    const Plan plan = PlanOf("0x100 +4 " + In("c") + "\n0 +4 " + In("a") + "\n0x10 0x1F " +
                             In("b") + "\n");
    EXPECT_EQ(Summary(plan), (std::vector<std::string>{"2", "3", "1"}));
}

TEST_F(PlanOfRanges, OverlapsAreRefusedOnAStreamOnly) {
    const std::string text = "0 +0x100 " + In("a") + "\n0x80 +0x100 " + In("b") + "\n0x180 +0 " +
                             In("empty") + "\n0x100 +0x10 " + In("c") + "\n";
    EXPECT_EQ(Summary(PlanOf(text)), (std::vector<std::string>{"1", "2", "4", "3"}));
    EXPECT_EQ(Summary(PlanOf(text, true)),
              (std::vector<std::string>{
                  "1", "2: the block 0x80..0x17F overlaps the block 0x0..0xFF of line 1; " +
                           std::string(kStream) + " is read once, in order, so blocks of it may not overlap",
                  "4", "3"}));
}

TEST_F(PlanOfRanges, CountingBackOnAStreamRefusesTheLineAlone) {
    const Plan plan = PlanOf("0 +4 " + In("a") + "\n-0x10 -1 " + In("b") + "\n", true);
    ASSERT_EQ(plan.blocks.size(), 2u);
    EXPECT_FALSE(plan.blocks[0].Refused() && plan.blocks[0].line == 1);
    for (const PlannedBlock& block : plan.blocks)
        if (block.line == 2) {
            EXPECT_TRUE(block.refusal.starts_with("START -0x10 counts back from the end of " +
                                                  std::string(kStream)))
                << block.refusal;
            EXPECT_FALSE(block.usageMistake); // the other lines are still cut (exit 1)
        }
}

TEST_F(PlanOfRanges, TheSourceIsNeverADestination) {
    const Plan plan = PlanOf("0 +4 " + In("a") + "\n0x10 +4 " + dir.Root() + "/./src.bin\n");
    EXPECT_EQ(Summary(plan),
              (std::vector<std::string>{"1", "2: " + dir.Root() + "/./src.bin is the source; nothing was written"}));
    // Named twice, the source is first a destination named twice.
    EXPECT_EQ(PlanOf("0 +4 " + In("src.bin") + "\n0x10 +4 " + dir.Root() + "/./src.bin\n").mistakes.size(), 1u);
}

TEST_F(PlanOfRanges, ADestinationNamedTwiceIsAMistakeOfTheWholeFile) {
    const Plan plan = PlanOf("0 +4 " + In("a") + "\n0x10 +4 " + In("b") + "\n# comment\n0x20 +4 " +
                             In("a") + "\n");
    EXPECT_EQ(plan.mistakes,
              (std::vector<std::string>{In("list") + " lines 1 and 4 both write " + In("a") +
                                        "; a manifest names each destination once, so nothing "
                                        "was written"}));
}

TEST_F(PlanOfRanges, BareNumbersFollowTheStatedBase) {
    const Plan unstated = PlanOf("10 +10 " + In("a") + "\n");
    ASSERT_EQ(unstated.mistakes.size(), 1u);
    EXPECT_TRUE(unstated.mistakes[0].ends_with(
        "line 1: START 10 is ambiguous: in sectors as partition tools print it, 10s (byte 5120); "
        "or 0x10 (16); or 0n10 (10); write one of these, or state the base of every bare number "
        "with --hex or --decimal"))
        << unstated.mistakes[0];
    const Plan decimal = PlanOf("10 +10 " + In("a") + "\n", false, Base::Decimal);
    ASSERT_EQ(decimal.blocks.size(), 1u);
    EXPECT_EQ(decimal.blocks[0].span.start, 10u);
    EXPECT_EQ(decimal.blocks[0].span.size, 10u);
}

TEST_F(PlanOfRanges, NoBlocksIsAMistake) {
    EXPECT_EQ(PlanOf("# nothing\n\n").mistakes,
              (std::vector<std::string>{In("list") +
                                        " has no blocks: every line is blank or a comment"}));
}

// ---- Report --------------------------------------------------------------------

// What a report printed, and how it ended.
struct Printed {
    std::string lines;
    std::string messages;
    int status = 0;
};

class Reporting : public testing::Test {
protected:
    Report Make(bool json = false, int failLineFrom = -1, const std::string& ranges = "") {
        ReportSinks sinks;
        sinks.line = [this, failLineFrom](const std::string& text, bool) {
            if (failLineFrom >= 0 && linesWritten >= failLineFrom) {
                platform::SystemError{kNoSpace}.MakeLast();
                return false;
            }
            ++linesWritten;
            printed.lines += text;
            return true;
        };
        sinks.message = [this](const std::string& text) { printed.messages += text; };
        return Report(ReportSettings{"src.bin", ranges, json, false}, sinks);
    }

    static PlannedBlock Block(int line, const std::string& output, BlockSpan span) {
        PlannedBlock block;
        block.line = line;
        block.output = output;
        block.span = span;
        block.spanKnown = true;
        return block;
    }

    static BlockOutcome Outcome(const PlannedBlock& block, BlockResult result,
                                std::vector<HashValue> hashes = {}, std::string message = "") {
        BlockOutcome outcome;
        outcome.block = &block;
        outcome.result = result;
        outcome.hashes = std::move(hashes);
        outcome.message = std::move(message);
        return outcome;
    }

#ifdef _WIN32
    static constexpr int kNoSpace = 112; // ERROR_DISK_FULL
#else
    static constexpr int kNoSpace = 28; // ENOSPC
#endif
    Printed printed;
    int linesWritten = 0;
};

const HashValue kCrc{HashAlgorithm::Crc32, "352441c2"};
const HashValue kMd5{HashAlgorithm::Md5, "900150983cd24fb0d6963f7d28e17f72"};

TEST_F(Reporting, ChecksumAndDryRunLinesAndTheExitStatus) {
    const PlannedBlock a = Block(1, "a.bin", {0, 3});
    const PlannedBlock b = Block(2, "b.bin", {0x10, 0});
    const PlannedBlock c = Block(3, "c.bin", {0x20, 4});
    Report report = Make(false, -1, "list");
    report.Block(Outcome(a, BlockResult::Written, {kCrc, kMd5}));
    report.Block(Outcome(b, BlockResult::Failed, {}, "cannot write b.bin: Disk full; b.bin was not created"));
    report.Block(Outcome(c, BlockResult::DryRun));
    EXPECT_EQ(report.Finish(), kFailed);
    EXPECT_EQ(printed.lines, "CRC32 (a.bin) = 352441c2\nMD5 (a.bin) = 900150983cd24fb0d6963f7d28e17f72\n"
                             "c.bin: start 0x20 (32), end 0x23 (35), size 0x4 (4)\n");
    EXPECT_EQ(printed.messages,
              "bytecarve-cli: list line 2: cannot write b.bin: Disk full; b.bin was not created\n");
}

TEST_F(Reporting, StatusIsTheWorstOutcome) {
    const PlannedBlock one = Block(0, "out", {0, 1});
    {
        Report report = Make();
        report.Block(Outcome(one, BlockResult::Replaced));
        EXPECT_EQ(report.Finish(), kSucceeded);
    }
    {
        Report report = Make();
        BlockOutcome refused = Outcome(one, BlockResult::Refused, {}, "--start -0x1 counts back");
        refused.usageMistake = true;
        report.Block(refused);
        report.Stopped({}, "cannot open src.bin: No such file or directory", false);
        EXPECT_EQ(report.Finish(), kUsageMistake);
    }
    EXPECT_EQ(printed.lines, "");
}

// The message names the lines lost: from the first that could not be
// written to the last the run had, of all it had.
TEST_F(Reporting, ALineThatCannotBeWrittenFailsWithOneMessageNamingTheLinesLost) {
    const PlannedBlock a = Block(1, "a.bin", {0, 3});
    const PlannedBlock b = Block(2, "b.bin", {3, 3});
    Report report = Make(false, 1, "list");
    report.Block(Outcome(a, BlockResult::Written, {kCrc, kMd5}));
    report.Block(Outcome(b, BlockResult::Written, {kCrc}));
    EXPECT_EQ(report.Finish(), kFailed);
    EXPECT_EQ(printed.lines, "CRC32 (a.bin) = 352441c2\n");
    EXPECT_EQ(printed.messages, "bytecarve-cli: cannot write the checksum lines to standard output: " +
                                    Reason(kNoSpace) + "; lines 2 to 3 of 3 were not written\n");
    printed = {};
    linesWritten = 0;
    Report last = Make(false, 2, "list");
    last.Block(Outcome(a, BlockResult::Written, {kCrc, kMd5}));
    last.Block(Outcome(b, BlockResult::Written, {kCrc}));
    EXPECT_EQ(last.Finish(), kFailed);
    EXPECT_TRUE(printed.messages.ends_with("; line 3 of 3 was not written\n")) << printed.messages;
}

// Whatever stops the run, --json gives every block read an object, or the
// run one where none was.
TEST_F(Reporting, JsonObjectForEveryBlockWhenTheRunStops) {
    const std::vector<PlannedBlock> blocks{Block(1, "a.bin", {0, 3}), Block(2, "b.bin", {3, 3})};
    Report report = Make(true);
    report.Stopped(blocks, "cannot open src.bin: No such file or directory", false);
    EXPECT_EQ(report.Finish(), kFailed);
    const std::string failed =
        "\"hashes\":{},\"outcome\":\"failed\",\"message\":\"cannot open src.bin: No such file or "
        "directory\"}\n";
    EXPECT_EQ(printed.lines,
              "{\"source\":\"src.bin\",\"line\":1,\"output\":\"a.bin\",\"start\":0,\"end\":2,\"size\":3," +
                  failed +
                  "{\"source\":\"src.bin\",\"line\":2,\"output\":\"b.bin\",\"start\":3,\"end\":5,\"size\":3," +
                  failed);
    printed = {};
    Report run = Make(true);
    run.Stopped({}, "list line 3: too few fields", true);
    EXPECT_EQ(run.Finish(), kUsageMistake);
    EXPECT_EQ(printed.lines,
              "{\"source\":\"src.bin\",\"line\":null,\"output\":null,\"start\":null,\"end\":null,"
              "\"size\":null,\"hashes\":{},\"outcome\":\"refused\",\"message\":\"list line 3: too few "
              "fields\"}\n");
}

TEST_F(Reporting, JsonObjectPerBlock) {
    const PlannedBlock a = Block(0, "a.bin", {0x10, 3});
    PlannedBlock empty = Block(4, "e\n\"x\".bin", {0x20, 0});
    PlannedBlock unresolved = Block(5, "u.bin", {});
    unresolved.spanKnown = false;
    Report report = Make(true);
    report.Block(Outcome(a, BlockResult::Replaced, {kCrc}));
    report.Block(Outcome(empty, BlockResult::DryRun));
    report.Block(Outcome(unresolved, BlockResult::Refused, {}, "START -0x1 counts back"));
    EXPECT_EQ(report.Finish(), kFailed);
    EXPECT_EQ(printed.lines,
              "{\"source\":\"src.bin\",\"line\":null,\"output\":\"a.bin\",\"start\":16,\"end\":18,"
              "\"size\":3,\"hashes\":{\"crc32\":\"352441c2\"},\"outcome\":\"replaced\",\"message\":null}\n"
              "{\"source\":\"src.bin\",\"line\":4,\"output\":\"e\\n\\\"x\\\".bin\",\"start\":32,"
              "\"end\":null,\"size\":0,\"hashes\":{},\"outcome\":\"dry-run\",\"message\":null}\n"
              "{\"source\":\"src.bin\",\"line\":5,\"output\":\"u.bin\",\"start\":null,\"end\":null,"
              "\"size\":null,\"hashes\":{},\"outcome\":\"refused\",\"message\":\"START -0x1 counts "
              "back\"}\n");
}

struct JsonRow {
    const char* name;
    std::string text;
    std::string json;
};

void PrintTo(const JsonRow& row, std::ostream* out) {
    *out << row.name;
}

class JsonStrings : public testing::TestWithParam<JsonRow> {};

TEST_P(JsonStrings, StayValidJson) {
    EXPECT_EQ(JsonString(GetParam().text), GetParam().json);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, JsonStrings, testing::Values(
    JsonRow{"Plain", "out.bin", "\"out.bin\""},
    JsonRow{"QuoteAndBackslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
    JsonRow{"ControlCharacters", std::string("\n\r\t\x1B\x7F\0", 6), "\"\\n\\r\\t\\u001B\\u007F\\u0000\""},
    JsonRow{"Utf8Kept", "源-ü.bin", "\"源-ü.bin\""},
    JsonRow{"LoneContinuationByte", "a\x80" "b", "\"a\xEF\xBF\xBD" "b\""},
    JsonRow{"TruncatedSequence", "\xE6\xBA", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
    JsonRow{"OverlongSlash", "\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
    JsonRow{"Surrogate", "\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

} // namespace
} // namespace bytecarve::cli
