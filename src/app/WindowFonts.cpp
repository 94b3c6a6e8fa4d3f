#include "WindowFonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace bytecarve {

namespace {

// The faces of a list that are installed, in order. Naming only installed
// faces spares the font matcher a costly search for the missing ones.
QStringList InstalledFaces(const QStringList& faces) {
    const QStringList families = QFontDatabase::families();
    QStringList installed;
    for (const QString& face : faces)
        if (families.contains(face, Qt::CaseInsensitive))
            installed << face;
    return installed;
}

} // namespace

QFont WindowFont() {
    QFont font;
    font.setFamilies(InstalledFaces({"MS Sans Serif", "DejaVu Sans"}));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

QFont LabelFont() {
    QFont font;
    font.setFamilies(
        InstalledFaces({QStringLiteral(u"宋体"), "SimSun", "AR PL UMing CN", "AR PL UMing TW"}));
    font.setPixelSize(14);
    return font;
}

} // namespace bytecarve
