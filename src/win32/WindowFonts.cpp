#include "WindowFonts.h"

#include <cwchar>
#include <string>

namespace bytecarve::win32 {

namespace {

constexpr int kDesignDpi = 96;
constexpr int kDesignTextHeight = 13;
constexpr int kWindowFontHeight = -11;
constexpr int kLabelFontHeight = -14;

int CALLBACK NoteFaceFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

bool FaceInstalled(HDC screen, const wchar_t* face, BYTE charset) {
    LOGFONTW query{};
    query.lfCharSet = charset;
    wcsncpy(query.lfFaceName, face, LF_FACESIZE - 1);
    bool found = false;
    EnumFontFamiliesExW(screen, &query, NoteFaceFound, reinterpret_cast<LPARAM>(&found), 0);
    return found;
}

int CALLBACK TakeHorizontalFace(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM face) {
    if (font->lfFaceName[0] == L'@') // a face for vertical writing
        return 1;
    *reinterpret_cast<std::wstring*>(face) = font->lfFaceName;
    return 0;
}

// The first installed face that has the Chinese (GB2312) characters.
std::wstring FirstChineseFace(HDC screen) {
    LOGFONTW query{};
    query.lfCharSet = GB2312_CHARSET;
    std::wstring face;
    EnumFontFamiliesExW(screen, &query, TakeHorizontalFace, reinterpret_cast<LPARAM>(&face), 0);
    return face;
}

LOGFONTW Font(int height, BYTE charset, const std::wstring& face) {
    LOGFONTW font{};
    font.lfHeight = height;
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = charset;
    wcsncpy(font.lfFaceName, face.c_str(), LF_FACESIZE - 1);
    return font;
}

LOGFONTW WindowFont(HDC screen, int dpi) {
    if (FaceInstalled(screen, L"MS Sans Serif", DEFAULT_CHARSET))
        return Font(MulDiv(kWindowFontHeight, dpi, kDesignDpi), DEFAULT_CHARSET, L"MS Sans Serif");
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
        return metrics.lfMessageFont; // already sized for this screen
    return Font(MulDiv(kWindowFontHeight, dpi, kDesignDpi), DEFAULT_CHARSET, L"MS Shell Dlg");
}

// The Song faces carry hand-drawn black-and-white bitmaps for the
// captions' sizes; drawn without smoothing, the system takes those bitmaps,
// as the captions were designed to look (smoothing would draw the outlines
// in grey instead). AR PL UMing is the Song face of free systems, which Wine
// finds there.
LOGFONTW LabelFont(HDC screen, int height) {
    for (const wchar_t* face : {L"宋体", L"SimSun", L"AR PL UMing CN"})
        if (FaceInstalled(screen, face, ANSI_CHARSET)) {
            LOGFONTW font = Font(height, ANSI_CHARSET, face);
            font.lfQuality = NONANTIALIASED_QUALITY;
            return font;
        }
    return Font(height, GB2312_CHARSET, FirstChineseFace(screen));
}

int TextHeight(HDC screen, HFONT font) {
    const HGDIOBJ previous = SelectObject(screen, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(screen, &metrics);
    SelectObject(screen, previous);
    return metrics.tmHeight;
}

} // namespace

LayoutScale LayoutScaleFor(int dpi, int textHeight) {
    if (dpi == kDesignDpi || textHeight == kDesignTextHeight || textHeight <= 0)
        return {1, 1};
    return {textHeight, kDesignTextHeight};
}

WindowFonts::WindowFonts() {
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    const LOGFONTW windowFont = WindowFont(screen, dpi);
    window_ = CreateFontIndirectW(&windowFont);
    const LayoutScale scale = LayoutScaleFor(dpi, TextHeight(screen, window_));
    scaleNumerator_ = scale.Numerator;
    scaleDenominator_ = scale.Denominator;
    const LOGFONTW labelFont = LabelFont(screen, Scale(kLabelFontHeight));
    labels_ = CreateFontIndirectW(&labelFont);
    ReleaseDC(nullptr, screen);
}

WindowFonts::~WindowFonts() {
    DeleteObject(window_);
    DeleteObject(labels_);
}

} // namespace bytecarve::win32
