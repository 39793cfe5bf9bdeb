#include "courseware/ViewerChoice.h"

#include "storage/Settings.h"

QString GetExtension(const QString& text, const QString& separator)
{
    if (text.isEmpty() || separator.isEmpty()) {
        return QString();
    }
    const qsizetype at = text.lastIndexOf(separator);
    return at < 0 ? QString() : text.mid(at);
}

QString KindOptionPatterns(int option)
{
    for (const KindOptionInfo& info : kKindOptions) {
        if (info.option == option && info.settingKey) {
            return ReadSetting(QString::fromLatin1(info.settingKey));
        }
    }
    return QStringLiteral("*.*");
}

ViewerKind ChooseViewer(const QString& name, int option)
{
    if (option == KindOption::Office || option == KindOption::Image) {
        return ViewerKind::Web;
    }
    const QString extension = GetExtension(name, QStringLiteral(".")).toLower();
    // The empty text occurs in every setting: without this a name without a dot would always
    // go to the web view, which shows it no better than the object container does.
    if (extension.isEmpty()) {
        return ViewerKind::Object;
    }
    if (ReadSetting(QString::fromLatin1(SettingKey::OfficePatterns)).contains(extension) ||
        ReadSetting(QString::fromLatin1(SettingKey::ImagePatterns)).contains(extension) ||
        extension == QStringLiteral(".ppt") || extension == QStringLiteral(".swf")) {
        return ViewerKind::Web;
    }
    return ViewerKind::Object;
}
