#include "PageMemory.h"

#include <new>
#include <sys/mman.h>
#include <utility>

namespace bytecarve {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t RoundUp(std::size_t value, std::size_t unit) {
    return (value + unit - 1) / unit * unit;
}

} // namespace

PageMemory::PageMemory(std::size_t size) : size_(size) {
    if (size == 0)
        return;
    const bool huge = size >= kHugePage;
    // Over-allocate by one huge page so the block can start on a 2 MiB
    // boundary, then give back the unused head and tail.
    const std::size_t length = RoundUp(size, huge ? kHugePage : 4096);
    const std::size_t request = huge ? length + kHugePage : length;
    void* raw = mmap(nullptr, request, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    auto* base = static_cast<std::uint8_t*>(raw);
    if (huge) {
        auto address = reinterpret_cast<std::uintptr_t>(base);
        auto* aligned = reinterpret_cast<std::uint8_t*>(RoundUp(address, kHugePage));
        const std::size_t head = static_cast<std::size_t>(aligned - base);
        if (head > 0)
            munmap(base, head);
        const std::size_t tail = request - head - length;
        if (tail > 0)
            munmap(aligned + length, tail);
        base = aligned;
        madvise(base, length, MADV_HUGEPAGE);
    }
    data_ = base;
    mappedSize_ = length;
    pageSize_ = huge ? kHugePage : 4096;
}

bool PageMemory::Reuse(std::size_t size) noexcept {
    if (size == 0 || size > mappedSize_)
        return false;
    const std::size_t kept = RoundUp(size, pageSize_);
    if (kept < mappedSize_)
        madvise(data_ + kept, mappedSize_ - kept, MADV_DONTNEED);
    size_ = size;
    return true;
}

PageMemory::~PageMemory() {
    Release();
}

PageMemory::PageMemory(PageMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      mappedSize_(std::exchange(other.mappedSize_, 0)),
      pageSize_(std::exchange(other.pageSize_, 0)) {}

PageMemory& PageMemory::operator=(PageMemory&& other) noexcept {
    if (this != &other) {
        Release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mappedSize_ = std::exchange(other.mappedSize_, 0);
        pageSize_ = std::exchange(other.pageSize_, 0);
    }
    return *this;
}

void PageMemory::Release() noexcept {
    if (data_ != nullptr)
        munmap(data_, mappedSize_);
    data_ = nullptr;
    size_ = 0;
    mappedSize_ = 0;
    pageSize_ = 0;
}

} // namespace bytecarve
