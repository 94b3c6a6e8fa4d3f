#include "Report.h"

#include "CliText.h"
#include "Platform.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace bytecarve::cli {

namespace {

std::string HexAndDecimal(std::uint64_t value) {
    return Hex(value) + " (" + std::to_string(value) + ")";
}

const char* OutcomeName(BlockResult result) {
    switch (result) {
    case BlockResult::Written:
        return "written";
    case BlockResult::Replaced:
        return "replaced";
    case BlockResult::DryRun:
        return "dry-run";
    case BlockResult::Refused:
        return "refused";
    case BlockResult::Failed:
        break;
    }
    return "failed";
}

std::string LowerCase(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The length of the valid UTF-8 sequence at text[at], or 0 when none starts there.
std::size_t Utf8Length(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(at);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (first < 0x80)
        return 1;
    if (first >= 0xC2 && first <= 0xDF)
        length = 2;
    else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        low = first == 0xE0 ? 0xA0 : 0x80;
        high = first == 0xED ? 0x9F : 0xBF;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        low = first == 0xF0 ? 0x90 : 0x80;
        high = first == 0xF4 ? 0x8F : 0xBF;
    } else
        return 0;
    if (at + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char c = byte(at + i);
        if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xBF))
            return 0;
    }
    return length;
}

} // namespace

std::string JsonString(const std::string& text) {
    std::string json = "\"";
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at];
        const std::size_t length = Utf8Length(text, at);
        if (length == 0) {
            json += "\xEF\xBF\xBD"; // U+FFFD
            ++at;
            continue;
        }
        if (length > 1) {
            json.append(text, at, length);
            at += length;
            continue;
        }
        ++at;
        switch (c) {
        case '"':
            json += "\\\"";
            break;
        case '\\':
            json += "\\\\";
            break;
        case '\n':
            json += "\\n";
            break;
        case '\r':
            json += "\\r";
            break;
        case '\t':
            json += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned char>(c));
                json += escaped;
            } else {
                json += c;
            }
        }
    }
    return json + "\"";
}

std::string JsonObject(const BlockOutcome& outcome, const std::string& source) {
    const PlannedBlock noBlock;
    const PlannedBlock& block = outcome.block != nullptr ? *outcome.block : noBlock;
    const auto number = [&](std::uint64_t value, bool known) {
        return known ? std::to_string(value) : std::string("null");
    };
    const bool known = block.spanKnown;
    // Appended piece by piece: GCC 12 warns falsely about a string literal
    // put in front of a temporary string (-Wrestrict, GCC bug 105329).
    std::string hashes;
    for (const HashValue& value : outcome.hashes) {
        if (!hashes.empty())
            hashes += ',';
        hashes += JsonString(LowerCase(HashTag(value.algorithm)));
        hashes += ':';
        hashes += JsonString(value.hex);
    }
    std::string json = "{\"source\":";
    json += JsonString(source);
    json += ",\"line\":";
    json += block.line == 0 ? std::string("null") : std::to_string(block.line);
    json += ",\"output\":";
    json += outcome.block != nullptr ? JsonString(block.output) : std::string("null");
    json += ",\"start\":";
    json += number(block.span.start, known);
    json += ",\"end\":";
    json += number(block.span.Last(), known && block.span.size > 0);
    json += ",\"size\":";
    json += number(block.span.size, known);
    json += ",\"hashes\":{";
    json += hashes;
    json += "},\"outcome\":\"";
    json += OutcomeName(outcome.result);
    json += "\",\"message\":";
    json += outcome.message.empty() ? std::string("null") : JsonString(outcome.message);
    json += "}";
    return json;
}

std::string DryRunLine(const std::string& output, const BlockSpan& span) {
    return ShownName(output) + ": start " + HexAndDecimal(span.start) + ", end " +
           (span.size == 0 ? std::string("none") : HexAndDecimal(span.Last())) + ", size " +
           HexAndDecimal(span.size);
}

ReportSinks ProcessSinks() {
    ReportSinks sinks;
    sinks.line = [](const std::string& text, bool toStandardError) {
        if (!toStandardError)
            return platform::PrintOutput(text);
        platform::PrintError(text);
        return true;
    };
    sinks.message = [](const std::string& text) { platform::PrintError(text); };
    return sinks;
}

Report::Report(ReportSettings settings, ReportSinks sinks)
    : settings_(std::move(settings)), sinks_(std::move(sinks)) {}

void Report::Stopped(const std::vector<PlannedBlock>& blocks, const std::string& message,
                     bool usageMistake) {
    sinks_.message("bytecarve-cli: " + message + "\n");
    status_ = std::max(status_, usageMistake ? kUsageMistake : kFailed);
    if (!settings_.json)
        return;
    BlockOutcome outcome;
    outcome.result = usageMistake ? BlockResult::Refused : BlockResult::Failed;
    outcome.message = message;
    if (blocks.empty())
        return Line("JSON lines", JsonObject(outcome, settings_.source));
    for (const PlannedBlock& block : blocks) {
        outcome.block = &block;
        Line("JSON lines", JsonObject(outcome, settings_.source));
    }
}

void Report::Line(const std::string& what, const std::string& text) {
    ++lines_;
    if (!lost_.empty())
        return; // the lines after the first lost one are lost too, and counted
    if (sinks_.line(text + "\n", settings_.toStandardError))
        return;
    firstLost_ = lines_;
    lost_ = "cannot write the " + what + " to " +
            (settings_.toStandardError ? "standard error" : "standard output") + ": " +
            Reason(platform::SystemError::Last().code);
}

void Report::Block(const BlockOutcome& outcome) {
    const PlannedBlock& block = *outcome.block;
    if (!outcome.message.empty()) {
        const std::string where =
            block.line == 0 ? "" : settings_.shownRanges + " line " + std::to_string(block.line) + ": ";
        sinks_.message("bytecarve-cli: " + where + outcome.message + "\n");
        status_ = std::max(status_, outcome.usageMistake ? kUsageMistake : kFailed);
    }
    if (settings_.json)
        return Line("JSON lines", JsonObject(outcome, settings_.source));
    if (outcome.result == BlockResult::DryRun)
        return Line("dry-run lines", DryRunLine(block.output, block.span));
    for (const HashValue& value : outcome.hashes)
        Line("checksum lines", TaggedLine(value, block.output));
}

int Report::Finish() {
    if (lost_.empty())
        return status_;
    const std::string total = " of " + std::to_string(lines_);
    const std::string which =
        firstLost_ == lines_ ? "line " + std::to_string(lines_) + total + " was not written"
                             : "lines " + std::to_string(firstLost_) + " to " +
                                   std::to_string(lines_) + total + " were not written";
    sinks_.message("bytecarve-cli: " + lost_ + "; " + which + "\n");
    return std::max(status_, kFailed);
}

} // namespace bytecarve::cli
