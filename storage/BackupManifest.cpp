/*
 * Writes and checks a backup's list of checksums. Writing walks the folder, hashes each file and
 * saves one sorted list; checking parses that list, compares its entries with the disk, then walks
 * the folder again for files it does not name. Both directions share the same walk and the same
 * relative paths. The backup's other files must be in place before the list is written, as one
 * added later counts as a problem.
 */
#include "storage/BackupManifest.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>

namespace {

// The folder as an absolute path: the iterator's paths and the relative names made from them
// agree only then (a relative folder would be joined to itself).
QDir rootOf(const QString& folder)
{
    return QDir(QDir(folder).absolutePath());
}

QStringList filesBelow(const QString& folder)
{
    const QDir root = rootOf(folder);
    QStringList out;
    QDirIterator it(root.path(), QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString relative = root.relativeFilePath(it.next());
        // The manifest cannot hold its own checksum. Only the one at the top is left out; a file
        // of that name in a subfolder is listed.
        if (relative != BackupManifestName()) {
            out << relative;
        }
    }
    // The iterator promises no order; sorting makes the same files give the same manifest.
    out.sort();
    return out;
}

// sha256sum marks a line whose name holds a backslash or a line break with a leading
// backslash and escapes both.
QByteArray manifestLine(const QString& hash, const QString& relative)
{
    QByteArray name = relative.toUtf8();
    if (!name.contains('\\') && !name.contains('\n')) {
        return hash.toLatin1() + "  " + name + '\n';
    }
    // Backslashes go first; otherwise the one written for a line break would itself be doubled.
    name.replace("\\", "\\\\").replace("\n", "\\n");
    return '\\' + hash.toLatin1() + "  " + name + '\n';
}

bool parseLine(QByteArray line, QString& hash, QString& relative)
{
    const bool escaped = line.startsWith('\\');
    if (escaped) {
        line.remove(0, 1);
    }
    static const QRegularExpression shape(QStringLiteral("^[0-9a-f]{64}$"));
    // 67 is 64 digits, two separator characters and at least one byte of name. The second
    // separator is a space or, for sha256sum's binary mode, a star.
    if (line.size() < 67 || line.at(64) != ' ' || (line.at(65) != ' ' && line.at(65) != '*')) {
        return false;
    }
    hash = QString::fromLatin1(line.left(64));
    if (!shape.match(hash).hasMatch()) {
        return false;
    }
    QByteArray name = line.mid(66);
    if (escaped) {
        QByteArray plain;
        // One pass from left to right keeps the pairs apart: a doubled backslash followed by n
        // gives a backslash and an n, not a line break.
        for (qsizetype i = 0; i < name.size(); ++i) {
            if (name.at(i) == '\\' && i + 1 < name.size()) {
                plain += name.at(i + 1) == 'n' ? '\n' : name.at(i + 1);
                ++i;
            } else {
                plain += name.at(i);
            }
        }
        name = plain;
    }
    relative = QString::fromUtf8(name);
    return true;
}

// A path that stays inside the backup folder.
bool insideFolder(const QString& relative)
{
    if (relative.isEmpty() || QDir::isAbsolutePath(relative) || relative.contains(u'\\')) {
        return false;
    }
    // Whole parts are compared, so a..b passes while a/../b and a//b are refused.
    for (const QString& part : relative.split(u'/')) {
        if (part.isEmpty() || part == QStringLiteral(".") || part == QStringLiteral("..")) {
            return false;
        }
    }
    return true;
}

} // namespace

QString BackupManifestName()
{
    return QStringLiteral("MANIFEST.sha256");
}

QString FileSha256(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // An empty file still has a digest, so an empty result means only that opening or reading
    // failed.
    if (!hash.addData(&f)) {
        return {};
    }
    return QString::fromLatin1(hash.result().toHex());
}

Result<> WriteBackupManifest(const QString& folder)
{
    const QDir root = rootOf(folder);
    QByteArray text;
    for (const QString& relative : filesBelow(folder)) {
        const QString hash = FileSha256(root.filePath(relative));
        if (hash.isEmpty()) {
            return Fail(QStringLiteral("无法读取“%1”").arg(QDir::toNativeSeparators(relative)));
        }
        text += manifestLine(hash, relative);
    }
    // QSaveFile puts the text under the final name only at commit(), so a failed write leaves no
    // half manifest there.
    QSaveFile out(root.filePath(BackupManifestName()));
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit()) {
        return Fail(QStringLiteral("无法写入校验清单:") + out.errorString());
    }
    return Ok();
}

QStringList VerifyBackupManifest(const QString& folder, QStringList* files)
{
    const QDir root = rootOf(folder);
    QFile manifest(root.filePath(BackupManifestName()));
    if (!manifest.open(QIODevice::ReadOnly)) {
        return {QStringLiteral("没有校验清单 %1:备份没有完成,或者不是本程序做的备份")
                    .arg(BackupManifestName())};
    }
    QStringList problems;
    QHash<QString, QString> listed;
    QStringList order;
    const QList<QByteArray> lines = manifest.readAll().split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // A text ending in a line break makes split() yield one last empty piece; an empty line
        // anywhere else is reported.
        if (lines.at(i).isEmpty() && i == lines.size() - 1) {
            break;
        }
        QString hash, relative;
        // The path is checked before it is ever opened. Of two lines for one path the first stands
        // and the second is reported.
        if (!parseLine(lines.at(i), hash, relative) || !insideFolder(relative) ||
            listed.contains(relative)) {
            problems << QStringLiteral("校验清单第 %1 行无法识别").arg(i + 1);
            continue;
        }
        listed.insert(relative, hash);
        order << relative;
    }
    for (const QString& relative : order) {
        const QString path = root.filePath(relative);
        if (!QFileInfo(path).isFile()) {
            problems << QStringLiteral("缺少文件“%1”").arg(QDir::toNativeSeparators(relative));
        } else if (FileSha256(path) != listed.value(relative)) {
            problems << QStringLiteral("文件“%1”的内容与校验值不符")
                            .arg(QDir::toNativeSeparators(relative));
        }
    }
    // The file of a refused line is not in listed either, so if it exists it turns up here as a
    // second problem.
    for (const QString& relative : filesBelow(folder)) {
        if (!listed.contains(relative)) {
            problems
                << QStringLiteral("文件“%1”不在校验清单里").arg(QDir::toNativeSeparators(relative));
        }
    }
    // These are the accepted lines in manifest order, including files found missing or changed.
    // Without a readable manifest, files is left untouched.
    if (files) {
        *files = order;
    }
    return problems;
}
