#pragma once
// Plan: one cut or a ranges file becomes the same list of planned blocks,
// complete before anything is written: the source opened and measured, each
// block resolved against it, each block's destination found by one walk
// and judged, and every check a save can be refused by made, for a dry run
// and a real run alike: the range, the source never a destination (the same
// file after following links), one destination per manifest, a destination
// that can be written or replaced (its folder, the file, the ownership
// rule), --verify on a file written by name, overlaps on a stream, and the
// hash libraries the run needs.

#include "CommandLine.h"
#include "Platform.h"
#include "RangeRule.h"
#include "Source.h"

#include <memory>
#include <string>
#include <vector>

namespace bytecarve::cli {

struct PlannedBlock {
    int line = 0;       // its line in the ranges file; 0 for a single cut
    std::string output; // as given
    RangeRequest asked;
    bool spanKnown = false; // span is resolved (refused blocks may still have one)
    BlockSpan span;
    platform::Destination destination; // found once, here
    std::string refusal;       // why it will not be cut; empty when it will be
    bool usageMistake = false; // the refusal is the command line's mistake (exit 2)

    bool Refused() const { return !refusal.empty(); }
};

struct Plan {
    std::string shownRanges; // the ranges file as messages name it; empty for one cut
    std::unique_ptr<CutSource> source; // open when nothing stopped the run before it
    // In the order of their offsets (the order the source is read in).
    std::vector<PlannedBlock> blocks;
    // The run's own usage mistakes (malformed lines, a destination named
    // twice): nothing is cut (exit 2).
    std::vector<std::string> mistakes;
    // What stops the whole run before anything is cut (exit 1): the ranges
    // file could not be read, a hash library cannot be loaded, the source
    // cannot be had.
    std::string failure;

    bool Stopped() const { return !mistakes.empty() || !failure.empty(); }
};

// Plans the request; nothing is written. Throws only std::bad_alloc.
Plan MakePlan(const CutRequest& request);

} // namespace bytecarve::cli
