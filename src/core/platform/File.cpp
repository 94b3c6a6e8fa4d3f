// The File handle's ownership rules, the same on every system; what opening,
// testing and closing a handle means is in each system's Files.cpp.

#include "Platform.h"

#include <utility>

namespace bytecarve::platform {

File File::Own(NativeHandle handle) {
    return File(handle, true);
}

File File::Borrow(NativeHandle handle) {
    return File(handle, false);
}

File::~File() {
    Close();
}

File::File(File&& other) noexcept
    : handle_(std::exchange(other.handle_, Invalid())), owned_(std::exchange(other.owned_, false)) {
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, Invalid());
        owned_ = std::exchange(other.owned_, false);
    }
    return *this;
}

} // namespace bytecarve::platform
