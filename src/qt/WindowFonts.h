#pragma once
// The main window's two fonts, named from the faces that are installed and
// never without a face: the system's user-interface face comes last in each.

#include <QFont>

namespace bytecarve {

// The window's own font: MS Sans Serif where installed, else DejaVu Sans,
// else the system's user-interface face; 11 pixels.
QFont WindowFont();

// A face for the Chinese captions: a Song face (the Windows one where
// installed, else AR PL UMing), else any installed face that writes Chinese,
// else the system's user-interface face; 14 pixels. A Song face is drawn
// from its own black-and-white bitmaps where one pixel is one device pixel.
QFont LabelFont();

} // namespace bytecarve
