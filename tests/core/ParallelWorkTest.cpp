// The split of large work into pieces: every byte covered exactly once,
// whatever the piece count, also when no helper thread can start.

#include "ParallelWork.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

namespace bytecarve {
namespace {

constexpr std::int64_t kMiB = std::int64_t{1} << 20;
using Piece = std::pair<std::int64_t, std::int64_t>;

// Gives every job a real thread, so pieces may run at the same time.
std::thread StartThread(std::function<void()> job) {
    return std::thread(std::move(job));
}

// Throws what std::thread throws when the system has no thread to give, so ForEachPiece has to
// manage without helpers.
std::thread NoThread(std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

// The pieces a split hands out, sorted by offset.
std::vector<Piece> PiecesOf(std::int64_t size, unsigned pieces, const ThreadStarter& start) {
    // The callback may run on several threads at once, and the vector must not grow from two of
    // them together. Sorting afterwards removes the chance order in which the pieces arrived.
    std::mutex lock;
    std::vector<Piece> seen;
    const bool ok = ForEachPiece(
        size, pieces,
        [&](std::int64_t offset, std::int64_t length) {
            const std::lock_guard<std::mutex> hold(lock);
            seen.emplace_back(offset, length);
            return true;
        },
        start);
    EXPECT_TRUE(ok);
    std::sort(seen.begin(), seen.end());
    return seen;
}

// True when the pieces follow each other without gap or overlap from 0 to size.
bool CoverExactly(const std::vector<Piece>& pieces, std::int64_t size) {
    std::int64_t next = 0;
    for (const auto& [offset, length] : pieces) {
        // Needs sorted pieces: a gap makes offset larger than next, an overlap makes it smaller. A
        // negative length is refused because it could bring a wrong sum back to size.
        if (offset != next || length < 0)
            return false;
        next += length;
    }
    return next == size;
}

TEST(ForEachPiece, PiecesCoverEveryByteOnceForAnyCountAndSize) {
    struct Case {
        const char* name;
        std::int64_t size;
        unsigned pieces;
    };
    // A third of 12 MiB + 1, rounded down, is 4 MiB and already a multiple of 2 MiB. Three such
    // shares would miss the last byte, which is what the sizes with a small remainder look for.
    const Case cases[] = {
        {"two, half a multiple of 2 MiB plus one", 4 * kMiB + 1, 2},
        {"three, a third a multiple of 2 MiB plus one", 12 * kMiB + 1, 3},
        {"three, uneven", 100 * kMiB + 12345, 3},
        {"four, a quarter a multiple of 2 MiB plus three", 16 * kMiB + 3, 4},
        {"four, uneven", 257 * kMiB + 1, 4},
        {"four, smaller than one alignment", 5, 4},
        {"one", 7 * kMiB + 1, 1},
    };
    for (const Case& c : cases) {
        const std::vector<Piece> pieces = PiecesOf(c.size, c.pieces, StartThread);
        // The callback runs for every piece asked for, even an empty one: 5 bytes in four pieces
        // still give four calls, each starting at 0 or at 5.
        EXPECT_EQ(pieces.size(), c.pieces) << c.name;
        EXPECT_TRUE(CoverExactly(pieces, c.size)) << c.name;
        for (const auto& [offset, length] : pieces) // empty pieces sit at the end
            EXPECT_TRUE(offset % (2 * kMiB) == 0 || offset == c.size)
                << c.name << ": a piece starts at " << offset;
    }
}

TEST(ForEachPiece, WithoutThreadsEveryPieceIsDoneOnTheCallingThread) {
    for (const unsigned count : {3u, 4u}) {
        const std::thread::id caller = std::this_thread::get_id();
        std::vector<std::thread::id> threads;
        const std::int64_t size = 20 * kMiB + 7;
        std::vector<Piece> pieces;
        const bool ok = ForEachPiece(
            size, count,
            [&](std::int64_t offset, std::int64_t length) {
                // No lock is needed here: NoThread lets no helper start, so the callback has only
                // the calling thread to run on.
                threads.push_back(std::this_thread::get_id());
                pieces.emplace_back(offset, length);
                return true;
            },
            NoThread);
        EXPECT_TRUE(ok);
        std::sort(pieces.begin(), pieces.end());
        EXPECT_TRUE(CoverExactly(pieces, size)) << count << " pieces";
        // Compares number and identity in one step: exactly count calls, each of them from the
        // caller.
        EXPECT_EQ(threads, std::vector<std::thread::id>(count, caller)) << count << " pieces";
    }
}

TEST(ForEachPiece, OneFailedPieceFailsTheWhole) {
    for (const auto& start : {ThreadStarter(StartThread), ThreadStarter(NoThread)}) {
        const bool ok = ForEachPiece(
            16 * kMiB, 4, [](std::int64_t offset, std::int64_t) { return offset != 8 * kMiB; },
            start);
        EXPECT_FALSE(ok);
    }
}

} // namespace
} // namespace bytecarve
