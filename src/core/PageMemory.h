#pragma once
// A block of memory taken straight from the kernel and handed back whole.
// Blocks of 2 MiB or more are aligned to 2 MiB and advised for transparent
// huge pages, which makes filling them several times faster: one fault maps
// 2 MiB instead of 4 KiB. Where the kernel offers no huge pages the advice
// is ignored and the memory works as ordinary pages.

#include <cstddef>
#include <cstdint>

namespace bytecarve {

class PageMemory {
public:
    PageMemory() = default;
    // Throws std::bad_alloc when the kernel refuses the memory.
    explicit PageMemory(std::size_t size);
    ~PageMemory();
    PageMemory(PageMemory&& other) noexcept;
    PageMemory& operator=(PageMemory&& other) noexcept;
    PageMemory(const PageMemory&) = delete;
    PageMemory& operator=(const PageMemory&) = delete;

    std::uint8_t* Data() const { return data_; }
    std::size_t Size() const { return size_; }

    // Makes the block size bytes long (1 or more) inside the memory it
    // already has, so that pages already touched are used again instead of
    // fresh ones: false, changing nothing, when size does not fit. The
    // pages past the new size are handed back to the kernel (which gives
    // zero pages should they be touched again), keeping at most one huge
    // page beyond it. The content up to size is kept.
    bool Reuse(std::size_t size) noexcept;

private:
    void Release() noexcept;

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mappedSize_ = 0;
    std::size_t pageSize_ = 0;
};

} // namespace bytecarve
