#include "WindowFonts.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QStringList>
#include <initializer_list>

namespace bytecarve {

namespace {

// The faces of a list that are installed, in order, each asked for by name
// (no list of every family is made). Naming only installed faces matters:
// for a missing face the font matcher runs a costly search of its own, and
// what it finds would take the place of the faces named after it.
QStringList InstalledFaces(std::initializer_list<QString> faces) {
    QStringList installed;
    for (const QString& face : faces)
        if (QFontDatabase::hasFamily(face))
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
// outlines, which blurs the strokes and costs a few milliseconds before the
// window first appears. At any other pixel ratio there is no bitmap of the
// size needed, and the outlines are smoothed as usual.
bool DrawsOwnBitmaps(const QStringList& songFaces) {
    return !songFaces.isEmpty() && qGuiApp != nullptr && qGuiApp->devicePixelRatio() == 1.0;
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
    if (DrawsOwnBitmaps(songFaces))
        font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

} // namespace bytecarve
