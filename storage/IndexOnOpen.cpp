/*
 * Builds the indexes and folder tables for an opened library that lacks them, or tells the super
 * administrator how to have them built. The main thread counts the items and checks its rights,
 * then hands the build to a pool thread and keeps a wait box up until it ends. The worker gets the
 * connection's name instead of the connection, because a Qt database connection may only be used
 * in the thread that made it. Its result comes back through a shared string, written before the
 * promise finishes and read only afterwards.
 */
#include "storage/IndexOnOpen.h"

#include "core/Messages.h"
#include "storage/DatabaseAddress.h"
#include "storage/DatabaseConnection.h"
#include "storage/LibraryIndexes.h"
#include "storage/Schema.h"
#include "storage/Settings.h"
#include "storage/SharedState.h"

#include <QFileInfo>
#include <QPromise>
#include <QSqlError>
#include <QSqlQuery>
#include <QThreadPool>
#include <QUuid>
#include <memory>

namespace {

// Whether this connection may add tables and triggers to the library: the file can be
// written, or the server's role owns the items' table (the program's own role does not).
bool mayChangeTables(DatabaseConnection& db)
{
    // SQLite puts its journal or WAL file beside the database, so a writable file in a read-only
    // folder is not enough.
    if (db.dialect().engine() == SqlDialect::SQLite) {
        const QFileInfo file(db.databasePath());
        return file.isWritable() && QFileInfo(file.absolutePath()).isWritable();
    }
    QSqlQuery q(db.conn());
    q.prepare(QStringLiteral("SELECT pg_has_role(tableowner, 'USAGE') AND "
                             "has_schema_privilege(current_schema(), 'CREATE') FROM pg_tables "
                             "WHERE schemaname = current_schema() AND tablename = ?"));
    // PostgreSQL folds unquoted names to lower case, and pg_tables holds the folded form. When no
    // row matches, next() fails and the answer is no.
    q.addBindValue(Schema::tblAttachment.toLower());
    return q.exec() && q.next() && q.value(0).toBool();
}

// Returns -1 when the count fails, which an empty library's 0 cannot be mistaken for.
qint64 itemCount(DatabaseConnection& db)
{
    QSqlQuery q(db.conn());
    return q.exec(QStringLiteral("SELECT count(*) FROM ") +
                  db.dialect().quote(Schema::tblAttachment)) &&
                   q.next()
               ? q.value(0).toLongLong()
               : -1;
}

// Builds everything on a connection of its own, all in one transaction; empty text on
// success.
QString buildOnItsOwnConnection(const QString& mainConnection, const SqlDialect& dialect)
{
    const QString name = QStringLiteral("kelvastra-index-") + QUuid::createUuid().toString();
    QString error;
    {
        // The inner block destroys the query and the connection object before removeDatabase,
        // which would otherwise find the connection still in use.
        QSqlDatabase db = QSqlDatabase::cloneDatabase(mainConnection, name);
        if (!db.open() || !db.transaction()) {
            error = db.lastError().text();
        }
        QSqlQuery q(db);
        // The first error is kept: once it is set, the remaining statements, the index build and
        // the commit are skipped, and the rollback below undoes the rest.
        for (const QString& statement : Schema::indexStatements(dialect)) {
            if (error.isEmpty() && !q.exec(statement)) {
                error = q.lastError().text();
            }
        }
        q.finish();
        if (error.isEmpty() && LibraryIndexes::build(db, dialect, error) && !db.commit()) {
            error = db.lastError().text();
        }
        if (!error.isEmpty()) {
            // ANALYZE runs after the commit, so its failure costs only fresh planner statistics
            // and is not reported.
            db.rollback();
        } else if (q.exec(QStringLiteral("ANALYZE"))) {
            q.finish();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return error;
}

} // namespace

void BuildMissingIndexesOnOpen(bool superAdmin, int upToItems)
{
    DatabaseConnection& db = CurrentDb();
    if (!db.isOpen() || LibraryIndexes::isPresent(db)) {
        return;
    }
    const QString shown = ShownDatabase(db.databasePath());
    const qint64 items = itemCount(db);
    // With the default limit, 50000 items are indexed here and 50001 lead to the advice below, as
    // does a library this connection may not change.
    if (items >= 0 && items <= upToItems && mayChangeTables(db)) {
        auto error = std::make_shared<QString>();
        auto promise = std::make_shared<QPromise<void>>();
        QFuture<void> done = promise->future();
        promise->start();
        QThreadPool::globalInstance()->start(
            [error, promise, connection = db.conn().connectionName(), dialect = db.dialect()] {
                *error = buildOnItsOwnConnection(connection, dialect);
                promise->finish();
            });
        WaitFor(QStringLiteral("正在为积件库建立查找和浏览用的索引,请稍候……"), done);
        done.waitForFinished(); // nothing half-made stays: the work commits all or nothing
        // Only the super administrator hears of a failure, and the return below keeps the advice
        // from following it.
        if (!error->isEmpty() && superAdmin) {
            ShowMessage(QStringLiteral("无法为积件库“%1”建立索引,查找和浏览会慢一些:\n%2")
                            .arg(shown, *error),
                        Msg::Exclamation);
        }
        return;
    }
    // Told once per library and computer; others than the super administrator cannot act on it.
    if (!superAdmin || ReadSetting(SettingKey::IndexAdviceShown) == db.databasePath()) {
        return;
    }
    WriteSetting(SettingKey::IndexAdviceShown, db.databasePath());
    ShowMessage(QStringLiteral("积件库“%1”还没有文件名索引和文件夹列表,查找和浏览要读遍全部 %2 "
                               "条记录,会慢一些。\n在这台计算机上以积件库拥有者的身份运行一次"
                               "“kelvastra-db reindex %1”即可建立它们。")
                    .arg(shown)
                    .arg(items),
                Msg::Information);
}
