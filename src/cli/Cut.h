#pragma once
// bytecarve-cli's cut: only the blocks are read, whatever the source's size.

#include "BlockHash.h"
#include "CutRange.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bytecarve::cli {

class ProgressLine;

struct CutSettings {
    std::vector<HashAlgorithm> hashes; // computed as each block is copied
    bool verify = false;               // read each written file back
    bool progress = false;
};

// An open source whose blocks are saved one after the other. A source of
// unknown size (a pipe, a FIFO, a character device) is read once, in order:
// its blocks must come in the order of their offsets and must not overlap.
class BlockSaver {
public:
    // Opens the source; throws Failure when it cannot be opened or examined.
    BlockSaver(const std::string& sourceName, CutSettings settings);
    ~BlockSaver();
    BlockSaver(const BlockSaver&) = delete;
    BlockSaver& operator=(const BlockSaver&) = delete;

    // The source's size, or nullopt for a source read in order.
    std::optional<std::uint64_t> SourceSize() const;
    // The source as messages name it.
    const std::string& ShownSource() const;

    // Copies the block to output, through the safe save, with the settings'
    // hashes computed on the way (returned in their order) and the file read
    // back when verifying. Throws Failure with the line to show when the cut
    // fails or the file read back differs: an existing destination file then
    // keeps its content and a new one is not created, except after a failed
    // verification, which leaves the file as written. Destinations written in
    // place (descriptors of this process, devices, FIFOs) may hold part of the
    // block after a failure, which the message says. The block must lie
    // within a sized source (ResolveSpan checks it).
    std::vector<HashValue> Save(const CutSpan& block, const std::string& output);

    // What a dry run checks of output without writing to it; throws Failure.
    void Check(const std::string& output) const;

private:
    void SkipTo(const CutSpan& block, ProgressLine& progress);

    struct State;
    std::unique_ptr<State> state_;
};

// True when output names this process's standard output ("-", /dev/stdout).
bool WritesToStandardOutput(const std::string& output);

} // namespace bytecarve::cli
