#pragma once
// Running an event handler so that no exception leaves it: neither Qt's
// event loop nor the Windows message loop may see one. Each window face
// passes its own error display.

#include <exception>
#include <utility>

namespace bytecarve {

// Runs handler; whatever it throws goes to display, and the handler counts
// as done.
template <typename Handler>
void RunGuarded(Handler&& handler, void (*display)(std::exception_ptr) noexcept) noexcept {
    try {
        std::forward<Handler>(handler)();
    } catch (...) {
        display(std::current_exception());
    }
}

} // namespace bytecarve
