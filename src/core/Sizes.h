#pragma once
// The sizes the copy, the hashes and the page-backed memory share, and the
// rounding they use. Header only: the platform layer includes it too.

#include <cstddef>

namespace bytecarve {

// The most bytes one read or write moves: the copy's buffers, the hashes'
// copies, a read-back's buffers, a pipe's room and a write call's limit.
// The kernel caches a larger write of a file in 2 MiB pieces of memory, and
// on virtual machines that hand idle memory back to the host such pieces
// cost several times more to fill after a few seconds of idle; smaller
// pieces gain nothing more.
inline constexpr std::size_t kCopyBufferSize = std::size_t{1} << 20;

// A page of the processor's memory, small and huge (x86-64: 4 KiB and
// 2 MiB; Windows calls the huge one a large page).
inline constexpr std::size_t kSmallPageSize = 4096;
inline constexpr std::size_t kHugePageSize = std::size_t{2} << 20;

// value rounded up to a whole number of units (unit > 0, value >= 0).
template <typename Number> constexpr Number RoundUp(Number value, Number unit) {
    return (value + unit - 1) / unit * unit;
}

} // namespace bytecarve
