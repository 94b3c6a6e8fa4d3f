#pragma once
// The main window's fonts and the factor by which its designed layout is
// scaled on the screen at hand.
//
// The layout was designed at 96 pixels per inch, where the window's font
// ("MS Sans Serif", character height 11) has a text height of 13 pixels. On
// a screen of another resolution the window's font height is scaled by the
// ratio of the screen's pixels per inch to 96; when the text height of the
// scaled font then differs from 13, every position and size of the layout
// and the labels' font are scaled by the ratio of the new text height to 13.

#include <windows.h>

namespace bytecarve::win32 {

class WindowFonts {
public:
    // Measures on the screen's device context. Where "MS Sans Serif" is not
    // installed the system's message font stands in. The labels take a Song
    // face ("宋体", "SimSun", else "AR PL UMing CN"), drawn without smoothing
    // so that its own bitmaps are drawn; where there is none, the first
    // installed face with Chinese (GB2312) characters stands in.
    WindowFonts();
    ~WindowFonts();
    WindowFonts(const WindowFonts&) = delete;
    WindowFonts& operator=(const WindowFonts&) = delete;

    HFONT Window() const { return window_; }
    HFONT Labels() const { return labels_; }

    // A designed length in pixels, scaled to this screen.
    int Scale(int designed) const { return MulDiv(designed, scaleNumerator_, scaleDenominator_); }

private:
    HFONT window_ = nullptr;
    HFONT labels_ = nullptr;
    int scaleNumerator_ = 1;
    int scaleDenominator_ = 1;
};

// The layout scale for a screen of dpi pixels per inch on which the window's
// font, scaled to it, has the given text height: numerator and denominator.
struct LayoutScale {
    int Numerator;
    int Denominator;
};
LayoutScale LayoutScaleFor(int dpi, int textHeight);

} // namespace bytecarve::win32
