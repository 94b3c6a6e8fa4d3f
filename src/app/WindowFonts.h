#pragma once
// The main window's two fonts, each on one installed face that writes the
// window's Latin letters: never a symbol face, and never without a face.

#include <QFont>

namespace bytecarve {

// The window's own font: MS Sans Serif where installed, else DejaVu Sans,
// else the system's user-interface face, else the first installed face of
// the Latin writing system that writes the captions; 11 pixels.
QFont WindowFont();

// A face for the Chinese captions: a Song face (the Windows one where
// installed, else AR PL UMing), else any installed face that writes Chinese,
// else the window's face; 14 pixels. A Song face is drawn from its own
// black-and-white bitmaps where one pixel is one device pixel.
QFont LabelFont();

} // namespace bytecarve
