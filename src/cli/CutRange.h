#pragma once
// The command line's range rule: which bytes --start, --end and --size ask
// for. Like the window, an option left out is an empty field, two of the
// three are needed, a missing start is 0 and the end decides when both the
// end and the size are given. Unlike the window, values are unsigned 64-bit
// offsets (up to 16 hex digits, an optional 0x or 0X prefix), so 80000000 is
// an offset at 2 GiB rather than a negative number, and any source size is
// accepted.

#include <cstdint>
#include <string>

namespace bytecarve::cli {

struct CutBlock {
    std::uint64_t start = 0;
    std::uint64_t size = 0;
    // Offset of the last byte; start + size never passes 2^64.
    std::uint64_t Last() const { return start + size - 1; }
};

// Converts every given text before any check, then resolves the block.
// Throws Failure for a text that is not a hexadecimal number or needs more
// than 64 bits, fewer than two values, an end before the start, and a block
// that would reach past the largest 64-bit offset.
CutBlock ResolveCutBlock(const std::string& startText, const std::string& endText,
                         const std::string& sizeText);

// Throws Failure unless the block lies within a source of sourceSize bytes
// (shownSource names it). An empty block may start anywhere up to the end.
void CheckWithinSource(const CutBlock& block, std::uint64_t sourceSize,
                       const std::string& shownSource);

// "the block 0x10..0x1F", or "the empty block at 0x10".
std::string Describe(const CutBlock& block);

} // namespace bytecarve::cli
