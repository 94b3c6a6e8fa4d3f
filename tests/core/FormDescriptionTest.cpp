/*
 * Checks how a window description in text form is parsed, searched and refused, and how a parsed
 * one is held against the table of controls. Well-formed input comes from kSmallForm or from the
 * file at BYTECARVE_FORM_DESCRIPTION; faulty input is made by changing one line of that file or by
 * putting bad lines together, often after kHead. Both kinds of refusal arrive as
 * EFormDescriptionError, and the tests look for a part of its Message. A text has to get through
 * ParseFormDescription before CheckWindowControls sees it, so a line changed for the second check
 * must still be well-formed.
 */
#include "FormDescription.h"
#include "WindowControls.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace bytecarve {
namespace {

// A small window: a label with a Chinese caption, two fields whose tab
// order is the reverse of their creation, a dialog.
constexpr std::string_view kSmallForm = R"(# a comment
form Main TMain
caption "Title with  two blanks"

bounds 10 20 300 200
component Caption  TLabel  5 6 70 14   -  label  -     "起始地址 0x"
component First    TEdit   80 6 40 19  1  window flat  " start"
   component Second TButton 80 30 40 23 0 window - ""
component Picker   TOpenDialog - - - - - window - ""
)";

TEST(ParseFormDescription, ReadsTheWindowAndEveryComponentInOrder) {
    const FormDescription form = ParseFormDescription(kSmallForm);
    EXPECT_EQ(form.name, "Main");
    EXPECT_EQ(form.className, "TMain");
    EXPECT_EQ(form.caption, "Title with  two blanks");
    EXPECT_EQ(form.bounds.left, 10);
    EXPECT_EQ(form.bounds.top, 20);
    EXPECT_EQ(form.bounds.width, 300);
    EXPECT_EQ(form.bounds.height, 200);
    // An ASSERT, because the lines below index up to components[3] and would read past the end if
    // fewer had been parsed.
    ASSERT_EQ(form.components.size(), 4u);

    const ComponentDescription& label = form.components[0];
    EXPECT_EQ(label.name, "Caption");
    EXPECT_EQ(label.className, "TLabel");
    // The optional must hold a value before the arrow is used on it; on an empty one that is
    // undefined behaviour.
    ASSERT_TRUE(label.bounds.has_value());
    EXPECT_EQ(label.bounds->left, 5);
    EXPECT_EQ(label.bounds->top, 6);
    EXPECT_EQ(label.bounds->width, 70);
    EXPECT_EQ(label.bounds->height, 14);
    // A '-' in the tab order column means no tab stop at all, which differs from 0, the first
    // stop.
    EXPECT_FALSE(label.tabOrder.has_value());
    EXPECT_EQ(label.font, ComponentFont::Label);
    EXPECT_FALSE(label.flatBorder);
    // The four Chinese characters take three bytes each in UTF-8, hence twelve escapes before the
    // blank. Written as escapes, the expected bytes do not depend on how this source file is
    // encoded.
    EXPECT_EQ(label.text, "\xE8\xB5\xB7\xE5\xA7\x8B\xE5\x9C\xB0\xE5\x9D\x80 0x")
        << "the UTF-8 caption, byte for byte";

    const ComponentDescription& first = form.components[1];
    // Components keep the order of their lines: First stands at index 1 although its tab order
    // puts it behind Second.
    EXPECT_EQ(first.tabOrder, 1);
    EXPECT_EQ(first.font, ComponentFont::Window);
    EXPECT_TRUE(first.flatBorder);
    EXPECT_EQ(first.text, " start") << "a leading blank inside quotes stays";
    EXPECT_EQ(form.components[2].name, "Second") << "leading blanks before a statement";
    EXPECT_EQ(form.components[2].text, "");

    const ComponentDescription& picker = form.components[3];
    EXPECT_FALSE(picker.bounds.has_value()) << "a dialog is not shown in the window";
    EXPECT_FALSE(picker.tabOrder.has_value());
}

