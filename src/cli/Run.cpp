#include "Run.h"

#include "Cut.h"
#include "Destination.h"
#include "Plan.h"

#include <algorithm>

namespace bytecarve::cli {

namespace {

bool AnyBlockToStandardOutput(const Plan& plan) {
    return std::any_of(plan.blocks.begin(), plan.blocks.end(), [](const PlannedBlock& block) {
        return WritesToStandardOutput(block.destination);
    });
}

BlockOutcome RefusedOutcome(const PlannedBlock& block) {
    BlockOutcome outcome;
    outcome.block = &block;
    outcome.result = BlockResult::Refused;
    outcome.message = block.refusal;
    outcome.usageMistake = block.usageMistake;
    return outcome;
}

BlockOutcome DryRunOutcome(const PlannedBlock& block) {
    BlockOutcome outcome;
    outcome.block = &block;
    outcome.result = BlockResult::DryRun;
    return outcome;
}

BlockOutcome CutOutcome(const PlannedBlock& block, BlockCutter& cutter) {
    CutReport save = cutter.Cut(block);
    BlockOutcome outcome;
    outcome.block = &block;
    outcome.result = !save.saved     ? BlockResult::Failed
                     : save.replaced ? BlockResult::Replaced
                                     : BlockResult::Written;
    outcome.hashes = std::move(save.hashes);
    outcome.message = std::move(save.message);
    return outcome;
}

// The failure that stopped the run, for each block it read; or its usage
// mistakes, which leave no block planned: each the run's own.
void ReportStop(const Plan& plan, Report& report) {
    if (!plan.failure.empty())
        report.Stopped(plan.blocks, plan.failure, false);
    for (const std::string& mistake : plan.mistakes)
        report.Stopped({}, mistake, true);
}

// Refusals first, in the order of the lines: nothing was written for them.
void ReportRefusals(const Plan& plan, Report& report) {
    std::vector<const PlannedBlock*> refused;
    for (const PlannedBlock& block : plan.blocks)
        if (block.Refused())
            refused.push_back(&block);
    std::stable_sort(refused.begin(), refused.end(),
                     [](const PlannedBlock* a, const PlannedBlock* b) { return a->line < b->line; });
    for (const PlannedBlock* block : refused)
        report.Block(RefusedOutcome(*block));
}

} // namespace

int RunRequest(const CutRequest& request, const ReportSinks& sinks) {
    const Plan plan = MakePlan(request);
    Report report(ReportSettings{request.source, plan.shownRanges, request.json,
                                 AnyBlockToStandardOutput(plan)},
                  sinks);
    if (plan.Stopped()) {
        ReportStop(plan, report);
        return report.Finish();
    }
    ReportRefusals(plan, report);
    BlockCutter cutter(*plan.source, CutSettings{request.hashes, request.verify, request.progress},
                       plan.shownRanges);
    for (const PlannedBlock& block : plan.blocks)
        if (!block.Refused())
            report.Block(request.dryRun ? DryRunOutcome(block) : CutOutcome(block, cutter));
    return report.Finish();
}

int RunRequest(const CutRequest& request) {
    return RunRequest(request, ProcessSinks());
}

} // namespace bytecarve::cli
