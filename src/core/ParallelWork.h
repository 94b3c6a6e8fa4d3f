#pragma once
// Splits work on a large block of memory across the processor's cores.
// Filling fresh memory is bound by page faults and memory bandwidth per
// core; two or more cores fill a large buffer nearly proportionally faster.

#include <cstdint>
#include <functional>

namespace bytecarve {

// Calls part(offset, length) for consecutive pieces that together cover
// [0, size), concurrently when size is large and cores are available, and
// returns once every piece is done. True when every call returned true.
bool ForEachPiece(std::int64_t size, const std::function<bool(std::int64_t, std::int64_t)>& part);

} // namespace bytecarve
