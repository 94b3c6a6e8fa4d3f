#include "PageMemory.h"

#include "Platform.h"
#include "Sizes.h"

#include <algorithm>
#include <new>
#include <utility>

namespace bytecarve {

PageMemory::PageMemory(std::size_t size) : size_(size) {
    if (size == 0)
        return;
    const platform::Pages pages = platform::AllocatePages(size);
    if (pages.data == nullptr)
        throw std::bad_alloc();
    data_ = pages.data;
    mappedSize_ = pages.reserved;
}

bool PageMemory::Reuse(std::size_t size) noexcept {
    if (size == 0 || size > mappedSize_)
        return false;
    // Blocks of 2 MiB pages are handed back in whole 2 MiB pages.
    const std::size_t unit = mappedSize_ >= kHugePageSize ? kHugePageSize : kSmallPageSize;
    const std::size_t kept = std::min(mappedSize_, RoundUp(size, unit));
    platform::DiscardPages(data_ + kept, mappedSize_ - kept);
    size_ = size;
    return true;
}

PageMemory::~PageMemory() {
    Release();
}

PageMemory::PageMemory(PageMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      mappedSize_(std::exchange(other.mappedSize_, 0)) {}

PageMemory& PageMemory::operator=(PageMemory&& other) noexcept {
    if (this != &other) {
        Release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mappedSize_ = std::exchange(other.mappedSize_, 0);
    }
    return *this;
}

void PageMemory::Release() noexcept {
    platform::ReleasePages({data_, mappedSize_});
    data_ = nullptr;
    size_ = 0;
    mappedSize_ = 0;
}

} // namespace bytecarve
