#pragma once
// The program's two modal boxes, both captioned with the application title
// and showing their text as plain text (a file name is never markup).

#include <QString>

namespace bytecarve {

// The plain message box: no icon, one OK button that Enter and Esc close,
// centred on the screen. Used for the range refusals.
void ShowMessage(const QString& text);

// The error box: the error icon and one OK button.
void ShowErrorBox(const QString& text);

} // namespace bytecarve
