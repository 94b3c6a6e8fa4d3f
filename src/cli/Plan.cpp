#include "Plan.h"

#include "BlockHash.h"
#include "CliText.h"
#include "Destination.h"
#include "Failures.h"
#include "PieceReader.h"
#include "RangesFile.h"
#include "platform/Hashing.h"

#include <algorithm>
#include <map>

namespace bytecarve::cli {

namespace {

std::string ShownRanges(const std::string& name) {
    return name == "-" ? "standard input" : ShownName(name);
}

struct RangesText {
    std::string text;
    std::string failure; // why it could not be read; empty when read
};

// The whole text of the ranges file ("-": standard input).
RangesText ReadRangesText(const std::string& name) {
    const platform::Source source =
        name == "-" ? platform::ExamineSource(platform::StandardInput())
                    : platform::OpenSource(name, platform::SourceUse::ReadThrough);
    const std::string shown = ShownRanges(name);
    if (source.failure != platform::SourceFailure::None)
        return {"", (source.failure == platform::SourceFailure::Open ? "cannot open "
                                                                     : "cannot read ") +
                        shown + ": " + Reason(source.error.code)};
    RangesText read;
    const int error = PieceReader().ReadToEnd(
        source.file, [&read](const char* data, std::size_t size) { read.text.append(data, size); });
    if (error != 0)
        read.failure = "cannot read " + shown + ": " + Reason(error);
    return read;
}

// The blocks the request asks for, before anything is opened but the
// ranges file: the single cut, or every line of the ranges file, with the
// lines' mistakes.
Plan ReadBlocks(const CutRequest& request) {
    Plan plan;
    if (!request.ranges) {
        PlannedBlock block;
        block.output = request.output;
        block.asked = request.asked;
        plan.blocks.push_back(std::move(block));
        return plan;
    }
    plan.shownRanges = ShownRanges(*request.ranges);
    const RangesText read = ReadRangesText(*request.ranges);
    plan.failure = read.failure;
    if (!plan.failure.empty())
        return plan;
    std::vector<std::string> mistakes;
    for (RangeLine& line : ParseRanges(read.text, request.base, mistakes)) {
        PlannedBlock block;
        block.line = line.number;
        block.output = std::move(line.output);
        block.asked = std::move(line.asked);
        plan.blocks.push_back(std::move(block));
    }
    for (const std::string& mistake : mistakes)
        plan.mistakes.push_back(plan.shownRanges + " " + mistake);
    if (plan.blocks.empty() && plan.mistakes.empty())
        plan.mistakes.push_back(plan.shownRanges +
                                " has no blocks: every line is blank or a comment");
    return plan;
}

// One destination per manifest: a file saved by name twice would lose the
// first block and break its checksum line. Streams, devices and FIFOs take
// blocks one after the other and may be named again.
std::vector<std::string> DuplicateMistakes(const Plan& plan) {
    std::vector<std::string> mistakes;
    std::map<DestinationKey, int> firstLine;
    for (const PlannedBlock& block : plan.blocks) {
        if (block.destination.IsStream())
            continue;
        const auto [at, isNew] = firstLine.emplace(KeyOf(block.destination), block.line);
        if (!isNew)
            mistakes.push_back(plan.shownRanges + " lines " + std::to_string(at->second) + " and " +
                               std::to_string(block.line) + " both write " +
                               ShownName(block.output) +
                               "; a manifest names each destination once, so nothing was "
                               "written");
    }
    return mistakes;
}

// The hash libraries a run needs, loaded before anything is written (a dry
// run too, so that it exits as the real run would); the loader's reason when
// one cannot be loaded, else empty.
std::string LoadHashLibraries(const CutRequest& request) {
    const std::vector<HashAlgorithm> needed = HashesComputed(request.hashes, request.verify);
    try {
        LoadHashes(needed);
    } catch (const platform::DigestUnavailable& unavailable) {
        return unavailable.what();
    }
    return {};
}

// Why the block cannot be written where it goes; empty when it can.
std::string DestinationRefusal(const PlannedBlock& block, const CutRequest& request,
                               const CutSource& source) {
    const std::string shown = ShownOutput(block.output);
    const platform::Destination& destination = block.destination;
    const auto& sourceIdentity = source.Identity();
    if (sourceIdentity && destination.entry == sourceIdentity)
        return shown + " is the source; nothing was written";
    if (request.verify && destination.IsStream())
        return "cannot verify " + shown +
               ": only a file written by name can be read back; nothing was written";
    if (destination.Refused())
        return RefusedSaveText(destination.verdict, shown);
    const platform::SaveResult content = platform::RefusalOfContent(destination, block.span.size);
    return content.outcome == platform::SaveOutcome::Saved ? "" : RefusedSaveText(content, shown);
}

// Resolves the block against the source and judges its destination.
void Judge(PlannedBlock& block, const CutRequest& request, const CutSource& source) {
    const ResolvedRange resolved = ResolveRange(block.asked, source.Size(), source.Shown());
    block.spanKnown = resolved.spanKnown;
    block.span = resolved.span;
    // A ranges line that cannot be resolved is refused like any other
    // failing line: the others are still cut.
    block.refusal = resolved.Ok() ? DestinationRefusal(block, request, source) : resolved.refusal;
    block.usageMistake = !resolved.Ok() && resolved.usageMistake && block.line == 0;
}

// A stream is read once, in order: a block may not need bytes an earlier
// block has already taken. Blocks are in the order of their offsets.
void RefuseStreamOverlaps(std::vector<PlannedBlock>& blocks, const std::string& shownSource) {
    const PlannedBlock* reachedBy = nullptr; // the block that reaches furthest
    const auto end = [](const BlockSpan& s) { return s.start + s.size; };
    for (PlannedBlock& block : blocks) {
        if (block.Refused())
            continue;
        const BlockSpan& span = block.span;
        if (reachedBy != nullptr && span.size > 0 && span.start < end(reachedBy->span)) {
            block.refusal = Describe(span) + " overlaps " + Describe(reachedBy->span) +
                            " of line " + std::to_string(reachedBy->line) + "; " + shownSource +
                            " is read once, in order, so blocks of it may not overlap";
            continue;
        }
        if (span.size > 0 && (reachedBy == nullptr || end(span) > end(reachedBy->span)))
            reachedBy = &block;
    }
}

} // namespace

Plan MakePlan(const CutRequest& request) {
    Plan plan = ReadBlocks(request);
    if (plan.Stopped())
        return plan;
    for (PlannedBlock& block : plan.blocks) {
        block.destination = FindOutput(block.output);
        if (request.dryRun)
            block.destination = platform::ProbedForDryRun(std::move(block.destination));
    }
    plan.mistakes = DuplicateMistakes(plan);
    if (plan.Stopped())
        return plan;
    plan.failure = LoadHashLibraries(request);
    if (plan.Stopped())
        return plan;
    plan.source = std::make_unique<CutSource>(request.source);
    plan.failure = plan.source->Failure();
    if (plan.Stopped())
        return plan;
    for (PlannedBlock& block : plan.blocks)
        Judge(block, request, *plan.source);
    // Read once, in the order of the offsets.
    std::stable_sort(
        plan.blocks.begin(), plan.blocks.end(),
        [](const PlannedBlock& a, const PlannedBlock& b) { return a.span.start < b.span.start; });
    if (!plan.source->Size())
        RefuseStreamOverlaps(plan.blocks, plan.source->Shown());
    return plan;
}

} // namespace bytecarve::cli
