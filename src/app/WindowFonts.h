#pragma once
// The main window's two fonts, named from the faces that are installed.

#include <QFont>

namespace bytecarve {

// The window's own font: MS Sans Serif where installed, else DejaVu Sans,
// 11 pixels.
QFont WindowFont();

// A Song face for the Chinese captions: the Windows one where installed,
// else AR PL UMing; 14 pixels.
QFont LabelFont();

} // namespace bytecarve
