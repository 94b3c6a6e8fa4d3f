#pragma once
// A block of memory taken straight from the system and handed back whole
// (see platform::AllocatePages: large blocks use huge or large pages where
// the system offers them).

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
    // pages past the new size are handed back to the system (see
    // platform::DiscardPages), keeping at most one 2 MiB page beyond it. The
    // content up to size is kept.
    bool Reuse(std::size_t size) noexcept;

private:
    void Release() noexcept;

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mappedSize_ = 0;
};

} // namespace bytecarve
