#include "app/IndexOnOpen.h"

#include "core/Messages.h"
#include "storage/ContentTable.h"
#include "storage/DatabaseAddress.h"
#include "storage/DatabaseConnection.h"
#include "storage/DatabaseErrorHandler.h"
#include "storage/FolderLists.h"
#include "storage/IndexBuild.h"
#include "storage/LibraryContext.h"
#include "storage/Schema.h"
#include "storage/SearchIndex.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>

namespace {

// Whether this connection may add tables and triggers to the library: the file can be
// written, or the server's role owns the items' table (the program's own role does not).
bool mayChangeTables(DatabaseConnection& db)
{
    if (db.dialect().engine() == SqlDialect::SQLite) {
        const QFileInfo file(db.databasePath());
        return file.isWritable() && QFileInfo(file.absolutePath()).isWritable();
    }
    QSqlQuery q(db.conn());
    q.prepare(QStringLiteral("SELECT pg_has_role(tableowner, 'USAGE') AND "
                             "has_schema_privilege(current_schema(), 'CREATE') FROM pg_tables "
                             "WHERE schemaname = current_schema() AND tablename = ?"));
    q.addBindValue(Schema::tblAttachment.toLower());
    return q.exec() && q.next() && q.value(0).toBool();
}

qint64 itemCount(DatabaseConnection& db)
{
    QSqlQuery q(db.conn());
    return q.exec(QStringLiteral("SELECT count(*) FROM ") +
                  db.dialect().quote(Schema::tblAttachment)) &&
                   q.next()
               ? q.value(0).toLongLong()
               : -1;
}

// What the library lacks, or has in an older form.
IndexBuild::Parts missingParts(DatabaseConnection& db)
{
    IndexBuild::Parts missing;
    const QStringList names = Schema::indexNames();
    missing.ownerIndex = !SearchIndex::indexExists(db, names.first());
    for (qsizetype i = 1; i < names.size(); ++i) {
        missing.tableIndexes = missing.tableIndexes || !SearchIndex::indexExists(db, names.at(i));
    }
    for (const QString& earlier : Schema::earlierIndexNames()) {
        missing.tableIndexes = missing.tableIndexes || SearchIndex::indexExists(db, earlier);
    }
    missing.searchIndex = !SearchIndex::isPresent(db);
    missing.folderLists = !FolderLists::isPresent(db);
    return missing;
}

bool anyOf(const IndexBuild::Parts& parts)
{
    return parts.ownerIndex || parts.tableIndexes || parts.searchIndex || parts.folderLists;
}

// Runs a build of a few seconds without a word: the windows repaint meanwhile, and clicks
// and keys wait until it has ended.
void runSilently(IndexBuild& build)
{
    QFuture<void> done = build.start();
    QEventLoop loop;
    QFutureWatcher<void> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(done);
    if (!done.isFinished()) {
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    done.waitForFinished();
}

// Runs the build behind a progress box and stops it when the user stops.
void runWithProgress(IndexBuild& build, const QString& text)
{
    QFuture<void> done = build.start();
    if (ShowProgress(text, done) || done.isFinished()) {
        return;
    }
    // Told again and again until the work ends: a stop that falls between two statements
    // reaches the next one.
    QTimer again;
    again.setInterval(20);
    QObject::connect(&again, &QTimer::timeout, [&build] { build.stop(); });
    build.stop();
    again.start();
    WaitFor(QStringLiteral("正在停止建立索引,积件库将保持原样……"), done);
    while (!done.isFinished()) {
        build.stop();
        QThread::msleep(20);
    }
}

// The table of the items' texts and its index, which a library made before them lacks: an
// empty table at once, whose texts are then read in the background. Left out where this
// connection may not add tables; find by content then finds nothing until the owner opens it.
// A table that lost its index keeps its texts: the search reads them all until
// `kelvastra-db reindex` builds the index again, which takes minutes at a large library.
void addContentTable(DatabaseConnection& db, bool mayChange)
{
    QSqlDatabase conn = db.conn();
    if (!mayChange || ContentTable::tableExists(conn, db.dialect())) {
        return;
    }
    if (!conn.transaction()) {
        return;
    }
    if (ContentTable::build(conn, db.dialect()) && conn.commit()) {
        return;
    }
    conn.rollback();
}

} // namespace

QString UpkeepIndexesOnOpen(const LibraryContext& library)
{
    DatabaseConnection& db = library.database();
    if (!db.isOpen()) {
        return {};
    }
    const bool mayChange = mayChangeTables(db);
    addContentTable(db, mayChange);
    IndexBuild::Parts missing = missingParts(db);
    if (!anyOf(missing)) {
        return {};
    }
    if (missing.ownerIndex && mayChange) {
        IndexBuild owner(db, {true, false, false, false});
        runSilently(owner);
        missing.ownerIndex = !owner.succeeded();
        if (!anyOf(missing)) {
            return {};
        }
    }
    const QString slower = QStringLiteral("积件库还没有建好索引,查找会慢一些,"
                                          "直到超级管理员打开积件库为止。");
    if (library.userLevel.toInt() != Schema::LevelSuperAdmin) {
        return slower;
    }
    if (!mayChange) {
        return QStringLiteral("积件库还没有建好索引,查找会慢一些;以积件库拥有者的身份连接积件库"
                              "时,程序会提出建立索引。");
    }
    const QString shown = ShownDatabase(db.databasePath());
    const QString question =
        QStringLiteral("积件库“%1”(%2 条记录)还没有建好查找、浏览和导入所用的索引,"
                       "这些操作会慢一些。\n建立索引时可以随时停止,停止不会留下建了一半的索引。"
                       "\n\n现在为积件库建立索引?")
            .arg(shown)
            .arg(itemCount(db));
    if (ShowMessage(question, Msg::YesNo + Msg::Question) != Msg::Yes) {
        return QStringLiteral("积件库还没有建好索引,查找会慢一些;下次打开积件库时会再次询问。");
    }
    IndexBuild build(db, missing);
    runWithProgress(build, QStringLiteral("正在为积件库“%1”建立索引……").arg(shown));
    if (build.succeeded()) {
        return QStringLiteral("积件库的索引已建好。");
    }
    if (build.wasStopped()) {
        ShowMessage(QStringLiteral("已停止建立索引,积件库里没有留下建了一半的索引。\n"
                                   "下次打开积件库时会再次询问。"),
                    Msg::Information);
    } else {
        DatabaseFailure failure;
        failure.databasePath = db.databasePath();
        failure.what = QStringLiteral("无法为积件库建立索引,查找和导入仍可使用,只是慢一些。");
        failure.engineText = build.error();
        failure.icon = Msg::Exclamation;
        TellDatabaseFailure(failure);
    }
    return QStringLiteral("积件库还没有建好索引,查找会慢一些;下次打开积件库时会再次询问。");
}
