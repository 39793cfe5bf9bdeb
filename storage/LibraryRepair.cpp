#include "storage/LibraryRepair.h"

#include "core/UnfinishedCopy.h"
#include "storage/NetworkFileSystem.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// A name in lost+found that is free: the file's own, else with a number before it.
QString freeName(const QDir& lostAndFound, const QString& name)
{
    QString candidate = name;
    for (int n = 2; QFileInfo::exists(lostAndFound.filePath(candidate)) ||
                    QFileInfo(lostAndFound.filePath(candidate)).isSymLink();
         ++n) {
        candidate = QStringLiteral("%1-%2").arg(n).arg(name);
    }
    return candidate;
}

} // namespace

QStringList LibraryRepairReport::lines() const
{
    QStringList out;
    for (const QString& name : moved) {
        out << QStringLiteral("已移入 %1:“%2”").arg(LostAndFoundFolderName(), name);
    }
    for (const QString& name : removed) {
        out << QStringLiteral("已删除临时文件:“%1”").arg(name);
    }
    for (const QString& name : tooRecent) {
        out << QStringLiteral("刚写入不久,可能正在导入,未处理:“%1”").arg(name);
    }
    out << failures;
    return out;
}

LibraryRepairReport RepairLibrary(const QString& libraryFolder, const LibraryCheckReport& found,
                                  int quietSeconds)
{
    LibraryRepairReport out;
    const QDir folder(libraryFolder);
    const QDateTime quietSince = QDateTime::currentDateTimeUtc().addSecs(-quietSeconds);
    auto settled = [&](const QString& name) {
        const QFileInfo info(folder.filePath(name));
        // A temporary file whose writer has ended may go at once, but only where the writer's
        // process id is one of this computer's.
        if (IsUnfinishedCopyName(info.fileName()) || found.databaseLeftovers.contains(name)) {
            if (!IsOnNetworkFileSystem(info.absoluteFilePath()) &&
                WriterOfNameHasEnded(info.fileName())) {
                return true;
            }
        }
        if (info.lastModified().toUTC() > quietSince) {
            out.tooRecent << name;
            return false;
        }
        return true;
    };

    // A rename inside one file system: the bytes never move, nothing can be lost.
    auto putAside = [&](const QString& name) {
        const QString lostName = LostAndFoundFolderName();
        if (!folder.mkpath(lostName)) {
            out.failures << QStringLiteral("无法建立文件夹“%1”")
                                .arg(QDir::toNativeSeparators(folder.filePath(lostName)));
            return false;
        }
        const QDir lost(folder.filePath(lostName));
        const QString target = freeName(lost, name);
        if (QFile::rename(folder.filePath(name), lost.filePath(target))) {
            out.moved << target;
        } else {
            out.failures << QStringLiteral("无法把“%1”移入 %2").arg(name, lostName);
        }
        return true;
    };
    for (const QString& name : found.unnamedFiles) {
        if (settled(name) && !putAside(name)) {
            break;
        }
    }
    // Before the temporary names go: they say whose copies these are.
    for (const UnrecordedCopy& copy : found.unrecordedCopies) {
        const QFileInfo temporary(folder.filePath(copy.temporary));
        if (!IsOnNetworkFileSystem(temporary.absoluteFilePath()) &&
            WriterOfNameHasEnded(copy.temporary)) {
            if (QFile::remove(folder.filePath(copy.name))) {
                out.removed << copy.name;
            } else {
                out.failures << QStringLiteral("无法删除没有记录的存储文件“%1”").arg(copy.name);
            }
            continue;
        }
        // Its writer may still be recording it; once it has long been quiet, it is kept like
        // any other file that no row names.
        if (settled(copy.name)) {
            putAside(copy.name);
        }
    }
    for (const QString& name : found.unfinishedCopies) {
        if (!settled(name)) {
            continue;
        }
        if (QFile::remove(folder.filePath(name))) {
            out.removed << name;
        } else {
            out.failures << QStringLiteral("无法删除临时文件“%1”").arg(name);
        }
    }
    for (const QString& path : found.databaseLeftovers) {
        if (!settled(path)) {
            continue;
        }
        if (QFile::remove(path)) {
            out.removed << QDir::toNativeSeparators(path);
        } else {
            out.failures << QStringLiteral("无法删除“%1”").arg(QDir::toNativeSeparators(path));
        }
    }
    return out;
}
