#include "Run.h"

#include "CliText.h"
#include "Cut.h"
#include "Platform.h"
#include "RangesFile.h"

#include <algorithm>

namespace bytecarve::cli {

namespace {

void Complain(const std::string& message) {
    platform::PrintError("bytecarve-cli: " + message + "\n");
}

std::string HexAndDecimal(std::uint64_t value) {
    return Hex(value) + " (" + std::to_string(value) + ")";
}

// "out.bin: start 0x1F0 (496), end 0x1FF (511), size 0x10 (16)"
std::string DryRunLine(const std::string& output, const CutSpan& span) {
    return ShownName(output) + ": start " + HexAndDecimal(span.start) + ", end " +
           (span.size == 0 ? std::string("none") : HexAndDecimal(span.Last())) + ", size " +
           HexAndDecimal(span.size) + "\n";
}

// Where checksum and dry-run lines go.
class Report {
public:
    explicit Report(bool toStandardError) : toStandardError_(toStandardError) {}

    void Line(const std::string& line) const {
        if (toStandardError_)
            platform::PrintError(line);
        else
            platform::WriteAll(platform::StandardOutput(), line.data(), line.size());
    }

    void Hashes(const std::vector<HashValue>& values, const std::string& output) const {
        for (const HashValue& value : values)
            Line(TaggedLine(value, output) + "\n");
    }

private:
    bool toStandardError_;
};

CutSettings SettingsOf(const CutRequest& request) {
    return CutSettings{request.hashes, request.verify, request.progress};
}

int RunOne(const CutRequest& request) {
    const SpanRequest asked = ReadSpan(request.start, request.end, request.size);
    BlockSaver saver(request.source, SettingsOf(request));
    const CutSpan span = ResolveSpan(asked, saver.SourceSize(), saver.ShownSource());
    const Report report(WritesToStandardOutput(request.output));
    if (request.dryRun) {
        saver.Check(request.output);
        report.Line(DryRunLine(request.output, span));
        return kSucceeded;
    }
    report.Hashes(saver.Save(span, request.output), request.output);
    return kSucceeded;
}

// The whole text of the ranges file ("-": standard input).
std::string ReadRangesText(const std::string& name) {
    const platform::Source source =
        name == "-" ? platform::ExamineSource(platform::StandardInput())
                    : platform::OpenSource(name, platform::SourceUse::ReadThrough);
    const std::string shown = name == "-" ? "standard input" : ShownName(name);
    if (source.failure == platform::SourceFailure::Open)
        throw Failure("cannot open " + shown + ": " + Reason(source.error.code));
    if (source.failure != platform::SourceFailure::None)
        throw Failure("cannot read " + shown + ": " + Reason(source.error.code));
    const platform::File& file = source.file;
    std::string text;
    char piece[65536];
    while (true) {
        const std::int64_t n = platform::ReadSome(file, piece, sizeof piece);
        if (n < 0)
            throw Failure("cannot read " + shown + ": " +
                          Reason(platform::SystemError::Last().code));
        if (n == 0)
            return text;
        text.append(piece, static_cast<std::size_t>(n));
    }
}

struct Planned {
    const RangeLine* line;
    CutSpan span;
};

int RunRanges(const CutRequest& request) {
    const std::string text = ReadRangesText(*request.ranges);
    std::vector<std::string> mistakes;
    const std::vector<RangeLine> lines = ParseRanges(text, mistakes);
    if (lines.empty() && mistakes.empty())
        mistakes.push_back("no blocks: every line is blank or a comment");
    const std::string shown =
        *request.ranges == "-" ? "standard input" : ShownName(*request.ranges);
    if (!mistakes.empty()) {
        for (const std::string& mistake : mistakes)
            Complain(shown + " " + mistake);
        return kUsageMistake;
    }

    BlockSaver saver(request.source, SettingsOf(request));
    int status = kSucceeded;
    const auto fail = [&status, &shown](const RangeLine& line, const std::string& message) {
        Complain(shown + " line " + std::to_string(line.number) + ": " + message);
        status = kFailed;
    };
    std::vector<Planned> plan;
    for (const RangeLine& line : lines) {
        try {
            plan.push_back({&line, ResolveSpan(line.span, saver.SourceSize(), saver.ShownSource())});
        } catch (const Failure& e) {
            fail(line, e.what());
        } catch (const UsageMistake& e) {
            fail(line, e.what());
        }
    }
    // Read once, in the order of the offsets.
    std::stable_sort(plan.begin(), plan.end(), [](const Planned& a, const Planned& b) {
        return a.span.start < b.span.start;
    });

    bool toStandardOutput = false;
    for (const RangeLine& line : lines)
        toStandardOutput = toStandardOutput || WritesToStandardOutput(line.output);
    const Report report(toStandardOutput);
    const bool stream = !saver.SourceSize();
    const Planned* reachedBy = nullptr; // the planned block that reaches furthest
    for (const Planned& planned : plan) {
        const RangeLine& line = *planned.line;
        const CutSpan& span = planned.span;
        if (stream && reachedBy != nullptr && span.size > 0 &&
            span.start < reachedBy->span.start + reachedBy->span.size) {
            fail(line, Describe(span) + " overlaps " + Describe(reachedBy->span) + " of line " +
                           std::to_string(reachedBy->line->number) + "; " + saver.ShownSource() +
                           " is read once, in order, so blocks of it may not overlap");
            continue;
        }
        if (span.size > 0 &&
            (reachedBy == nullptr ||
             span.start + span.size > reachedBy->span.start + reachedBy->span.size))
            reachedBy = &planned;
        try {
            if (request.dryRun) {
                saver.Check(line.output);
                report.Line(DryRunLine(line.output, span));
            } else {
                report.Hashes(saver.Save(span, line.output), line.output);
            }
        } catch (const Failure& e) {
            fail(line, e.what());
        }
    }
    return status;
}

} // namespace

int RunRequest(const CutRequest& request) {
    try {
        return request.ranges ? RunRanges(request) : RunOne(request);
    } catch (const UsageMistake& e) {
        Complain(e.what());
        return kUsageMistake;
    } catch (const Failure& e) {
        Complain(e.what());
        return kFailed;
    }
}

} // namespace bytecarve::cli
