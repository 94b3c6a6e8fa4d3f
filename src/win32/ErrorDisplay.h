#pragma once
// The Windows face's error display and the guard every handler runs in.

#include "HandlerGuard.h"

#include <exception>
#include <utility>

namespace bytecarve::win32 {

// The error display: an Exception's message with the full-stop rule in a
// box with the error icon and one OK button, captioned "Bytecarve"; any
// other thrown object gives the same box without text. Returns once the
// box has been dismissed.
void HandleException(std::exception_ptr error) noexcept;

// Runs a handler so that no exception leaves it: a failure is shown by the
// error display and the handler counts as done.
template <typename Handler> void Guarded(Handler&& handler) noexcept {
    RunGuarded(std::forward<Handler>(handler), HandleException);
}

} // namespace bytecarve::win32
