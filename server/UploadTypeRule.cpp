#include "server/UploadTypeRule.h"

#include "server/DownloadRules.h"
#include "storage/Schema.h"
#include "storage/Settings.h"

#include <QRegularExpression>
#include <algorithm>

namespace {

// The titles the desktop's import menus give each kind, the first for an upload without one.
struct KindTitles
{
    int kind;
    const char* caption; // UTF-8, for the messages
    QList<const char*> titles;
};

const QList<KindTitles>& kindTitles()
{
    static const QList<KindTitles> table = {
        {Schema::KindFolder,
         "课件文件夹",
         {"导入文件夹", "力学知识", "光学知识", "电学知识", "习题"}},
        {Schema::KindText, "文本", {"导入文本"}},
        {Schema::KindImage, "图片", {"导入图片"}},
        {Schema::KindMedia, "动画,视频", {"导入动画,视频"}},
        {Schema::KindSound, "音频", {"导入音频文件"}},
        {Schema::KindOffice, "Office软件", {"导入Office软件"}},
    };
    return table;
}

const KindTitles* titlesOf(int kind)
{
    for (const KindTitles& k : kindTitles()) {
        if (k.kind == kind) {
            return &k;
        }
    }
    return nullptr;
}

bool matchesAny(const QStringList& patterns, const QString& fileName)
{
    return std::any_of(patterns.begin(), patterns.end(), [&](const QString& p) {
        return QRegularExpression(QRegularExpression::wildcardToRegularExpression(p),
                                  QRegularExpression::CaseInsensitiveOption)
            .match(fileName)
            .hasMatch();
    });
}

} // namespace

QString UploadPatternsOfKind(int kind)
{
    if (kind == Schema::KindFolder) {
        return QStringLiteral("*.*"); // every knowledge area and the courseware folders
    }
    const char* key = PatternKeyOfKind(kind);
    if (!key) {
        return {};
    }
    // The desktop writes its defaults at its first start; until then, or for a server whose
    // settings file no desktop ever wrote, they hold as written.
    const QString stored = ReadSetting(QString::fromLatin1(key)).trimmed();
    if (!stored.isEmpty()) {
        return stored;
    }
    for (const PatternDefault& d : kFirstUsePatterns) {
        if (d.kind == kind) {
            return QString::fromUtf8(d.patterns);
        }
    }
    return {};
}

Result<QString> UploadTitleFor(int kind, const QString& title)
{
    const KindTitles* k = titlesOf(kind);
    if (!k) {
        return Fail(QStringLiteral("没有编号为 %1 的积件类别").arg(kind));
    }
    if (title.isEmpty()) {
        return QString::fromUtf8(k->titles.first());
    }
    for (const char* t : k->titles) {
        if (title == QString::fromUtf8(t)) {
            return title;
        }
    }
    return Fail(QStringLiteral("“%1”不是%2的导入项目").arg(title, QString::fromUtf8(k->caption)));
}

Result<> CheckUploadType(const QString& fileName, int kind)
{
    const KindTitles* k = titlesOf(kind);
    if (!k) {
        return Fail(QStringLiteral("没有编号为 %1 的积件类别").arg(kind));
    }
    const QString patterns = UploadPatternsOfKind(kind);
    const QString caption = QString::fromUtf8(k->caption);
    if (!matchesAny(FilePatternsOf(patterns), fileName)) {
        return Fail(QStringLiteral("“%1”不是%2的文件类型(%3),不能作为%2上传")
                        .arg(fileName, caption, patterns));
    }
    if (IsProgramName(fileName)) {
        // Only a pattern of the program's own extension lets it in, never "*" or "*.*".
        QStringList named = FilePatternsOf(patterns);
        named.removeIf([](const QString& p) {
            return !p.startsWith(QStringLiteral("*.")) || p.mid(2).contains(u'*');
        });
        if (!matchesAny(named, fileName)) {
            return Fail(QStringLiteral("“%1”是可执行的程序,%2不能上传程序").arg(fileName, caption));
        }
    }
    return Ok();
}
