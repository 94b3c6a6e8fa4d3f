// Page-backed memory on POSIX systems: anonymous mappings, large ones aligned
// to 2 MiB and advised for transparent huge pages, which makes filling them
// several times faster: one fault maps 2 MiB instead of 4 KiB. Where the
// kernel offers no huge pages the advice is ignored.

#include "Platform.h"
#include "Sizes.h"

#include <sys/mman.h>

namespace bytecarve::platform {

Pages AllocatePages(std::size_t size) {
    if (size == 0)
        return {};
    const bool huge = size >= kHugePageSize;
    // Over-allocate by one huge page so the block can start on a 2 MiB
    // boundary, then give back the unused head and tail.
    const std::size_t length = RoundUp(size, huge ? kHugePageSize : kSmallPageSize);
    const std::size_t request = huge ? length + kHugePageSize : length;
    void* raw = mmap(nullptr, request, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return {};
    auto* base = static_cast<std::uint8_t*>(raw);
    if (huge) {
        auto address = reinterpret_cast<std::uintptr_t>(base);
        auto* aligned =
            reinterpret_cast<std::uint8_t*>(RoundUp<std::uintptr_t>(address, kHugePageSize));
        const std::size_t head = static_cast<std::size_t>(aligned - base);
        if (head > 0)
            munmap(base, head);
        const std::size_t tail = request - head - length;
        if (tail > 0)
            munmap(aligned + length, tail);
        base = aligned;
        madvise(base, length, MADV_HUGEPAGE);
    }
    return {base, length};
}

void DiscardPages(std::uint8_t* data, std::size_t length) noexcept {
    if (length > 0)
        madvise(data, length, MADV_DONTNEED);
}

bool HasAddressSpace(std::size_t size) noexcept {
    void* room = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED)
        return false;
    munmap(room, size);
    return true;
}

void ReleasePages(const Pages& pages) noexcept {
    if (pages.data != nullptr)
        munmap(pages.data, pages.reserved);
}

} // namespace bytecarve::platform
