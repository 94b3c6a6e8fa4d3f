/*
 * Pins down how numbers turn into decimal and hexadecimal text, and how the text of a hexadecimal
 * field turns back into a 64-bit value. The cases stand in tables that feed parameterised tests.
 * The reader takes hexadecimal digits alone, worth at most 32 bits, and answers anything else with
 * EConvertError.
 */
#include "NumberText.h"
#include "Exceptions.h"

#include <gtest/gtest.h>

namespace bytecarve {
namespace {

TEST(FormatDecimal, DigitsWithoutSeparators) {
    EXPECT_EQ(FormatDecimal(0), "0");
    EXPECT_EQ(FormatDecimal(255), "255");
    EXPECT_EQ(FormatDecimal(11259375), "11259375");
    EXPECT_EQ(FormatDecimal(2147483647), "2147483647");
    EXPECT_EQ(FormatDecimal(-42), "-42");
}

struct HexCase {
    std::int64_t value;
    // A lower bound, not a width: 0x123456789A keeps its ten digits when 8 are asked for, and 0
    // with a minimum of 0 still gives one digit.
    int minDigits;
    const char* text;
};

// Has to stand in the namespace of HexCase, where GoogleTest finds it when it prints a case.
std::ostream& operator<<(std::ostream& out, const HexCase& c) {
    return out << c.value << " in " << c.minDigits << " digits";
}

class FormatHexTable : public testing::TestWithParam<HexCase> {};

TEST_P(FormatHexTable, UpperCaseZeroFilledNeverCut) {
    EXPECT_EQ(FormatHex(GetParam().value, GetParam().minDigits), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Values, FormatHexTable,
                         testing::Values(HexCase{0, 8, "00000000"}, HexCase{255, 8, "000000FF"},
                                         HexCase{11259375, 8, "00ABCDEF"},
                                         HexCase{2147483647, 8, "7FFFFFFF"},
                                         HexCase{0x123456789A, 8, "123456789A"},
                                         HexCase{0xAB, 1, "AB"}, HexCase{0, 0, "0"}));

struct FieldCase {
    const char* text;
    std::int64_t value;
};

std::ostream& operator<<(std::ostream& out, const FieldCase& c) {
    return out << '"' << c.text << '"';
}

class ConvertHexFieldAccepts : public testing::TestWithParam<FieldCase> {};

// The 32 bits are read as two's complement and then widened: 80000000 becomes -2147483648 and
// FFFFFFFF becomes -1. Leading zeros do not count towards the limit, so twelve of them before
// FFFFFFFF still give -1.
TEST_P(ConvertHexFieldAccepts, ReadsSigned32BitWidened) {
    EXPECT_EQ(ConvertHexField(GetParam().text), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Values, ConvertHexFieldAccepts,
                         testing::Values(FieldCase{"0", 0}, FieldCase{"ff", 255},
                                         FieldCase{"FF", 255}, FieldCase{"aBcDeF", 0xABCDEF},
                                         FieldCase{"7FFFFFFF", 2147483647},
                                         FieldCase{"80000000", -2147483648LL},
                                         FieldCase{"FFFFFFFF", -1}, FieldCase{"00000000010", 16},
                                         FieldCase{"000000000000FFFFFFFF", -1}));

class ConvertHexFieldRejects : public testing::TestWithParam<const char*> {};

TEST_P(ConvertHexFieldRejects, NamesTheWholeConvertedText) {
    const std::string text = GetParam();
    try {
        ConvertHexField(text);
        FAIL() << "accepted '" << text << "'";
    } catch (const EConvertError& e) {
        // The prefix is put before whatever was typed, so the text 0x10 is reported as '0x0x10'.
        EXPECT_EQ(e.Message, "'0x" + text + "' is not a valid integer value");
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, ConvertHexFieldRejects,
                         testing::Values("", " ", "10 ", " 10", "1 0", "+1", "-1", "0x10", "x10",
                                         "$10", "12G4", "100000000", "FFFFFFFFF", "1.0", "\t1",
                                         "1\n", "１", "中", "\x80", "\xFF\xFE"));

TEST(ConvertHexField, EmbeddedNulFails) {
    // The length is passed because a plain C string would end at the zero and leave a valid "1".
    // The literal is split so that the 2 does not become part of the octal escape.
    EXPECT_THROW(ConvertHexField(std::string("1\0"
                                             "2",
                                             3)),
                 EConvertError);
}

} // namespace
} // namespace bytecarve
