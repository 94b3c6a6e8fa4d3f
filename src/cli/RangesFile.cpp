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

RangeLine ParseLine(const std::string& line, int number) {
    std::size_t at = 0;
    const std::string start = NextWord(line, at);
    const std::string second = NextWord(line, at);
    RangeLine range;
    range.number = number;
    range.output = Rest(line, at);
    if (second.empty() || range.output.empty())
        throw UsageMistake("'" + ShownName(line) + "' is not START END OUTPUT or START +SIZE OUTPUT");
    const SpanNames names{"START", "END", "SIZE"};
    if (second.starts_with('+'))
        range.span = ReadSpan(start, std::nullopt, second.substr(1), names);
    else
        range.span = ReadSpan(start, second, std::nullopt, names);
    return range;
}

} // namespace

std::vector<RangeLine> ParseRanges(const std::string& text, std::vector<std::string>& mistakes) {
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
        try {
            ranges.push_back(ParseLine(line, number));
        } catch (const UsageMistake& e) {
            mistakes.push_back("line " + std::to_string(number) + ": " + e.what());
        }
    }
    return ranges;
}

} // namespace bytecarve::cli
