#pragma once
// Splits work on a large block of memory across the processor's cores.
// Filling fresh memory is bound by page faults and memory bandwidth per
// core; two or more cores fill a large buffer nearly proportionally faster.

#include <cstdint>
#include <functional>
#include <thread>

namespace bytecarve {

// Does the work on [offset, offset + length); false when it failed.
using PieceWork = std::function<bool(std::int64_t offset, std::int64_t length)>;

// Starts a helper thread running job. Throws std::system_error when no
// thread can be had (as std::thread's constructor does).
using ThreadStarter = std::function<std::thread(std::function<void()> job)>;

// Calls part(offset, length) for consecutive pieces that together cover
// [0, size), concurrently when size is large and cores are available, and
// returns once every piece is done. True when every call returned true.
bool ForEachPiece(std::int64_t size, const PieceWork& part);

// The same with the split given: pieces pieces (1 or more), the first done
// on the calling thread and each other on a helper that start starts; a
// piece whose helper cannot start is done on the calling thread instead.
// Every piece but the last starts on a 2 MiB boundary; pieces past the end
// of a small size are empty.
bool ForEachPiece(std::int64_t size, unsigned pieces, const PieceWork& part,
                  const ThreadStarter& start);

} // namespace bytecarve
