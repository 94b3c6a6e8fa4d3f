#include "WindowFonts.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QRawFont>
#include <QStringList>
#include <cmath>
#include <initializer_list>
#include <optional>

namespace bytecarve {

namespace {

// Whether the face writes every printable ASCII character: the window's and
// the boxes' Latin captions, the log's numbers and most paths are made of
// them. A face that lacks one would fill the gap from another face, or draw
// a box.
bool WritesPrintableAscii(const QRawFont& raw) {
    for (char16_t ch = u' '; ch <= u'~'; ++ch)
        if (!raw.supportsCharacter(QChar(ch)))
            return false;
    return true;
}

// Whether the face's lowercase letters have the shape of Latin lowercase
// letters: x, o, s and z stand on one line (the baseline, where the face
// puts it: some Chinese faces raise their Latin letters above the line Qt
// draws on) and end at one height (the x-height), l and d rise above it, p
// and q hang below the baseline. A dingbat or symbol face may answer for
// every letter's code in its character map (URW's D050000L does, with
// pictures; Standard Symbols PS with Greek letters), so the character map
// alone cannot tell; the glyphs' extents can. Measured at a large size,
// where rounding does not blur them.
bool HasLatinLetterShapes(QRawFont raw) {
    constexpr qreal kSize = 100.0;
    raw.setPixelSize(kSize);
    const auto extent = [&raw](char16_t letter) {
        const QList<quint32> glyphs = raw.glyphIndexesForString(QString(QChar(letter)));
        return glyphs.size() == 1 ? raw.boundingRect(glyphs.front()) : QRectF();
    };
    constexpr qreal kTolerance = 0.05 * kSize;
    const QRectF x = extent(u'x');
    if (x.height() < 0.2 * kSize)
        return false;
    for (const char16_t letter : {u'o', u's', u'z'}) {
        const QRectF box = extent(letter);
        if (std::abs(box.top() - x.top()) > kTolerance ||
            std::abs(box.bottom() - x.bottom()) > kTolerance)
            return false;
    }
    for (const char16_t letter : {u'l', u'd'})
        if (extent(letter).top() > x.top() - 2 * kTolerance)
            return false;
    for (const char16_t letter : {u'p', u'q'})
        if (extent(letter).bottom() < x.bottom() + 2 * kTolerance)
            return false;
    return true;
}

// Whether a face draws the captions' Latin letters from its own glyphs: its
// character map has every one of them, it is no symbol face, and its
// letters are shaped as letters (HasLatinLetterShapes). The face's own
// character map is read (one font engine, which Qt keeps for the face's
// later use), not the matcher's, so that a face that only borrows letters
// from another does not count.
bool WritesLatinCaptions(const QString& face) {
    if (QFontDatabase::writingSystems(face).contains(QFontDatabase::Symbol))
        return false;
    QFont font(face);
    font.setPixelSize(11);
    font.setStyleStrategy(QFont::NoFontMerging);
    const QRawFont raw = QRawFont::fromFont(font);
    if (!raw.isValid() || raw.familyName().compare(face, Qt::CaseInsensitive) != 0)
        return false;
    return WritesPrintableAscii(raw) && HasLatinLetterShapes(raw);
}

// The first face of the list that is installed and writes the captions.
// Only installed faces are tried: for a missing face the matcher runs a
// costly search of its own. The names are compared with the installed
// families as they are: they are faces, not fontconfig aliases, and
// resolving each as an alias would cost a substitution pass apiece.
std::optional<QString> FirstLatinFace(const QStringList& faces) {
    const QStringList families = QFontDatabase::families();
    for (const QString& face : faces)
        if (families.contains(face, Qt::CaseInsensitive) && WritesLatinCaptions(face))
            return face;
    return std::nullopt;
}

// The system's own user-interface face, where it writes the captions. On a
// system without font aliases the face the matcher gives for "the system
// face" can itself be a dingbat face.
std::optional<QString> SystemFace() {
    const QString face = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    if (!face.isEmpty() && WritesLatinCaptions(face))
        return face;
    return std::nullopt;
}

// The last resort: the first installed face of the Latin writing system that
// writes the captions. Empty only on a system with no such face at all,
// where the matcher's own choice is all there is.
QString AnyLatinFace() {
    return FirstLatinFace(QFontDatabase::families(QFontDatabase::Latin)).value_or(QString());
}

QString WindowFace() {
    if (const auto face = FirstLatinFace({"MS Sans Serif", "DejaVu Sans"}))
        return *face;
    if (const auto face = SystemFace())
        return *face;
    return AnyLatinFace();
}

// Some installed face that writes Chinese and the captions' Latin letters.
// Looked for only when none of the preferred Song faces is installed.
std::optional<QString> AnyChineseFace() {
    return FirstLatinFace(QFontDatabase::families(QFontDatabase::SimplifiedChinese));
}

// The Song faces named for the captions carry hand-drawn black-and-white
// bitmaps for 14-pixel text: the form these captions take on the system the
// window was designed on. Where one pixel is one device pixel, those bitmaps
// are drawn as they are; smoothing would instead hint and rasterise the
// outlines, which blurs the strokes and delays the window's first
// appearance. At any other pixel ratio there is no bitmap of the
// size needed, and the outlines are smoothed as usual.
bool DrawsOwnBitmaps() {
    return qGuiApp != nullptr && qGuiApp->devicePixelRatio() == 1.0;
}

// How a Song face draws the captions: from its own bitmaps where it can, and
// without looking for other faces to fill in missing characters, since a
// Song face writes every character of the captions (that search is a
// costly fontconfig sort at start-up).
QFont::StyleStrategy SongFaceStrategy() {
    return DrawsOwnBitmaps() ? QFont::StyleStrategy(QFont::NoAntialias | QFont::NoFontMerging)
                             : QFont::NoFontMerging;
}

// A list of the one face, or none when there is none to name: the matcher
// then chooses alone.
QStringList OneFace(const QString& face) {
    return face.isEmpty() ? QStringList() : QStringList{face};
}

} // namespace

QFont WindowFont() {
    QFont font;
    font.setFamilies(OneFace(WindowFace()));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

QFont LabelFont() {
    const auto songFace =
        FirstLatinFace({QStringLiteral(u"宋体"), "SimSun", "AR PL UMing CN", "AR PL UMing TW"});
    QFont font;
    font.setFamilies(OneFace(songFace ? *songFace : AnyChineseFace().value_or(WindowFace())));
    font.setPixelSize(14);
    if (songFace)
        font.setStyleStrategy(SongFaceStrategy());
    return font;
}

} // namespace bytecarve
