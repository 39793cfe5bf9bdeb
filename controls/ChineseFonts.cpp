#include "controls/ChineseFonts.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>

namespace {

// In order of preference: Debian's fonts-noto-cjk and fonts-wqy-zenhei, then the faces that
// come with Windows and macOS.
constexpr const char* kSansFaces[] = {"Noto Sans CJK SC",  "Source Han Sans SC",
                                      "WenQuanYi Zen Hei", "WenQuanYi Micro Hei",
                                      "Microsoft YaHei",   "PingFang SC"};

constexpr const char* kDesignedFaces[] = {"宋体", "SimSun", "隶书", "LiSu", "Tahoma"};

} // namespace

QString ChineseSansFamily()
{
    static const QString found = [] {
        const QStringList installed = QFontDatabase::families();
        for (const char* face : kSansFaces) {
            const QString name = QString::fromUtf8(face);
            if (installed.contains(name, Qt::CaseInsensitive)) {
                return name;
            }
        }
        return QString();
    }();
    return found;
}

void UseChineseFonts()
{
    const QString sans = ChineseSansFamily();
    if (sans.isEmpty()) {
        return; // the platform's own fallback is all there is
    }
    // A substitute is only asked for when the face itself is not installed, so a Windows
    // machine keeps its real 宋体.
    for (const char* face : kDesignedFaces) {
        QFont::insertSubstitution(QString::fromUtf8(face), sans);
    }
    QFont font = QApplication::font();
    font.setFamilies({sans});
    QApplication::setFont(font);
}
