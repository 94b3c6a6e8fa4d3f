#include "RangesFile.h"

#include "CliText.h"

namespace bytecarve::cli {

namespace {

bool Blank(char c) {
    return c == ' ' || c == '\t';
}

// The next word of line from at on, moving at past it; empty at the end.
std::string NextWord(const std::string& line, std::size_t& at) {
    while (at < line.size() && Blank(line[at]))
        ++at;
    const std::size_t from = at;
    while (at < line.size() && !Blank(line[at]))
        ++at;
    return line.substr(from, at - from);
}

// The rest of the line without its blanks on either side.
std::string Rest(const std::string& line, std::size_t at) {
    while (at < line.size() && Blank(line[at]))
        ++at;
    std::size_t end = line.size();
    while (end > at && Blank(line[end - 1]))
        --end;
    return line.substr(at, end - at);
}

// The line's block, or why it is malformed.
std::string ParseLine(const std::string& line, int number, Base base, RangeLine& range) {
    std::size_t at = 0;
    const std::string start = NextWord(line, at);
    const std::string second = NextWord(line, at);
    range.number = number;
    range.output = Rest(line, at);
    if (second.empty() || range.output.empty()) {
        // Appended piece by piece: GCC 12 warns falsely about a string
        // literal put in front of a temporary string (-Wrestrict, GCC bug
        // 105329).
        std::string mistake = "'";
        mistake += ShownName(line);
        mistake += "' is not START END OUTPUT or START +SIZE OUTPUT";
        return mistake;
    }
    const RangeNames names{"START", "END", "SIZE"};
    const RangeRead read = second.starts_with('+')
                               ? ReadRange(start, std::nullopt, second.substr(1), base, names)
                               : ReadRange(start, second, std::nullopt, base, names);
    range.asked = read.request;
    return read.mistake;
}

} // namespace

std::vector<RangeLine> ParseRanges(const std::string& text, Base base,
                                   std::vector<std::string>& mistakes) {
    std::vector<RangeLine> ranges;
    int number = 0;
    for (std::size_t from = 0; from < text.size();) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(from, end - from);
        from = end + 1;
        ++number;
        if (line.ends_with('\r'))
            line.pop_back();
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        RangeLine range;
        if (const std::string mistake = ParseLine(line, number, base, range); !mistake.empty())
            mistakes.push_back("line " + std::to_string(number) + ": " + mistake);
        else
            ranges.push_back(std::move(range));
    }
    return ranges;
}

} // namespace bytecarve::cli
