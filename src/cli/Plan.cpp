#include "Plan.h"

#include "CliText.h"
#include "Cut.h"
#include "PathParts.h"
#include "PieceReader.h"
#include "RangesFile.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace bytecarve::cli {

namespace {

std::string ShownRanges(const std::string& name) {
    return name == "-" ? "standard input" : ShownName(name);
}

// The whole text of the ranges file ("-": standard input); failure says why
// it could not be read.
std::string ReadRangesText(const std::string& name, std::string& failure) {
    const platform::Source source =
        name == "-" ? platform::ExamineSource(platform::StandardInput())
                    : platform::OpenSource(name, platform::SourceUse::ReadThrough);
    const std::string shown = ShownRanges(name);
    if (source.failure != platform::SourceFailure::None) {
        failure = (source.failure == platform::SourceFailure::Open ? "cannot open " : "cannot read ") +
                  shown + ": " + Reason(source.error.code);
        return "";
    }
    std::string text;
    const int error = PieceReader().ReadToEnd(
        source.file, [&text](const char* data, std::size_t size) { text.append(data, size); });
    if (error != 0) {
        failure = "cannot read " + shown + ": " + Reason(error);
        return "";
    }
    return text;
}

// What tells two destinations saved by name apart: the file an existing
// name leads to, else the folder and the new name in it, else the text.
using DestinationKey = std::tuple<int, std::uint64_t, std::uint64_t, std::string>;

DestinationKey KeyOf(const std::string& output) {
    if (const auto file = platform::IdentityOf(output))
        return {0, file->device, file->index, ""};
    const std::string folder = FolderOf(output);
    const std::string name = NameOf(output);
    if (const auto inFolder = platform::IdentityOf(folder))
        return {1, inFolder->device, inFolder->index, name};
    return {2, 0, 0, output};
}

// One destination per manifest: a file saved by name twice would lose the
// first block and break its checksum line. Streams, devices and FIFOs take
// blocks one after the other and may be named again.
void CheckDuplicates(Plan& plan) {
    std::map<DestinationKey, int> firstLine;
    for (const PlannedBlock& block : plan.blocks) {
        if (WrittenInPlace(block.output, block.stream))
            continue;
        const auto [at, isNew] = firstLine.emplace(KeyOf(block.output), block.line);
        if (!isNew)
            plan.mistakes.push_back(plan.shownRanges + " lines " + std::to_string(at->second) +
                                    " and " + std::to_string(block.line) + " both write " +
                                    ShownName(block.output) +
                                    "; a manifest names each destination once, so nothing was "
                                    "written");
    }
}

// Whether the block can be written where it goes; the refusal when not.
std::string DestinationRefusal(PlannedBlock& block, const CutRequest& request,
                               const SourceFacts& source) {
    const std::string shown = ShownOutput(block.output);
    // A stream already open ("-", /dev/fd/N): written through, not by name.
    const platform::File& stream = block.stream;
    const std::optional<platform::FileIdentity> output =
        stream.IsOpen() ? platform::IdentityOf(stream) : platform::IdentityOf(block.output);
    if (source.identity && output == source.identity)
        return shown + " is the source; nothing was written";
    if (request.verify && WrittenInPlace(block.output, stream))
        return "cannot verify " + shown +
               ": only a file written by name can be read back; nothing was written";
    if (stream.IsOpen()) {
        block.found = platform::DestinationFound::Other;
        if (!platform::IsUsable(stream))
            return "cannot write " + shown + ": " + Reason(platform::SystemError::Last().code) +
                   "; nothing was written";
        return "";
    }
    const platform::SaveResult check = platform::CheckReplace(block.output, block.span.size);
    block.found = check.found;
    return check.outcome == platform::SaveOutcome::Saved ? "" : RefusedSaveText(check, shown);
}

void Refuse(PlannedBlock& block, std::string why, bool usageMistake = false) {
    block.refusal = std::move(why);
    block.usageMistake = usageMistake;
}

// A stream is read once, in order: a block may not need bytes an earlier
// block has already taken. Blocks are in the order of their offsets.
void CheckStreamOverlaps(Plan& plan, const SourceFacts& source) {
    const PlannedBlock* reachedBy = nullptr; // the block that reaches furthest
    for (PlannedBlock& block : plan.blocks) {
        if (block.Refused())
            continue;
        const BlockSpan& span = block.span;
        const auto end = [](const BlockSpan& s) { return s.start + s.size; };
        if (reachedBy != nullptr && span.size > 0 && span.start < end(reachedBy->span)) {
            Refuse(block, Describe(span) + " overlaps " + Describe(reachedBy->span) + " of line " +
                              std::to_string(reachedBy->line) + "; " + source.shown +
                              " is read once, in order, so blocks of it may not overlap");
            continue;
        }
        if (span.size > 0 && (reachedBy == nullptr || end(span) > end(reachedBy->span)))
            reachedBy = &block;
    }
}

} // namespace

Plan ReadBlocks(const CutRequest& request) {
    Plan plan;
    if (!request.ranges) {
        PlannedBlock block;
        block.output = request.output;
        block.stream = DestinationStream(block.output);
        block.asked = request.asked;
        plan.blocks.push_back(std::move(block));
        return plan;
    }
    plan.shownRanges = ShownRanges(*request.ranges);
    const std::string text = ReadRangesText(*request.ranges, plan.failure);
    if (!plan.failure.empty())
        return plan;
    std::vector<std::string> mistakes;
    for (RangeLine& line : ParseRanges(text, request.base, mistakes)) {
        PlannedBlock block;
        block.line = line.number;
        block.output = std::move(line.output);
        block.stream = DestinationStream(block.output);
        block.asked = std::move(line.asked);
        plan.blocks.push_back(std::move(block));
    }
    for (const std::string& mistake : mistakes)
        plan.mistakes.push_back(plan.shownRanges + " " + mistake);
    if (plan.blocks.empty() && plan.mistakes.empty())
        plan.mistakes.push_back(plan.shownRanges +
                                " has no blocks: every line is blank or a comment");
    if (plan.mistakes.empty())
        CheckDuplicates(plan);
    return plan;
}

void CheckBlocks(Plan& plan, const CutRequest& request, const SourceFacts& source) {
    for (PlannedBlock& block : plan.blocks) {
        const ResolvedRange resolved = ResolveRange(block.asked, source.size, source.shown);
        block.spanKnown = resolved.spanKnown;
        block.span = resolved.span;
        if (!resolved.Ok()) {
            // A ranges line that cannot be resolved is refused like any
            // other failing line: the others are still cut.
            Refuse(block, resolved.refusal, resolved.usageMistake && block.line == 0);
            continue;
        }
        if (std::string why = DestinationRefusal(block, request, source); !why.empty())
            Refuse(block, std::move(why));
    }
    // Read once, in the order of the offsets.
    std::stable_sort(plan.blocks.begin(), plan.blocks.end(),
                     [](const PlannedBlock& a, const PlannedBlock& b) {
                         return a.span.start < b.span.start;
                     });
    if (!source.size)
        CheckStreamOverlaps(plan, source);
}

} // namespace bytecarve::cli
