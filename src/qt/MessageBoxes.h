#pragma once
// The program's two modal boxes, both captioned with the application title
// and showing their text as plain text (a file name is never markup). Each
// stands with its frame centred on the screen and is wide enough for the
// window manager to show its caption in full.

#include <QString>

namespace bytecarve {

// The plain message box: no icon, one OK button that Enter and Esc close,
// centred on the screen. Used for the range refusals.
void ShowMessage(const QString& text);

// The error box: the error icon and one OK button.
void ShowErrorBox(const QString& text);

} // namespace bytecarve
