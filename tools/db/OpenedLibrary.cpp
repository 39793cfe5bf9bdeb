/*
 * Opens the library a command works on, checks its folder and hands both on as the context the
 * rules take. The folder helpers return a usable folder unchanged, or an empty string after an
 * error message, so callers stop on empty. The context gets a bare pointer to the connection, so
 * the opened library must outlive it.
 */
#include "tools/db/OpenedLibrary.h"

#include "core/Paths.h"
#include "storage/DatabaseAddress.h"
#include "tools/db/Commands.h"

#include <QDir>
#include <QFileInfo>

std::optional<OpenedLibrary> OpenedLibrary::open(const QString& path, const QString& folder,
                                                 const QString& failure)
{
    if (!IsServerAddress(path) && !QFileInfo(path).isFile()) {
        // Opening would make an empty database file where there was none.
        Err() << "数据库文件“" << ShownDatabase(path) << "”不存在。" << Qt::endl;
        return std::nullopt;
    }
    OpenedLibrary library;
    library.m_db = std::make_shared<DatabaseConnection>(path);
    library.m_folder = folder;
    if (!library.m_db->isOpen()) {
        Err() << (failure.isEmpty() ? QStringLiteral("无法打开数据库") : failure) << ' '
              << ShownDatabase(path) << ":" << library.m_db->openError() << Qt::endl;
        return std::nullopt;
    }
    return library;
}

LibraryContext OpenedLibrary::context(const QString& user, const QString& level) const
{
    // An empty folder has to stay empty: QDir of an empty string means the current directory, and
    // its absolute path would pass for a real library folder.
    return {m_db.get(),
            m_folder.isEmpty() ? QString() : WithTrailingSeparator(QDir(m_folder).absolutePath()),
            user, level};
}

QString RequiredLibraryFolder(const QString& folder, const QString& optionName)
{
    if (folder.isEmpty()) {
        Err() << "服务器数据库的积件文件夹要用 " << optionName << " 指定。" << Qt::endl;
    }
    return folder;
}

QString ExistingLibraryFolder(const QString& folder)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        Err() << "积件文件夹不存在:"
              << (folder.isEmpty() ? QStringLiteral("(服务器数据库请用 --attachments 指定)")
                                   : folder)
              << Qt::endl;
        return {};
    }
    return folder;
}
