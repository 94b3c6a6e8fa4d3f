#pragma once
// The lines of a --ranges file: one block a line, "START END OUTPUT" (END
// inclusive) or "START +SIZE OUTPUT", numbers in the forms of Numbers.h, the
// output the rest of the line; blank lines and lines whose first non-blank
// character is # are skipped, and a carriage return before the newline is
// dropped.

#include "RangeRule.h"

#include <string>
#include <vector>

namespace bytecarve::cli {

struct RangeLine {
    int number = 0; // 1 for the file's first line
    RangeRequest asked;
    std::string output;
};

// The blocks of the file's text, bare numbers read in base. Every
// malformed line adds one message ("line 3: ...") to mistakes; its block is
// left out.
std::vector<RangeLine> ParseRanges(const std::string& text, Base base,
                                   std::vector<std::string>& mistakes);

} // namespace bytecarve::cli
