/*
 * Turns a show request code into one of three window states.
 */
#include "ShowRequest.h"

namespace bytecarve {

InitialWindowState WindowStateForShowRequest(int showRequest) {
    switch (showRequest) {
    case kShowMaximized:
        return InitialWindowState::Maximized;
    case kShowMinNoActivate:
        return InitialWindowState::Minimized;
    // Any other code, such as kShowDefault (10), ends here.
    default:
        return InitialWindowState::Normal;
    }
}

} // namespace bytecarve
