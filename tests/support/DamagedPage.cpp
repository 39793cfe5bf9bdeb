/*
 * Spoils part of one page of an SQLite file: SQLite itself is asked where the page lies, then the
 * connection is closed and the bytes are overwritten directly. AddManyItemRows grows the items
 * table first where it is too small to have a second leaf page.
 */
#include "support/DamagedPage.h"

#include "storage/DatabaseConnection.h"
#include "storage/SharedState.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>

QString DamageSqlitePage(const QString& file, const QString& object, int offset, int length)
{
    const QString connection = QStringLiteral("damage-page");
    qint64 at = -1;
    QString error;
    {
        // The database and query objects must be gone before removeDatabase, hence the inner
        // block.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(file);
        QSqlQuery q(db);
        int pageSize = 0;
        // Moves pages still in the write-ahead log into the file; otherwise the log's copy could
        // hide the damage.
        if (!db.open() || !q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"))) {
            error = QStringLiteral("cannot open %1").arg(file);
        } else {
            q.finish();
            if (q.exec(QStringLiteral("PRAGMA page_size")) && q.next()) {
                pageSize = q.value(0).toInt();
            }
            q.finish();
            q.prepare(QStringLiteral("SELECT pageno FROM dbstat WHERE name = ? AND pagetype = "
                                     "'leaf' LIMIT 1 OFFSET 1"));
            q.addBindValue(object);
            if (pageSize > 0 && q.exec() && q.next()) {
                // Pages count from 1: page 5 of 4096 bytes with offset 100 is at 16484.
                at = (q.value(0).toLongLong() - 1) * pageSize + offset;
            } else {
                error = QStringLiteral("no second leaf page of %1").arg(object);
            }
            q.finish();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    if (!error.isEmpty()) {
        return error;
    }
    QFile f(file);
    // ReadWrite keeps the contents, which WriteOnly would truncate.
    if (!f.open(QIODevice::ReadWrite) || !f.seek(at) ||
        f.write(QByteArray(length, '\x5a')) != length) {
        return QStringLiteral("cannot write into %1").arg(file);
    }
    return {};
}

bool AddManyItemRows(int count)
{
    // The recursion starts from row 1, so a count below 1 still adds one row.
    return CurrentDb().Execute(
        QStringLiteral("WITH RECURSIVE g(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM g WHERE n < "
                       "%1) INSERT INTO tblAttachment (FileName, SaveFileName, FolderName, "
                       "tblFileKind, title, CurrentUser) SELECT 'f' || n || '.txt', 's' || n || "
                       "'.txt', '/x', 2, '导入文本', 'admin' FROM g")
            .arg(count));
}
