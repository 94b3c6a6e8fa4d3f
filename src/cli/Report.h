#pragma once
// Report: the checksum, dry-run and JSON lines and the messages, printed
// from the blocks' outcomes, and the exit status they add up to. A report
// line that cannot be written is a failure of the run like any other.

#include "BlockHash.h"
#include "Plan.h"

#include <functional>
#include <string>
#include <vector>

namespace bytecarve::cli {

constexpr int kSucceeded = 0;
constexpr int kFailed = 1;       // a block refused or failed, a line not written
constexpr int kUsageMistake = 2; // a malformed number or ranges line, too few values

// What became of one block: one value, made once, from the plan's refusal
// or the save's own report.
enum class BlockResult { Written, Replaced, DryRun, Refused, Failed };

struct BlockOutcome {
    const PlannedBlock* block = nullptr;
    BlockResult result = BlockResult::Failed;
    std::vector<HashValue> hashes; // in the order asked for, when written
    std::string message;           // why, for a refused or failed block
    bool usageMistake = false;     // a refusal that is the command line's mistake
};

struct ReportSettings {
    std::string source;       // the source as given, for JSON
    std::string shownRanges;  // the ranges file as messages name it; empty for one cut
    bool json = false;        // JSON objects instead of checksum and dry-run lines
    bool toStandardError = false; // a block goes to standard output: lines go to standard error
};

// Where a report puts its text: lines (checksums, dry runs, JSON) on
// standard output or, when toStandardError, on standard error (false, with
// the system's reason set, when they cannot be written), and messages on
// standard error.
struct ReportSinks {
    std::function<bool(const std::string& text, bool toStandardError)> line;
    std::function<void(const std::string& text)> message;
};

// The sinks of the process: its standard output and standard error.
ReportSinks ProcessSinks();

class Report {
public:
    Report(ReportSettings settings, ReportSinks sinks);

    // What stops the whole run before any block is cut: a usage mistake
    // (exit 2) or a failure (exit 1), shown once. With --json each of blocks
    // gets an object (outcome refused for a mistake, failed for a failure)
    // with that message; where blocks is empty, the run gets one.
    void Stopped(const std::vector<PlannedBlock>& blocks, const std::string& message,
                 bool usageMistake);
    // One block's lines or message.
    void Block(const BlockOutcome& outcome);
    // Ends the report: says which lines could not be written, if any ("lines
    // 6 to 12 of 12 were not written"), and returns the exit status.
    int Finish();

private:
    void Line(const std::string& what, const std::string& text);

    ReportSettings settings_;
    ReportSinks sinks_;
    int status_ = kSucceeded;
    std::string lost_;      // what could not be written, and why
    int lines_ = 0;         // the lines the report had to write
    int firstLost_ = 0;     // the first of them that could not be written (1 on)
};

// text as a JSON string, quoted: control characters, quotes and
// backslashes escaped; each byte that is not part of valid UTF-8 becomes
// U+FFFD, so that the line stays valid JSON.
std::string JsonString(const std::string& text);

// The block's JSON object, on one line without its newline; an outcome of no
// block (block null) is the run's own, its block's fields null.
std::string JsonObject(const BlockOutcome& outcome, const std::string& source);

// "out.bin: start 0x1F0 (496), end 0x1FF (511), size 0x10 (16)"
std::string DryRunLine(const std::string& output, const BlockSpan& span);

} // namespace bytecarve::cli
