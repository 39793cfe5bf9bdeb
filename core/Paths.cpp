#include "core/Paths.h"

#include "core/InstallLayout.h"
#include "core/Seams.h"

#include <QFileInfo>
#include <QStringDecoder>

QString WithTrailingSeparator(const QString& folder)
{
    if (folder.isEmpty() || folder.endsWith(u'/') || folder.endsWith(u'\\')) {
        return folder;
    }
    return folder + u'/';
}

QString ProgramFolder()
{
    return WithTrailingSeparator(Platform::instance().programFolder());
}

bool RunsInstalled()
{
    const QString program = ProgramFolder();
    return QFileInfo(PrivateFolderOf(program)).isDir() || !QFileInfo(program).isWritable();
}

QString SettingsFolder()
{
    return RunsInstalled() ? WithTrailingSeparator(Platform::instance().userConfigFolder())
                           : ProgramFolder();
}

QString LibraryFolder()
{
    return RunsInstalled() ? WithTrailingSeparator(Platform::instance().userDataFolder())
                           : ProgramFolder();
}

QString DecodeNativeName(const QByteArray& bytes, bool* legacy)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    const bool isUtf8 = !utf8.hasError();
    if (legacy) {
        *legacy = !isUtf8;
    }
    if (isUtf8) {
        return text;
    }
    QStringDecoder gb18030("GB18030");
    if (!gb18030.isValid()) {
        return text;
    }
    // A character cut off at the end would be held back for bytes that never come, and the
    // name would silently lose it: a line break after the name, which no sequence takes as
    // its own, makes it the broken character it is.
    QString legacyText = gb18030.decode(bytes + '\n');
    if (legacyText.endsWith(u'\n')) {
        legacyText.chop(1);
    }
    return legacyText;
}
