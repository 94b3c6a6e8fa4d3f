#pragma once
// The sizes the copy, the hashes and the page-backed memory share, and the
// rounding they use. Header only: the platform layer includes it too.

#include <cstddef>

namespace bytecarve {

// The most bytes one read moves: the copy's buffers, the hashes' copies, a
// read-back's buffers and a pipe's room.
inline constexpr std::size_t kCopyBufferSize = std::size_t{1} << 20;

// The most bytes one write call moves. The kernel caches a file's write in
// pieces of memory as large as the write (up to 2 MiB), and on virtual
// machines that hand idle memory back to the host, large pieces cost several
// times more to fill after a few seconds of idle: 512 MiB written in 1 MiB
// calls took as long as dd (about 350 ms), in 256 KiB calls less than half
// of that, and no longer than 1 MiB calls straight after other work. 64 KiB
// calls cost more again in the calls themselves.
inline constexpr std::size_t kMostPerWrite = std::size_t{256} << 10;

// A page of the processor's memory, small and huge (x86-64: 4 KiB and
// 2 MiB; Windows calls the huge one a large page).
inline constexpr std::size_t kSmallPageSize = 4096;
inline constexpr std::size_t kHugePageSize = std::size_t{2} << 20;

// value rounded up to a whole number of units (unit > 0, value >= 0).
template <typename Number> constexpr Number RoundUp(Number value, Number unit) {
    return (value + unit - 1) / unit * unit;
}

} // namespace bytecarve
