/*
 * Rethrows a captured exception to learn its type, turns it into text and shows the error box,
 * without an owner while there is no application object.
 */
#include "ErrorDisplay.h"

#include "Application.h"
#include "Boxes.h"
#include "ErrorText.h"
#include "Exceptions.h"
#include "WideText.h"

namespace bytecarve::win32 {

void HandleException(std::exception_ptr error) noexcept {
    std::string text;
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        text = ErrorDisplayText(e.Message);
    } catch (...) {
    }
    const HWND owner = TheApplication != nullptr ? TheApplication->BoxOwner() : nullptr;
    ShowErrorBox(owner, Widen(text));
}

} // namespace bytecarve::win32
