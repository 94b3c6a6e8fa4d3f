#include "BlockRange.h"
#include "Exceptions.h"

#include <gtest/gtest.h>

namespace bytecarve {
namespace {

constexpr const char* kAccept = "";

struct RangeCase {
    const char* start;
    const char* end;
    const char* size;
    std::int64_t buffer;
    const char* outcome; // kAccept or the refusal text
    std::int64_t startAddr = 0;
    std::int64_t dataSize = 0;
};

std::ostream& operator<<(std::ostream& out, const RangeCase& c) {
    return out << "start='" << c.start << "' end='" << c.end << "' size='" << c.size
               << "' buffer=" << c.buffer;
}

class ResolveBlockRangeTable : public testing::TestWithParam<RangeCase> {};

TEST_P(ResolveBlockRangeTable, AcceptsOrRefuses) {
    const RangeCase& c = GetParam();
    const BlockRange range = ResolveBlockRange(c.start, c.end, c.size, c.buffer);
    if (std::string(c.outcome) == kAccept) {
        ASSERT_TRUE(range.Accepted) << range.Refusal;
        EXPECT_EQ(range.StartAddr, c.startAddr);
        EXPECT_EQ(range.DataSize, c.dataSize);
        EXPECT_EQ(range.EndAddr, c.startAddr + c.dataSize - 1);
    } else {
        EXPECT_FALSE(range.Accepted);
        EXPECT_EQ(range.Refusal, c.outcome);
    }
}

const char* const kLack = kMsgAddressMissing;
const char* const kAdder = kMsgEndBeforeStart;
const char* const kSize = kMsgSizeTooLarge;

INSTANTIATE_TEST_SUITE_P(
    Buffer256, ResolveBlockRangeTable,
    testing::Values(
        // By size: the whole buffer, one past it, the last byte, one past the end.
        RangeCase{"0", "", "100", 256, kAccept, 0, 256}, RangeCase{"0", "", "101", 256, kSize},
        RangeCase{"FF", "", "1", 256, kAccept, 255, 1}, RangeCase{"100", "", "1", 256, kSize},
        // By inclusive end.
        RangeCase{"10", "1F", "", 256, kAccept, 16, 16},
        RangeCase{"10", "10", "", 256, kAccept, 16, 1}, RangeCase{"10", "F", "", 256, kAdder},
        RangeCase{"0", "FF", "", 256, kAccept, 0, 256}, RangeCase{"0", "100", "", 256, kSize},
        // A filled end decides; the size only has to convert.
        RangeCase{"10", "1F", "5", 256, kAccept, 16, 16},
        RangeCase{"", "1F", "5", 256, kAccept, 0, 32},
        // Fewer than two filled fields.
        RangeCase{"", "", "10", 256, kLack}, RangeCase{"10", "", "", 256, kLack},
        RangeCase{"", "10", "", 256, kLack}, RangeCase{"", "", "", 256, kLack},
        // A blank is a filled field (and then fails to convert: see below).
        // Size 0 is an empty block anywhere up to the end.
        RangeCase{"10", "", "0", 256, kAccept, 16, 0},
        RangeCase{"100", "", "0", 256, kAccept, 256, 0}, RangeCase{"101", "", "0", 256, kSize},
        // Signed 32-bit widening: negative values pass the range tests and
        // are left for the copy to reject.
        RangeCase{"0", "", "FFFFFFFF", 256, kAccept, 0, -1},
        RangeCase{"FFFFFFFF", "", "1", 256, kAccept, -1, 1},
        RangeCase{"80000000", "", "0", 256, kAccept, -2147483648LL, 0},
        RangeCase{"7FFFFFFF", "80000000", "", 256, kAdder},
        RangeCase{"", "80000000", "1", 256, kAdder},
        RangeCase{"80000000", "7FFFFFFF", "", 256, kSize},
        RangeCase{"7FFFFFFF", "", "7FFFFFFF", 256, kSize},
        // Case and leading zeros.
        RangeCase{"ff", "", "1", 256, kAccept, 255, 1},
        RangeCase{"00000000010", "", "1", 256, kAccept, 16, 1}));

INSTANTIATE_TEST_SUITE_P(EmptyBuffer, ResolveBlockRangeTable,
                         testing::Values(RangeCase{"0", "", "1", 0, kSize},
                                         RangeCase{"0", "", "0", 0, kAccept, 0, 0},
                                         RangeCase{"0", "", "FFFFFFFF", 0, kAccept, 0, -1},
                                         RangeCase{"0", "0", "", 0, kSize}));

INSTANTIATE_TEST_SUITE_P(
    LargestBuffer, ResolveBlockRangeTable,
    testing::Values(RangeCase{"0", "", "7FFFFFFF", 2147483647, kAccept, 0, 2147483647},
                    RangeCase{"7FFFFFFE", "7FFFFFFE", "", 2147483647, kAccept, 2147483646, 1},
                    RangeCase{"7FFFFFFF", "", "1", 2147483647, kSize}));

struct ConvertCase {
    const char* start;
    const char* end;
    const char* size;
    const char* message;
};

class ResolveBlockRangeConversion : public testing::TestWithParam<ConvertCase> {};

TEST_P(ResolveBlockRangeConversion, ConvertsEveryFilledFieldBeforeAnyTest) {
    const ConvertCase& c = GetParam();
    try {
        ResolveBlockRange(c.start, c.end, c.size, 256);
        FAIL() << "no conversion error";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message, c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fields, ResolveBlockRangeConversion,
    testing::Values(ConvertCase{"12G4", "1F", "5", "'0x12G4' is not a valid integer value"},
                    ConvertCase{"zz", "yy", "", "'0xzz' is not a valid integer value"},
                    ConvertCase{"", "", "q", "'0xq' is not a valid integer value"},
                    ConvertCase{"0", "FF", "oops", "'0xoops' is not a valid integer value"},
                    ConvertCase{"10 ", "", "1", "'0x10 ' is not a valid integer value"},
                    ConvertCase{" ", "", "1", "'0x ' is not a valid integer value"},
                    ConvertCase{"100000000", "", "1", "'0x100000000' is not a valid integer value"},
                    ConvertCase{"1", "2", "-1", "'0x-1' is not a valid integer value"},
                    ConvertCase{"0", "数据", "", "'0x数据' is not a valid integer value"}));

} // namespace
} // namespace bytecarve
