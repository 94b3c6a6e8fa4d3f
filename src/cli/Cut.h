#pragma once
// bytecarve-cli's cut: only the blocks are read, whatever the source's size.

#include "BlockHash.h"
#include "Platform.h"
#include "RangeRule.h"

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

// What became of one block's cut: built once, from the save's and the
// copy's own results.
struct CutReport {
    bool saved = false;
    bool replaced = false;         // an existing file took the block's place
    std::vector<HashValue> hashes; // the settings' hashes, in their order, when saved
    std::string message;           // the line to show when not saved
};

// What the plan learned about a block's destination before the save.
struct BlockContext {
    // What the destination's check found there (told when a stream source
    // ends before the block begins, and nothing was written).
    platform::DestinationFound found = platform::DestinationFound::Unknown;
    std::string label; // names the block on the progress line ("parts.txt line 3")
    // The plan's DestinationStream(output); null when the plan did not look
    // (the cut then looks itself).
    const platform::File* stream = nullptr;
};

// An open source whose blocks are cut out one after the other. A source of
// unknown size (a pipe, a FIFO, a character device) is read once, in order:
// its blocks must come in the order of their offsets and must not overlap.
class BlockCutter {
public:
    // Opens the source; OpenFailure() says why when it cannot be opened or
    // examined.
    BlockCutter(const std::string& sourceName, CutSettings settings);
    ~BlockCutter();
    BlockCutter(const BlockCutter&) = delete;
    BlockCutter& operator=(const BlockCutter&) = delete;

    // The line to show when the source could not be had; empty when open.
    const std::string& OpenFailure() const;
    // The source's size, or nullopt for a source read in order.
    std::optional<std::uint64_t> SourceSize() const;
    // The source as messages name it.
    const std::string& ShownSource() const;
    // The open source, to compare destinations with.
    const platform::File& SourceFile() const;

    // Copies the block to output, through the safe save, with the settings'
    // hashes computed on the way and the file read back when verifying. When
    // the cut fails, the report's message says why and what became of the
    // destination: an existing destination file keeps its content and a new
    // one is not created, except after a verification that failed, which
    // leaves the file as written. Destinations written in place (descriptors
    // of this process, devices, FIFOs) may hold part of the block after a
    // failure, which the message says. The block must lie within a sized
    // source (ResolveRange checks it). Throws only std::bad_alloc.
    CutReport Cut(const BlockSpan& block, const std::string& output,
                  const BlockContext& context = {});

private:
    std::string SkipTo(const BlockSpan& block, ProgressLine& progress);

    struct State;
    std::unique_ptr<State> state_;
};

// The line for a destination the save (or its check) refused before
// writing: "cannot write out.bin: Permission denied; out.bin is unchanged".
std::string RefusedSaveText(const platform::SaveResult& save, const std::string& shown);

// The stream of this process that output names ("-": standard output;
// /dev/stdout, /dev/fd/N or a link to one), borrowed; not open when output
// is saved by name. Each call walks output's path: the plan looks once per
// block and hands the answer on.
platform::File DestinationStream(const std::string& output);

// True when output is written where it is (stream: its DestinationStream,
// open; a device, a FIFO) rather than saved as a file by name.
bool WrittenInPlace(const std::string& output, const platform::File& stream);

// The destination as messages name it: "standard output" for "-".
std::string ShownOutput(const std::string& output);

// True when stream (a DestinationStream) is this process's standard output.
bool WritesToStandardOutput(const platform::File& stream);

} // namespace bytecarve::cli