TEST(ParseFormDescription, FindsByNameAndListsTheTabStopsInTabOrder) {
    const FormDescription form = ParseFormDescription(kSmallForm);
    ASSERT_NE(form.Find("Picker"), nullptr);
    EXPECT_EQ(form.Find("Picker")->className, "TOpenDialog");
    EXPECT_EQ(form.Find("picker"), nullptr) << "names are compared exactly";
    // Ordered by tab number, not by line: Second has 0 and First has 1. The label and the dialog
    // have no number and are left out, so four components give two entries.
    const auto order = form.TabOrder();
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0]->name, "Second");
    EXPECT_EQ(order[1]->name, "First");
}

TEST(ParseFormDescription, TakesWindowsLineEndsAndAByteOrderMark) {
    // If the mark were kept, the first line would no longer begin with '#' and would not pass as a
    // comment.
    std::string text = "\xEF\xBB\xBF";
    for (const char c : kSmallForm) {
        if (c == '\n')
            text += '\r';
        text += c;
    }
    const FormDescription form = ParseFormDescription(text);
    EXPECT_EQ(form.name, "Main");
    // The last line now ends in a closing quote and a carriage return. The return has to go with
    // the line end, since anything but a blank right after a closing quote is refused, as the case
    // TextRunsIntoAWord shows.
    EXPECT_EQ(form.components.back().text, "");
    EXPECT_EQ(form.components[1].text, " start");
}

// The description as the programs carry it reads without a fault. What it
// says is checked by the window tests of each face against their own
// expectations.
TEST(ParseFormDescription, TheProgramsOwnDescriptionReads) {
    std::ifstream in(BYTECARVE_FORM_DESCRIPTION, std::ios::binary);
    // Without this stop, a file that does not open would be parsed as an empty text and reported
    // as lacking 'form', which hides the cause.
    ASSERT_TRUE(in) << BYTECARVE_FORM_DESCRIPTION;
    std::stringstream text;
    text << in.rdbuf();
    const FormDescription form = ParseFormDescription(text.str());
    EXPECT_EQ(form.name, "Form1");
    EXPECT_FALSE(form.components.empty());
}

