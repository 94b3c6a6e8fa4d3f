#include "Run.h"

#include "BlockHash.h"
#include "Cut.h"
#include "Plan.h"
#include "platform/Hashing.h"

#include <algorithm>

namespace bytecarve::cli {

namespace {

CutSettings SettingsOf(const CutRequest& request) {
    return CutSettings{request.hashes, request.verify, request.progress};
}

bool AnyBlockToStandardOutput(const Plan& plan) {
    for (const PlannedBlock& block : plan.blocks)
        if (WritesToStandardOutput(block.stream))
            return true;
    return false;
}

BlockOutcome RefusedOutcome(const PlannedBlock& block) {
    BlockOutcome outcome;
    outcome.block = &block;
    outcome.result = BlockResult::Refused;
    outcome.message = block.refusal;
    outcome.usageMistake = block.usageMistake;
    return outcome;
}

// Execute: one loop over the planned blocks, in the order of their offsets,
// giving one outcome per block.
BlockOutcome Execute(const PlannedBlock& block, BlockCutter& cutter, const CutRequest& request,
                     const Plan& plan) {
    BlockOutcome outcome;
    outcome.block = &block;
    if (request.dryRun) {
        outcome.result = BlockResult::DryRun;
        return outcome;
    }
    BlockContext context;
    context.found = block.found;
    context.stream = &block.stream;
    if (block.line != 0)
        context.label = plan.shownRanges + " line " + std::to_string(block.line) + ", " +
                        ShownOutput(block.output);
    CutReport save = cutter.Cut(block.span, block.output, context);
    outcome.result = !save.saved     ? BlockResult::Failed
                     : save.replaced ? BlockResult::Replaced
                                     : BlockResult::Written;
    outcome.hashes = std::move(save.hashes);
    outcome.message = std::move(save.message);
    return outcome;
}

// The hash libraries a run needs, loaded before anything is written (a dry
// run too, so that it exits as the real run would); the loader's reason when
// one cannot be loaded, else empty.
std::string LoadHashLibraries(const CutRequest& request) {
    std::vector<HashAlgorithm> needed = request.hashes;
    if (request.verify && needed.empty())
        needed.push_back(HashAlgorithm::Sha256);
    try {
        LoadHashes(needed);
    } catch (const platform::DigestUnavailable& unavailable) {
        return unavailable.what();
    }
    return {};
}

} // namespace

int RunRequest(const CutRequest& request, const ReportSinks& sinks) {
    Plan plan = ReadBlocks(request);
    Report report(ReportSettings{request.source, plan.shownRanges, request.json,
                                 AnyBlockToStandardOutput(plan)},
                  sinks);
    if (!plan.failure.empty()) {
        report.Failure(plan.failure);
        return report.Finish();
    }
    if (!plan.mistakes.empty()) {
        for (const std::string& mistake : plan.mistakes)
            report.Mistake(mistake);
        return report.Finish();
    }
    if (const std::string failure = LoadHashLibraries(request); !failure.empty()) {
        report.Failure(failure);
        return report.Finish();
    }
    BlockCutter cutter(request.source, SettingsOf(request));
    if (!cutter.OpenFailure().empty()) {
        report.Failure(cutter.OpenFailure());
        return report.Finish();
    }
    // A file or a disk is what a save by the same name would destroy;
    // a terminal or a pipe read and written at once loses nothing.
    const std::optional<platform::FileIdentity> sourceIdentity =
        cutter.SourceSize() ? platform::IdentityOf(cutter.SourceFile()) : std::nullopt;
    CheckBlocks(plan, request,
                SourceFacts{cutter.SourceSize(), cutter.ShownSource(), sourceIdentity});
    // Refusals first, in the order of the lines: nothing was written for them.
    std::vector<const PlannedBlock*> refused;
    for (const PlannedBlock& block : plan.blocks)
        if (block.Refused())
            refused.push_back(&block);
    std::stable_sort(refused.begin(), refused.end(),
                     [](const PlannedBlock* a, const PlannedBlock* b) { return a->line < b->line; });
    for (const PlannedBlock* block : refused)
        report.Block(RefusedOutcome(*block));
    for (const PlannedBlock& block : plan.blocks)
        if (!block.Refused())
            report.Block(Execute(block, cutter, request, plan));
    return report.Finish();
}

int RunRequest(const CutRequest& request) {
    return RunRequest(request, ProcessSinks());
}

} // namespace bytecarve::cli
