#include "storage/FolderLists.h"

#include "storage/DatabaseConnection.h"
#include "storage/Schema.h"
#include "storage/SqlDialect.h"

#include <QSqlError>
#include <QSqlQuery>

namespace FolderLists {

namespace {

const QString kKindFolders = QStringLiteral("tblAttachment_kindfolders");
const QString kTitleFolders = QStringLiteral("tblAttachment_titlefolders");
const QString kTriggerInsert = QStringLiteral("tblAttachment_folders_insert");
const QString kTriggerUpdate = QStringLiteral("tblAttachment_folders_update");
const QString kTriggerDelete = QStringLiteral("tblAttachment_folders_delete");
// The server's names, in the lower case that unquoted names fold to.
const QString kServerTrigger = QStringLiteral("tblattachment_folder_lists");
const QString kServerClearTrigger = QStringLiteral("tblattachment_folder_lists_clear");
const QString kServerFunction = QStringLiteral("kelvastra_folder_lists");
const QString kServerClearFunction = QStringLiteral("kelvastra_folder_lists_clear");

// A folder list: its table and the item column it is keyed by.
struct List
{
    QString table;
    QString key;
};

const List kLists[] = {
    {kKindFolders, QStringLiteral("tblFileKind")},
    {kTitleFolders, QStringLiteral("title")},
};

bool runAll(QSqlQuery& q, const QStringList& statements, QString& error)
{
    for (const QString& sql : statements) {
        if (!q.exec(sql)) {
            error = q.lastError().text();
            return false;
        }
    }
    return true;
}

// The statements one by one, each counted as a step of the progress.
bool runCounted(QSqlQuery& q, const QStringList& statements, QString& error,
                const std::function<void(int, int)>& progress)
{
    for (int i = 0; i < statements.size(); ++i) {
        if (!runAll(q, {statements.at(i)}, error)) {
            return false;
        }
        if (progress) {
            progress(i + 1, int(statements.size()));
        }
    }
    return true;
}

// --- SQLite -------------------------------------------------------------------------------

// The type that gives a column of the list the affinity of the item column declared so, so
// that a value is stored, and compared with what browse binds, as in the items' table.
QString affinityOf(const QString& declared)
{
    const QString t = declared.toUpper();
    if (t.contains(QStringLiteral("INT"))) {
        return QStringLiteral("INTEGER");
    }
    if (t.contains(QStringLiteral("CHAR")) || t.contains(QStringLiteral("CLOB")) ||
        t.contains(QStringLiteral("TEXT"))) {
        return QStringLiteral("TEXT");
    }
    if (t.isEmpty() || t.contains(QStringLiteral("BLOB"))) {
        return QStringLiteral("BLOB");
    }
    if (t.contains(QStringLiteral("REAL")) || t.contains(QStringLiteral("FLOA")) ||
        t.contains(QStringLiteral("DOUB"))) {
        return QStringLiteral("REAL");
    }
    return QStringLiteral("NUMERIC");
}

// The declared type of an item column ("" when the table has no such column).
QString declaredType(QSqlQuery& q, const QString& column)
{
    q.prepare(
        QStringLiteral("SELECT type FROM pragma_table_info(?) WHERE name = ? COLLATE NOCASE"));
    q.addBindValue(Schema::tblAttachment);
    q.addBindValue(column);
    return q.exec() && q.next() ? q.value(0).toString() : QString();
}

// The comparison of the items' folder column: a library made by the program ignores letter
// case, one made by hand may not. Told by how a union through the column merges two texts,
// which needs no row and writes nothing.
QString folderCollation(QSqlQuery& q, QString& error)
{
    const auto merges = [&](const char* a, const char* b) {
        const QString sql = QStringLiteral("SELECT count(*) FROM (SELECT FolderName FROM "
                                           "tblAttachment WHERE 0 UNION SELECT '%1' UNION "
                                           "SELECT '%2')")
                                .arg(QLatin1String(a), QLatin1String(b));
        if (!q.exec(sql) || !q.next()) {
            error = q.lastError().text();
            return false;
        }
        return q.value(0).toInt() == 1;
    };
    if (merges("a", "A")) {
        return QStringLiteral("NOCASE");
    }
    if (error.isEmpty() && merges("a", "a ")) {
        return QStringLiteral("RTRIM");
    }
    return QStringLiteral("BINARY");
}

QStringList sqliteDropStatements()
{
    QStringList statements;
    for (const QString& trigger : {kTriggerInsert, kTriggerUpdate, kTriggerDelete}) {
        statements << QStringLiteral("DROP TRIGGER IF EXISTS ") + trigger;
    }
    for (const List& list : kLists) {
        statements << QStringLiteral("DROP TABLE IF EXISTS ") + list.table;
    }
    return statements;
}

// One more item of the row's key and folder.
QString sqliteAdd(const List& list)
{
    return QStringLiteral("INSERT INTO %1 (%2, FolderName, items) SELECT NEW.%2, NEW.FolderName, "
                          "1 WHERE NEW.%2 IS NOT NULL AND NEW.FolderName IS NOT NULL ON CONFLICT "
                          "(%2 COLLATE BINARY, FolderName COLLATE BINARY) DO UPDATE SET items = "
                          "items + 1;")
        .arg(list.table, list.key);
}

// One item fewer; the folder goes from the list with its last item.
QString sqliteRemove(const List& list)
{
    const QString row = QStringLiteral("%1 = OLD.%1 COLLATE BINARY AND FolderName = "
                                       "OLD.FolderName COLLATE BINARY")
                            .arg(list.key);
    return QStringLiteral("UPDATE %1 SET items = items - 1 WHERE %2; DELETE FROM %1 WHERE %2 AND "
                          "items <= 0;")
        .arg(list.table, row);
}

bool buildSqlite(const QSqlDatabase& db, QString& error,
                 const std::function<void(int, int)>& progress)
{
    QSqlQuery q(db);
    if (!runAll(q, sqliteDropStatements(), error)) {
        return false;
    }
    const QString collation = folderCollation(q, error);
    if (!error.isEmpty()) {
        return false;
    }
    const QString folderType = affinityOf(declaredType(q, QStringLiteral("FolderName")));
    QStringList statements;
    QString adds;
    QString removes;
    for (const List& list : kLists) {
        const QString keyType = affinityOf(declaredType(q, list.key));
        // The key's own comparison in browse's condition is said there (a title ignoring
        // letter case), so the list keeps every spelling apart and counts each on its own.
        statements
            << QStringLiteral("CREATE TABLE %1 (%2 %3, FolderName %4 COLLATE %5, items INTEGER "
                              "NOT NULL)")
                   .arg(list.table, list.key, keyType, folderType, collation)
            << QStringLiteral("CREATE UNIQUE INDEX %1_key ON %1 (%2 COLLATE BINARY, FolderName "
                              "COLLATE BINARY)")
                   .arg(list.table, list.key)
            // Browse's condition, then the folders in the order and grouping it lists them.
            << QStringLiteral("CREATE INDEX %1_list ON %1 (%2%3, FolderName)")
                   .arg(list.table, list.key,
                        list.key == QStringLiteral("title") ? QStringLiteral(" COLLATE NOCASE")
                                                            : QString())
            << QStringLiteral("INSERT INTO %1 (%2, FolderName, items) SELECT %2, FolderName, "
                              "count(*) FROM tblAttachment WHERE %2 IS NOT NULL AND FolderName IS "
                              "NOT NULL GROUP BY %2 COLLATE BINARY, FolderName COLLATE BINARY")
                   .arg(list.table, list.key);
        adds += sqliteAdd(list);
        removes += sqliteRemove(list);
    }
    statements << QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON tblAttachment BEGIN %2 END")
                      .arg(kTriggerInsert, adds)
               << QStringLiteral(
                      "CREATE TRIGGER %1 AFTER UPDATE OF tblFileKind, title, FolderName ON "
                      "tblAttachment BEGIN %2 %3 END")
                      .arg(kTriggerUpdate, removes, adds)
               << QStringLiteral("CREATE TRIGGER %1 AFTER DELETE ON tblAttachment BEGIN %2 END")
                      .arg(kTriggerDelete, removes);
    return runCounted(q, statements, error, progress);
}

// --- PostgreSQL ---------------------------------------------------------------------------

QString serverName(const QString& name)
{
    return SqlDialect(SqlDialect::PostgreSQL).quote(name);
}

QStringList serverDropStatements()
{
    const QString item = serverName(Schema::tblAttachment);
    QStringList statements = {
        QStringLiteral("DROP TRIGGER IF EXISTS %1 ON %2").arg(kServerTrigger, item),
        QStringLiteral("DROP TRIGGER IF EXISTS %1 ON %2").arg(kServerClearTrigger, item),
    };
    for (const List& list : kLists) {
        statements << QStringLiteral("DROP TABLE IF EXISTS ") + serverName(list.table);
    }
    statements << QStringLiteral("DROP FUNCTION IF EXISTS %1()").arg(kServerFunction)
               << QStringLiteral("DROP FUNCTION IF EXISTS %1()").arg(kServerClearFunction);
    return statements;
}

// The body of the trigger function for one list: OLD's folder loses an item, NEW's gains one
// (an upsert, so that two computers adding the first item of a folder at once both count).
QString serverChange(const List& list)
{
    const QString t = serverName(list.table);
    const QString key = serverName(list.key);
    return QStringLiteral(
               "IF TG_OP <> 'INSERT' AND OLD.%2 IS NOT NULL AND OLD.foldername IS NOT NULL THEN "
               "UPDATE %1 SET items = items - 1 WHERE %2 = OLD.%2 AND foldername = "
               "OLD.foldername; DELETE FROM %1 WHERE %2 = OLD.%2 AND foldername = "
               "OLD.foldername AND items <= 0; END IF; "
               "IF TG_OP <> 'DELETE' AND NEW.%2 IS NOT NULL AND NEW.foldername IS NOT NULL THEN "
               "INSERT INTO %1 AS l (%2, foldername, items) VALUES (NEW.%2, NEW.foldername, 1) "
               "ON CONFLICT (%2, foldername) DO UPDATE SET items = l.items + 1; END IF; ")
        .arg(t, key);
}

bool buildServer(const QSqlDatabase& db, QString& error,
                 const std::function<void(int, int)>& progress)
{
    QSqlQuery q(db);
    if (!runAll(q, serverDropStatements(), error)) {
        return false;
    }
    if (!q.exec(QStringLiteral("SELECT current_schema()")) || !q.next()) {
        error = q.lastError().text();
        return false;
    }
    const QString schema = serverName(q.value(0).toString());
    const QString item = serverName(Schema::tblAttachment);
    QStringList statements;
    QString body;
    QString clear;
    for (const List& list : kLists) {
        const QString t = serverName(list.table);
        const QString key = serverName(list.key);
        // Made from the items' own columns, so that their types and comparisons are the same.
        statements << QStringLiteral(
                          "CREATE TABLE %1 AS SELECT %2, foldername, count(*) AS items FROM "
                          "%3 WHERE %2 IS NOT NULL AND foldername IS NOT NULL GROUP BY %2, "
                          "foldername")
                          .arg(t, key, item)
                   << QStringLiteral("ALTER TABLE %1 ALTER items SET NOT NULL").arg(t)
                   << QStringLiteral("CREATE UNIQUE INDEX %1 ON %2 (%3, foldername)")
                          .arg(serverName(list.table + QStringLiteral("_key")), t, key);
        if (list.key == QStringLiteral("title")) {
            statements << QStringLiteral("CREATE INDEX %1 ON %2 (lower(%3), foldername)")
                              .arg(serverName(list.table + QStringLiteral("_list")), t, key);
        }
        body += serverChange(list);
        clear += QStringLiteral("TRUNCATE %1; ").arg(t);
    }
    // The functions run with the rights of the library's owner, who made them: the program's
    // role reads the lists but cannot write them other than through its items.
    const QString header = QStringLiteral("CREATE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql "
                                          "SECURITY DEFINER SET search_path = %2, pg_temp AS $$ "
                                          "BEGIN %3 RETURN NULL; END $$");
    statements << header.arg(kServerFunction, schema, body)
               << header.arg(kServerClearFunction, schema, clear)
               << QStringLiteral("CREATE TRIGGER %1 AFTER INSERT OR DELETE OR UPDATE OF "
                                 "tblfilekind, title, foldername ON %2 FOR EACH ROW EXECUTE "
                                 "FUNCTION %3()")
                      .arg(kServerTrigger, item, kServerFunction)
               << QStringLiteral("CREATE TRIGGER %1 AFTER TRUNCATE ON %2 FOR EACH STATEMENT "
                                 "EXECUTE FUNCTION %3()")
                      .arg(kServerClearTrigger, item, kServerClearFunction);
    // Whoever may read the items may read their folders.
    if (!q.exec(QStringLiteral("SELECT DISTINCT grantee FROM information_schema.role_table_grants "
                               "WHERE table_schema = current_schema() AND table_name = "
                               "'tblattachment' AND privilege_type = 'SELECT'"))) {
        error = q.lastError().text();
        return false;
    }
    while (q.next()) {
        const QString grantee = q.value(0).toString();
        const QString role = grantee == QStringLiteral("PUBLIC") ? grantee : serverName(grantee);
        for (const List& list : kLists) {
            statements
                << QStringLiteral("GRANT SELECT ON %1 TO %2").arg(serverName(list.table), role);
        }
    }
    return runCounted(q, statements, error, progress);
}

} // namespace

QString table(bool byKind)
{
    return byKind ? kKindFolders : kTitleFolders;
}

Result<> build(const QSqlDatabase& db, const SqlDialect& dialect,
               const std::function<void(int, int)>& progress)
{
    QString error;
    const bool built = dialect.engine() == SqlDialect::PostgreSQL
                           ? buildServer(db, error, progress)
                           : buildSqlite(db, error, progress);
    if (!built) {
        return Fail(error);
    }
    return Ok();
}

Result<> drop(const QSqlDatabase& db, const SqlDialect& dialect)
{
    QSqlQuery q(db);
    QString error;
    if (!runAll(q,
                dialect.engine() == SqlDialect::PostgreSQL ? serverDropStatements()
                                                           : sqliteDropStatements(),
                error)) {
        return Fail(error);
    }
    return Ok();
}

bool isPresent(DatabaseConnection& db)
{
    QSqlQuery q(db.conn());
    if (db.dialect().engine() == SqlDialect::PostgreSQL) {
        // A disabled trigger would leave the counts behind the items.
        q.prepare(QStringLiteral(
            "SELECT count(*) FROM pg_trigger WHERE tgrelid = to_regclass(?) AND tgname = ? AND "
            "tgenabled <> 'D' AND has_table_privilege(to_regclass(?), 'SELECT') AND "
            "has_table_privilege(to_regclass(?), 'SELECT')"));
        q.addBindValue(Schema::tblAttachment.toLower());
        q.addBindValue(kServerTrigger);
        q.addBindValue(kKindFolders.toLower());
        q.addBindValue(kTitleFolders.toLower());
        return q.exec() && q.next() && q.value(0).toInt() == 1;
    }
    const QStringList parts = {kKindFolders, kTitleFolders, kTriggerInsert, kTriggerUpdate,
                               kTriggerDelete};
    return q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name IN ('%1')")
                      .arg(parts.join(QStringLiteral("', '")))) &&
           q.next() && q.value(0).toInt() == parts.size();
}

} // namespace FolderLists
