/*
 * Subclasses an edit so that typed characters pass a handler before the edit sees them. The
 * handler lives on the heap, its pointer travels as the subclass's reference data, and
 * WM_NCDESTROY frees it. Text committed by an input method is sent back to the field as WM_CHAR
 * and so takes the same path.
 */
#include "TypedKeys.h"

#include "ErrorDisplay.h"

#include <commctrl.h>
#include <imm.h>

#include <string>

namespace bytecarve::win32 {

namespace {

using KeyPress = std::function<void(char32_t&)>;

// The text an input method has just committed in a field.
std::wstring CompositionResult(HWND field) {
    HIMC context = ImmGetContext(field);
    if (context == nullptr)
        return {};
    // The first call asks for the length in bytes; an error is negative and gives an empty text.
    const LONG bytes = ImmGetCompositionStringW(context, GCS_RESULTSTR, nullptr, 0);
    std::wstring text(bytes > 0 ? static_cast<std::size_t>(bytes) / sizeof(wchar_t) : 0, L'\0');
    if (!text.empty())
        ImmGetCompositionStringW(context, GCS_RESULTSTR, text.data(),
                                 static_cast<DWORD>(text.size() * sizeof(wchar_t)));
    ImmReleaseContext(field, context);
    return text;
}

char32_t Filtered(const KeyPress& keyPress, char32_t key) {
    Guarded([&] { keyPress(key); });
    return key;
}

LRESULT CALLBACK TypedKeysProc(HWND field, UINT message, WPARAM wParam, LPARAM lParam,
                               UINT_PTR id, DWORD_PTR data) {
    auto* keyPress = reinterpret_cast<KeyPress*>(data);
    switch (message) {
    case WM_CHAR:
    case WM_IME_CHAR: {
        const char32_t key = Filtered(*keyPress, static_cast<char32_t>(wParam));
        if (key == 0)
            return 0;
        // A character beyond 0xFFFF does not fit one UTF-16 unit, so the typed one stays.
        wParam = key <= 0xFFFF ? static_cast<WPARAM>(key) : wParam;
        message = WM_CHAR;
        break;
    }
    case WM_IME_COMPOSITION:
        if ((lParam & GCS_RESULTSTR) != 0) {
            for (const wchar_t c : CompositionResult(field))
                SendMessageW(field, WM_CHAR, c, 1);
            // The committed text has been sent already; with these flags left set, the edit could
            // insert it again.
            lParam &= ~static_cast<LPARAM>(GCS_RESULTSTR | GCS_RESULTREADSTR | GCS_RESULTCLAUSE |
                                           GCS_RESULTREADCLAUSE);
            if (lParam == 0)
                return 0;
        }
        break;
    case WM_NCDESTROY:
        RemoveWindowSubclass(field, TypedKeysProc, id);
        delete keyPress;
        break;
    default:
        break;
    }
    return DefSubclassProc(field, message, wParam, lParam);
}

} // namespace

// The subclass owns the copy once it is installed; if that fails, the copy is freed here and the
// field stays unfiltered.
void RouteTypedKeys(HWND field, std::function<void(char32_t&)> keyPress) {
    auto* routed = new KeyPress(std::move(keyPress));
    if (!SetWindowSubclass(field, TypedKeysProc, 0, reinterpret_cast<DWORD_PTR>(routed)))
        delete routed;
}

} // namespace bytecarve::win32
