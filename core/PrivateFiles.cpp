/*
 * Narrows permissions to the owner, for one path or a whole tree, and tests whether one path lies
 * under another by comparing cleaned absolute paths as text.
 */
#include "core/PrivateFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr QFileDevice::Permissions kFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

} // namespace

bool MakePrivateFile(const QString& path)
{
    return QFile::setPermissions(path, kFile);
}

bool MakePrivateFolder(const QString& path)
{
    return QFile::setPermissions(path, kFolder);
}

bool MakePrivateTree(const QString& folder)
{
    bool all = MakePrivateFolder(folder);
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // setPermissions follows a link, so without this skip a target outside the tree would be
        // changed.
        if (info.isSymLink()) {
            continue;
        }
        // The call stands before "&& all" so that an earlier failure does not keep later entries
        // from being tried.
        all = (info.isDir() ? MakePrivateFolder(info.filePath())
                            : MakePrivateFile(info.filePath())) &&
              all;
    }
    return all;
}

bool IsInsideFolder(const QString& path, const QString& folder)
{
    if (folder.isEmpty()) {
        return false;
    }
    const QString p = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString f = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // The added separator keeps "/a/library" from counting as inside "/a/lib"; the root "/"
    // already ends in one.
    return p == f || p.startsWith(f.endsWith(u'/') ? f : f + u'/');
}
