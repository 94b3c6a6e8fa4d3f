#pragma once
// The command line's range rule: which bytes --start, --end and --size (or a
// line of a ranges file) ask for. Like the window, two of the three are
// needed, a missing start is 0 and the end (inclusive) decides when both the
// end and the size are given. Unlike the window, values are unsigned 64-bit
// offsets in several forms (Numbers.h), an offset may count back from the
// source's end, and any source size is accepted.
//
// The words, here and in the core: a range is the three values that ask
// for a block (RangeRequest; the window's BlockRange); resolved, it gives
// the block's span (BlockSpan: start and size); a cut copies a block out
// of its source (CutBlock in the window, BlockCutter here).

#include "Numbers.h"

#include <cstdint>
#include <optional>
#include <string>

namespace bytecarve::cli {

// A block of the source: its first byte and its length.
struct BlockSpan {
    std::uint64_t start = 0;
    std::uint64_t size = 0;
    // Offset of the last byte; start + size never passes 2^64.
    std::uint64_t Last() const { return start + size - 1; }
};

// What messages call the three values: {"--start", "--end", "--size"}, or a
// ranges file's {"START", "END", "SIZE"}.
struct RangeNames {
    std::string start = "--start";
    std::string end = "--end";
    std::string size = "--size";
};

// The three values as read, before the source's size is known.
struct RangeRequest {
    RangeNames names;
    std::optional<Number> start;
    std::optional<Number> end;
    std::optional<Number> size;

    // True when an offset counts back from the source's end.
    bool CountsBack() const;
};

// The three values read, or the usage mistake that stops them.
struct RangeRead {
    RangeRequest request;
    std::string mistake; // empty when read
};

// Reads every given text (nullopt: the value was left out) with base for
// bare numbers, each beside the others (which order an ambiguous number's
// readings, Numbers.h). The mistake is the first text that is not a number
// in an accepted form, or fewer than two values.
RangeRead ReadRange(const std::optional<std::string>& startText,
                    const std::optional<std::string>& endText,
                    const std::optional<std::string>& sizeText, Base base,
                    const RangeNames& names = {});

// A block resolved against its source, or why it is refused.
struct ResolvedRange {
    BlockSpan span;
    std::string refusal;       // empty when resolved
    bool usageMistake = false; // the refusal is the command line's mistake (exit 2)
    bool spanKnown = false;    // span is the block asked for, refused or not
    bool Ok() const { return refusal.empty(); }
};

// Resolves the block against the source: sourceSize when the source's size
// is known, else nullopt (shownSource names it). A usage mistake: an offset
// counted back from the end of a source of unknown size. Refused: an offset
// counted back past the source's start, an end before the start, a block
// reaching past the largest 64-bit offset, and, when the size is known, a
// block reaching past the source's end. An empty block may start anywhere
// up to the end.
ResolvedRange ResolveRange(const RangeRequest& request, std::optional<std::uint64_t> sourceSize,
                           const std::string& shownSource);

// "the block 0x10..0x1F", or "the empty block at 0x10".
std::string Describe(const BlockSpan& span);

} // namespace bytecarve::cli
