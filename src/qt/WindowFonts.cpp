#include "WindowFonts.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QStringList>
#include <initializer_list>

namespace bytecarve {

namespace {

// The faces of a list that are installed, in order. Naming only installed
// faces matters: for a missing face the font matcher runs a costly search of
// its own, and what it finds would take the place of the faces named after
// it. The names are compared with the installed families as they are: they
// are faces, not fontconfig aliases, and resolving each name as an alias
// would cost a fontconfig substitution pass apiece.
QStringList InstalledFaces(std::initializer_list<QString> faces) {
    const QStringList families = QFontDatabase::families();
    QStringList installed;
    for (const QString& face : faces)
        if (families.contains(face, Qt::CaseInsensitive))
            installed << face;
    return installed;
}

// The system's own user-interface face. Named last in every font, so that a
// font never has an empty list of faces: an empty list leaves the choice to
// the matcher alone, which on a system without font aliases can pick a
// symbol face and draw every caption in dingbats.
QString SystemFace() {
    const QString face = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    return face.isEmpty() ? QFont().defaultFamily() : face;
}

// Some installed face that writes Chinese; empty when there is none. Looked
// for only when none of the preferred Song faces is installed.
QStringList AnyChineseFace() {
    return QFontDatabase::families(QFontDatabase::SimplifiedChinese).mid(0, 1);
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

} // namespace

QFont WindowFont() {
    QFont font;
    font.setFamilies(InstalledFaces({"MS Sans Serif", "DejaVu Sans"}) << SystemFace());
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

QFont LabelFont() {
    const QStringList songFaces =
        InstalledFaces({QStringLiteral(u"宋体"), "SimSun", "AR PL UMing CN", "AR PL UMing TW"});
    QFont font;
    QStringList faces = songFaces.isEmpty() ? AnyChineseFace() : songFaces;
    font.setFamilies(faces << SystemFace());
    font.setPixelSize(14);
    if (!songFaces.isEmpty())
        font.setStyleStrategy(SongFaceStrategy());
    return font;
}

} // namespace bytecarve
