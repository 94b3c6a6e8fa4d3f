// The File handle's ownership rules, the same on every system; what opening,
// testing and closing a handle means is in each system's Files.cpp.

#include "Platform.h"

#include <cstdint>
#include <utility>

namespace bytecarve::platform {

File File::Own(NativeHandle handle) {
    return File(handle, true);
}

File File::Borrow(NativeHandle handle) {
    return File(handle, false);
}

File::~File() {
    Drop();
}

File::File(File&& other) noexcept
    : handle_(std::exchange(other.handle_, Invalid())), owned_(std::exchange(other.owned_, false)) {
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        Drop();
        handle_ = std::exchange(other.handle_, Invalid());
        owned_ = std::exchange(other.owned_, false);
    }
    return *this;
}

NativeHandle File::Release() {
    owned_ = false;
    return std::exchange(handle_, Invalid());
}

// Whole ranges are read piece by piece with each system's own ReadSomeAt.
bool ReadAt(const File& file, void* data, std::int64_t size, At where) {
    auto* bytes = static_cast<std::uint8_t*>(data);
    std::int64_t done = 0;
    while (done < size) {
        const std::int64_t got = ReadSomeAt(file, bytes + done, size - done,
                                            At(where.offset + static_cast<std::uint64_t>(done)));
        if (got <= 0)
            return false;
        done += got;
    }
    return true;
}

} // namespace bytecarve::platform
