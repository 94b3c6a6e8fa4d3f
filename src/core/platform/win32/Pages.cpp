// Page-backed memory on Windows: VirtualAlloc, with large pages where the
// process holds the privilege to lock memory.

#include "Platform.h"
#include "Sizes.h"
#include "Win32.h"

namespace bytecarve::platform {

namespace {

// Large pages need SeLockMemoryPrivilege, which only accounts an
// administrator granted it hold; it is enabled once, and without it every
// block uses ordinary pages.
std::size_t LargePageSize() {
    static const std::size_t size = [] {
        const SIZE_T minimum = GetLargePageMinimum();
        if (minimum == 0)
            return std::size_t{0};
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
            return std::size_t{0};
        TOKEN_PRIVILEGES privileges{};
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        const bool held = LookupPrivilegeValueW(nullptr, L"SeLockMemoryPrivilege",
                                                &privileges.Privileges[0].Luid) &&
                          AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) &&
                          GetLastError() == ERROR_SUCCESS; // not ERROR_NOT_ALL_ASSIGNED
        CloseHandle(token);
        return held ? static_cast<std::size_t>(minimum) : std::size_t{0};
    }();
    return size;
}

} // namespace

Pages AllocatePages(std::size_t size) {
    if (size == 0)
        return {};
    if (size >= kHugePageSize) {
        if (const std::size_t large = LargePageSize(); large != 0) {
            const std::size_t length = RoundUp(size, large);
            if (void* data = VirtualAlloc(
                    nullptr, length, MEM_RESERVE | MEM_COMMIT | MEM_LARGE_PAGES, PAGE_READWRITE))
                return {static_cast<std::uint8_t*>(data), length};
            // Large pages can be refused when memory is fragmented: fall back.
        }
    }
    void* data = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (data == nullptr)
        return {};
    return {static_cast<std::uint8_t*>(data), size};
}

void DiscardPages(std::uint8_t* data, std::size_t length) noexcept {
    // Large pages cannot be reset; they stay as they are.
    if (length > 0)
        VirtualAlloc(data, length, MEM_RESET, PAGE_READWRITE);
}

void ReleasePages(const Pages& pages) noexcept {
    if (pages.data != nullptr)
        VirtualFree(pages.data, 0, MEM_RELEASE);
}

bool HasAddressSpace(std::size_t size) noexcept {
    void* room = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS);
    if (room == nullptr)
        return false;
    VirtualFree(room, 0, MEM_RELEASE);
    return true;
}

} // namespace bytecarve::platform
