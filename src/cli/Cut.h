#pragma once
// Execute: the planned blocks cut out of the open source one after the
// other, each through the safe save to the destination the plan found for
// it. Nothing here checks again what the plan checked; the save's own final
// walk refuses a destination that changed since.

#include "BlockHash.h"
#include "Plan.h"

#include <memory>
#include <string>
#include <vector>

namespace bytecarve::cli {

struct CutSettings {
    std::vector<HashAlgorithm> hashes; // computed as each block is copied
    bool verify = false;               // read each written file back
    bool progress = false;
};

// What became of one block's cut: built once, from the save's and the
// copy's own results.
struct CutReport {
    bool saved = false;
    bool replaced = false;         // an existing file took the block's place
    std::vector<HashValue> hashes; // the settings' hashes, in their order, when saved
    std::string message;           // the line to show when not saved
};

// Cuts the blocks of one plan. A source of unknown size (a pipe, a FIFO, a
// character device) is read once, in order: the plan puts its blocks in the
// order of their offsets and refuses overlaps.
class BlockCutter {
public:
    // source: the plan's, open; label names blocks on the progress line
    // ("parts.txt").
    BlockCutter(const CutSource& source, CutSettings settings, std::string shownRanges);
    ~BlockCutter();
    BlockCutter(const BlockCutter&) = delete;
    BlockCutter& operator=(const BlockCutter&) = delete;

    // Copies the block to its destination through the safe save, with the
    // settings' hashes computed on the way and the file read back when
    // verifying. When the cut fails, the report's message says why and what
    // became of the destination: an existing destination file keeps its
    // content and a new one is not created, except after a verification
    // that failed, which leaves the file as written. Destinations written in
    // place (descriptors of this process, devices, FIFOs) may hold part of
    // the block after a failure, which the message says. The block must not
    // be refused. Throws only std::bad_alloc.
    CutReport Cut(const PlannedBlock& block);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace bytecarve::cli
