#include "ParallelWork.h"

#include "Sizes.h"

#include <algorithm>
#include <system_error>
#include <vector>

namespace bytecarve {

namespace {

constexpr std::int64_t kSmallest = std::int64_t{64} << 20; // below this, one core
constexpr auto kAlignment = static_cast<std::int64_t>(kHugePageSize);
constexpr unsigned kMostPieces = 4;

std::thread StartThread(std::function<void()> job) {
    return std::thread(std::move(job));
}

} // namespace

bool ForEachPiece(std::int64_t size, const PieceWork& part) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned pieces = size < kSmallest ? 1 : std::min(cores, kMostPieces);
    return ForEachPiece(size, pieces, part, StartThread);
}

bool ForEachPiece(std::int64_t size, unsigned pieces, const PieceWork& part,
                  const ThreadStarter& start) {
    if (pieces <= 1)
        return part(0, size);
    // The step is rounded up twice (the share, then to the alignment), so
    // that pieces steps always reach the end of size.
    const std::int64_t step = RoundUp(RoundUp<std::int64_t>(size, pieces) / pieces, kAlignment);
    std::vector<char> results(pieces, 0);
    std::vector<std::thread> helpers;
    for (unsigned i = 1; i < pieces; ++i) {
        const std::int64_t offset = std::min(size, step * i);
        const std::int64_t length = std::min(size, offset + step) - offset;
        try {
            helpers.push_back(start([&, i, offset, length] { results[i] = part(offset, length); }));
        } catch (const std::system_error&) {
            results[i] = part(offset, length); // no thread to be had: do it here
        }
    }
    results[0] = part(0, std::min(size, step));
    for (auto& helper : helpers)
        helper.join();
    return std::all_of(results.begin(), results.end(), [](char ok) { return ok != 0; });
}

} // namespace bytecarve
