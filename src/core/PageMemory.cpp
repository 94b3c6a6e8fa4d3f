#include "PageMemory.h"

#include "Platform.h"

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
