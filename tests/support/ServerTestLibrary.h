#pragma once

// What the server's suites and benchmarks put in front of a KelvastraServer of their own: a
// sender who is always a logged-in teacher (for the routes that show items, not the sessions
// they are tested without), and items of the library whose files are real files of the tests.
// Header-only: kelvastra_testsupport links no part of the server.

#include "server/RequestAuth.h"
#include "storage/DatabaseConnection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

class TeacherAuth final : public RequestAuth
{
public:
    std::optional<ServerUser> user(const QHttpServerRequest&) const override
    {
        return ServerUser{QStringLiteral("王老师"), 2, QStringLiteral("s"), QStringLiteral("t")};
    }
    bool mayChange(const QHttpServerRequest&) const override { return true; }
};

// Records the file at source as an item of the library stored as id (a stored name) in the
// library folder attachments. False when either fails.
inline bool AddStoredItem(DatabaseConnection& db, const QString& attachments, const QString& source,
                          const QString& id)
{
    QDir().mkpath(attachments);
    return QFile::copy(source, QDir(attachments).filePath(id)) &&
           db.Execute(QStringLiteral("INSERT INTO tblAttachment (FileName, SaveFileName, "
                                     "FolderName, tblFileKind, title, CurrentUser) "
                                     "VALUES (?, ?, ?, ?, ?, ?)"),
                      {QFileInfo(source).fileName(), id, QStringLiteral("/home/王老师"), 1,
                       QStringLiteral("导入文本"), QStringLiteral("王老师")});
}
