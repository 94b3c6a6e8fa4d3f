#pragma once
// Routing the characters typed into an edit through a key handler, the
// Windows counterpart of the Qt face's TypedKeyFilter.

#include <windows.h>

#include <functional>

namespace bytecarve::win32 {

// Each character typed into field passes keyPress first, inside the guard;
// keyPress lets it through, puts another character in its place, or sets it
// to 0 to drop it (a handler that fails lets it through). Pasting sends no
// characters, so pasted text is taken unfiltered. An input method's
// characters are typed the same way: one by one, each through keyPress. The
// route ends when the field is destroyed.
void RouteTypedKeys(HWND field, std::function<void(char32_t&)> keyPress);

} // namespace bytecarve::win32