// A file that does not open gives an empty string. The parser refuses that, and the search for
// row.from finds nothing in it, so both callers fail instead of passing by accident.
std::string ProgramsOwnDescription() {
    std::ifstream in(BYTECARVE_FORM_DESCRIPTION, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Both faces refuse to build a window whose description lacks a control of
// the table of controls, or gives it another class, or does not show it.
TEST(CheckWindowControls, TheProgramsOwnDescriptionShowsEveryControlOfTheTable) {
    EXPECT_NO_THROW(CheckWindowControls(ParseFormDescription(ProgramsOwnDescription())));
}

TEST(CheckWindowControls, RefusesADescriptionThatDisagreesWithTheTable) {
    const std::string own = ProgramsOwnDescription();
    const struct Row {
        const char* name;
        // The text in from must match the file down to the number of blanks, so realigning a
        // column there means changing the row here. The blank after Edit3 keeps the search from
        // stopping at a longer name that begins the same way.
        std::string from, to; // the line of the description changed
        const char* message;
    } rows[] = {
        {"missing", "component Edit3 ", "component Other ", "needs a TEdit named Edit3"},
        {"other class", "btClear     TButton", "btClear     TLabel ", "needs a TButton named btClear"},
        {"not shown", "Label2      TLabel       376  98   77   14",
         "Label2      TLabel       -    -    -    - ", "needs a TLabel named Label2"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from a fresh copy, so one change is in force at a time.
        std::string text = own;
        const std::size_t at = text.find(row.from);
        // With npos, replace would throw std::out_of_range; this names the text that is no longer
        // in the description.
        ASSERT_NE(at, std::string::npos) << row.from;
        text.replace(at, row.from.size(), row.to);
        // Kept outside the try because the parser throws the same type. An error here ends the
        // test instead of passing for a refusal by CheckWindowControls.
        const FormDescription form = ParseFormDescription(text);
        try {
            CheckWindowControls(form);
            // Unlike FAIL, this does not return, so the remaining rows are still tried.
            ADD_FAILURE() << "accepted";
        } catch (const EFormDescriptionError& e) {
            EXPECT_NE(e.Message.find(row.message), std::string::npos) << e.Message;
        }
    }
}

struct MalformedCase {
    const char* name;
    std::string text;
    const char* message; // a part of the error's message
};

// A valid window's properties, to which each case adds its faulty lines.
const std::string kHead = "form F TF\ncaption \"C\"\nbounds 0 0 10 10\n";
// Must stay above kMalformed, as kHead must: strings at namespace scope are built in the order of
// their definitions, and the table joins both while it is being built.
const std::string kOneComponent = "component A TEdit 0 0 5 5 0 window flat \"\"\n";

const MalformedCase kMalformed[] = {
    {"Empty", "", "needs 'form', 'caption' and 'bounds'"},
    {"OnlyComments", "# nothing\n\n", "needs 'form'"},
    {"NoCaption", "form F TF\nbounds 0 0 1 1\n" + kOneComponent, "needs"},
    {"NoComponents", kHead, "no components"},
    {"UnknownStatement", kHead + "colour red\n", "line 4: unknown statement 'colour'"},
    {"PropertyTwice", kHead + "bounds 1 1 1 1\n" + kOneComponent, "line 4: 'bounds' is given twice"},
    {"TooFewValues", kHead + "component A TEdit 0 0 5 5 0 window flat\n", "takes 10 values, not 9"},
    {"TooManyValues", "form F TF extra\n", "line 1: 'form' takes 2 values, not 3"},
    {"NotANumber", kHead + "component A TEdit 0 1x 5 5 0 window flat \"\"\n", "'1x' is not a number"},
    {"NegativeSize", kHead + "component A TEdit 0 0 -5 5 0 window flat \"\"\n", "'-5' is not a number"},
    {"HugeNumber", kHead + "component A TEdit 0 0 99999999999 5 0 window - \"\"\n", "not a number"},
    {"HalfABounds", kHead + "component A TEdit 0 0 - - 0 window - \"\"\n", "whole or not at all"},
    {"UnclosedQuote", kHead + "component A TEdit 0 0 5 5 0 window - \"abc\n", "no closing quote"},
    {"QuoteInsideAWord", kHead + "component A T\"Edit 0 0 5 5 0 window - \"\"\n", "quote inside a word"},
    {"TextRunsIntoAWord", "caption \"a\"b\n", "a blank must follow"},
    {"TextWhereAWordBelongs", kHead + "component \"A\" TEdit 0 0 5 5 0 window - \"\"\n", "must be a word"},
    {"WordWhereATextBelongs", "caption Bytecarve\n", "must be a text in quotes"},
    {"SameNameTwice", kHead + kOneComponent + "component A TButton 0 0 5 5 1 window - \"\"\n", "line 5: a second component named A"},
    {"TabOrderGap", kHead + kOneComponent + "component B TEdit 0 0 5 5 2 window - \"\"\n", "tab orders must be 0 to 1"},
    {"TabOrderTwice", kHead + kOneComponent + "component B TEdit 0 0 5 5 0 window - \"\"\n", "tab orders"},
    {"DialogWithATabOrder", kHead + "component D TOpenDialog - - - - 0 window - \"\"\n", "takes no tab order"},
    {"UnknownFont", kHead + "component A TEdit 0 0 5 5 0 bold - \"\"\n", "unknown font 'bold'"},
    {"UnknownSetting", kHead + "component A TEdit 0 0 5 5 0 window sunken \"\"\n", "unknown setting 'sunken'"},
};

class MalformedDescription : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedDescription, IsRefusedWithTheLineAndTheFault) {
    const MalformedCase& c = GetParam();
    try {
        ParseFormDescription(c.text);
        FAIL() << "accepted";
    } catch (const EFormDescriptionError& e) {
        EXPECT_NE(e.Message.find(c.message), std::string::npos) << e.Message;
        // Searching backwards from position 0 can match only at the very start, so this asks
        // whether the message begins with TFORM1.
        EXPECT_EQ(e.Message.rfind("TFORM1", 0), 0u) << e.Message;
    }
}

// The lambda makes the case's name part of the test's name. GoogleTest wants these unique and made
// of letters, digits and underscores, so a new case cannot have blanks in its name.
INSTANTIATE_TEST_SUITE_P(Cases, MalformedDescription, ::testing::ValuesIn(kMalformed),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace bytecarve
