#include "ErrorText.h"
#include "Exceptions.h"

#include <gtest/gtest.h>

namespace bytecarve {
namespace {

struct TextCase {
    const char* message;
    const char* shown;
};

std::ostream& operator<<(std::ostream& out, const TextCase& c) {
    return out << '"' << c.message << '"';
}

class ErrorDisplayTextTable : public testing::TestWithParam<TextCase> {};

TEST_P(ErrorDisplayTextTable, AppendsStopAfterBytesAboveFullStop) {
    EXPECT_EQ(ErrorDisplayText(GetParam().message), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, ErrorDisplayTextTable,
    testing::Values(TextCase{"", ""}, TextCase{"Stream read error", "Stream read error."},
                    TextCase{"Cannot open file /tmp/a1", "Cannot open file /tmp/a1."},
                    TextCase{"Done.", "Done."}, TextCase{"(x)", "(x)"}, TextCase{"Hey!", "Hey!"},
                    TextCase{"a,", "a,"}, TextCase{"a-", "a-"}, TextCase{"a ", "a "},
                    TextCase{"a\n", "a\n"}, TextCase{"Why?", "Why?."}, TextCase{"Key:", "Key:."},
                    TextCase{"a/", "a/."}, TextCase{"9", "9."}, TextCase{"数据", "数据."},
                    TextCase{"café", "café."}));

TEST(Exceptions, CarryTheirMessages) {
    EXPECT_EQ(EFOpenError("/x/y").Message, "Cannot open file /x/y");
    EXPECT_EQ(EFCreateError("/x/y").Message, "Cannot create file /x/y");
    EXPECT_EQ(EStreamError().Message, "Out of memory while expanding memory stream");
    EXPECT_EQ(EReadError().Message, "Stream read error");
    EXPECT_EQ(EWriteError().Message, "Stream write error");
    EXPECT_STREQ(EReadError().what(), "Stream read error");
}

} // namespace
} // namespace bytecarve
