#pragma once
// Plan: one cut or a ranges file becomes the same list of planned blocks,
// each resolved against the source or refused with its reason. Every check
// that can be made before anything is written is made here, for a dry run
// and a real run alike: the range, the source never a destination (the same
// file after following links), one destination per manifest, a destination
// that can be written or replaced (its folder, the file, the shared-folder
// rule), --verify on a file written by name, and overlaps on a stream.

#include "CommandLine.h"
#include "Platform.h"
#include "RangeRule.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bytecarve::cli {

struct PlannedBlock {
    int line = 0;       // its line in the ranges file; 0 for a single cut
    std::string output; // as given
    RangeRequest asked;
    bool spanKnown = false; // span is resolved (refused blocks may still have one)
    BlockSpan span;
    std::string refusal;       // why it will not be cut; empty when it will be
    bool usageMistake = false; // the refusal is the command line's mistake (exit 2)
    platform::DestinationFound found = platform::DestinationFound::Unknown;
    // The stream of this process output names (DestinationStream), looked up
    // once; not open when output is saved by name.
    platform::File stream;

    bool Refused() const { return !refusal.empty(); }
};

struct Plan {
    std::string shownRanges; // the ranges file as messages name it; empty for one cut
    std::vector<PlannedBlock> blocks;
    // The run's own usage mistakes (malformed lines, a destination named
    // twice): nothing is cut (exit 2).
    std::vector<std::string> mistakes;
    std::string failure; // the ranges file could not be read: nothing is cut (exit 1)
};

// Reads the blocks the request asks for, before the source is opened: the
// single cut, or every line of the ranges file. Throws only std::bad_alloc.
Plan ReadBlocks(const CutRequest& request);

// What the plan needs to know of the open source.
struct SourceFacts {
    std::optional<std::uint64_t> size; // nullopt: read in order
    std::string shown;
    std::optional<platform::FileIdentity> identity; // of a file or disk; nullopt for a stream
};

// Resolves and checks every block against the source, then puts the blocks
// in the order of their offsets (the order the source is read in).
void CheckBlocks(Plan& plan, const CutRequest& request, const SourceFacts& source);

} // namespace bytecarve::cli
