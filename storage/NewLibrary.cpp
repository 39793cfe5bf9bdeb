/*
 * Builds an empty library, either in a PostgreSQL database or as a new SQLite file. Both public
 * functions go through makeDatabase, which chooses the route by the form of the address; each
 * route opens a short-lived connection with withConnection and has fillDatabase create the tables,
 * the indexes and, if a name is given, the first user. Errors travel up as text, and makeDatabase
 * adds the database's shown name. CreateLibrary alone also makes the folder for the stored files.
 */
#include "storage/NewLibrary.h"

#include "storage/DatabaseAddress.h"
#include "storage/LibraryIndexes.h"
#include "storage/Schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <functional>

namespace {

constexpr int kPageSize = 16384;

// Makes the tables and the first user in an open, empty database, all or nothing.
Result<> fillDatabase(QSqlDatabase& db, const SqlDialect& dialect, const QString& adminName,
                      const QString& hash)
{
    // Holds the first failure. Each later step runs only while it is empty, so a single place at
    // the end rolls back.
    QString error;
    QSqlQuery q(db);
    // Pages that hold several items' texts of a few kilobytes each: a text fills most of a
    // page of the engine's usual 4 KB and leaves the rest of it empty. Only an empty file
    // takes it.
    if (dialect.engine() == SqlDialect::SQLite &&
        !q.exec(QStringLiteral("PRAGMA page_size = %1").arg(kPageSize))) {
        return Fail(q.lastError().text());
    }
    // The page size has to be set before this point: SQLite fixes it once the first table is
    // written. Both engines can roll back CREATE TABLE, which is what makes the whole filling all
    // or nothing.
    if (!db.transaction()) {
        return Fail(db.lastError().text());
    }
    for (const QString& statement : Schema::createStatements(dialect)) {
        if (!q.exec(statement)) {
            error = q.lastError().text();
            break;
        }
    }
    if (error.isEmpty()) {
        error = LibraryIndexes::build(db, dialect).error();
    }
    if (error.isEmpty() && !adminName.isEmpty()) {
        q.prepare(QStringLiteral("INSERT INTO %1 (%2, %3, %4, %5) VALUES (?, ?, ?, ?)")
                      .arg(dialect.quote(Schema::tblUser),
                           dialect.quote(QStringLiteral("UserName")),
                           dialect.quote(QStringLiteral("Password")),
                           dialect.quote(QStringLiteral("UserLevel")),
                           dialect.quote(QStringLiteral("UserID"))));
        q.addBindValue(adminName);
        q.addBindValue(hash);
        // The level's number serves twice, as the user's level and as the UserID.
        q.addBindValue(int(Schema::LevelSuperAdmin));
        q.addBindValue(int(Schema::LevelSuperAdmin));
        if (!q.exec()) {
            error = q.lastError().text();
        }
    }
    // A statement still active can keep SQLite from committing.
    q.finish();
    if (error.isEmpty() && !db.commit()) {
        error = db.lastError().text();
    }
    // A failed commit ends here too, so the transaction is not left open.
    if (!error.isEmpty()) {
        db.rollback();
        return Fail(error);
    }
    return Ok();
}

// Runs work on a connection of its own and removes it afterwards. The connection name is fixed, so
// work must not call this function again: the inner call would replace the connection in use. The
// inner block ends the life of db before removeDatabase, which Qt requires to be called with no
// handle left.
Result<> withConnection(const QString& driver, const std::function<Result<>(QSqlDatabase&)>& work)
{
    const QString name = QStringLiteral("kelvastra-create");
    Result<> result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
        result = work(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

Result<> createOnServer(const QString& address, const QString& adminName, const QString& hash)
{
    return withConnection(QStringLiteral("QPSQL"), [&](QSqlDatabase& db) -> Result<> {
        if (const Result<> configured = ConfigureServerConnection(db, address); !configured) {
            return configured;
        }
        if (!db.open()) {
            return Fail(db.lastError().text());
        }
        // The user table stands for the whole library. Case is ignored because the server may hold
        // the table names in lower case.
        if (db.tables().contains(Schema::tblUser, Qt::CaseInsensitive)) {
            return Fail(QStringLiteral("这个数据库里已经有积件库了,不会覆盖它"));
        }
        const Result<> filled =
            fillDatabase(db, SqlDialect(SqlDialect::PostgreSQL), adminName, hash);
        if (!filled) {
            return Fail(QStringLiteral("无法建立积件库:") + filled.error());
        }
        return Ok();
    });
}

// The database of a new library: on a server in one transaction; as a file built under a
// temporary name and moved into place when complete, so that a failure never leaves a
// half-made library where the program would find it. No first user when adminName is empty.
Result<> makeDatabase(const QString& databasePath, const QString& adminName, const QString& hash)
{
    const QString shown = ShownDatabase(databasePath);
    if (IsServerAddress(databasePath)) {
        const Result<> created = createOnServer(databasePath, adminName, hash);
        if (!created) {
            return Fail(QStringLiteral("“%1”:%2").arg(shown, created.error()));
        }
        return Ok();
    }
    const QString path = QDir::fromNativeSeparators(databasePath);
    // Checked early to spare the work; the rename at the end guards the same rule for a file that
    // appears in the meantime.
    if (QFileInfo::exists(path)) {
        return Fail(QStringLiteral("“%1”已经存在,不会覆盖它。").arg(shown));
    }
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) {
        return Fail(QStringLiteral("无法建立文件夹“%1”。")
                        .arg(QDir::toNativeSeparators(info.absolutePath())));
    }
    // Beside the final file, so that the rename stays within one folder. For "/data/a.db" and
    // process 4321 this is "/data/a.db.creating-4321".
    const QString temp =
        QStringLiteral("%1.creating-%2").arg(path).arg(QCoreApplication::applicationPid());
    // A leftover of a stopped process with the same id would be opened as it is, and creating its
    // tables again would fail.
    QFile::remove(temp);
    const Result<> made =
        withConnection(QStringLiteral("QSQLITE"), [&](QSqlDatabase& db) -> Result<> {
            db.setDatabaseName(temp);
            if (!db.open()) {
                return Fail(db.lastError().text());
            }
            return fillDatabase(db, SqlDialect(SqlDialect::SQLite), adminName, hash);
        });
    if (!made) {
        QFile::remove(temp);
        return Fail(QStringLiteral("无法建立数据库“%1”:%2").arg(shown, made.error()));
    }
    // QFile::rename does not overwrite: if path exists by now it returns false, and the file there
    // is kept.
    if (!QFile::rename(temp, path)) {
        QFile::remove(temp);
        return Fail(QStringLiteral("无法建立数据库“%1”:它已经存在或该位置不能写入。").arg(shown));
    }
    return Ok();
}

} // namespace

Result<> CreateLibrary(const QString& databasePath, const QString& adminName,
                       const QString& passwordHash)
{
    // makeDatabase takes an empty name to mean "no first user", so it must be stopped here, or the
    // library would have nobody to log in as.
    if (adminName.trimmed().isEmpty()) {
        return Fail(QStringLiteral("超级管理员的用户名不能为空。"));
    }
    if (passwordHash.isEmpty()) {
        return Fail(QStringLiteral("无法为超级管理员的密码生成散列值。"));
    }
    if (!IsServerAddress(databasePath) && QFileInfo::exists(databasePath)) {
        return Fail(QStringLiteral("“%1”已经存在,不会覆盖它。").arg(ShownDatabase(databasePath)));
    }
    Result<> made = makeDatabase(databasePath, adminName.trimmed(), passwordHash);
    if (!made || IsServerAddress(databasePath)) {
        return made; // a server library's folder is the shared folder each computer names
    }
    // The folder name is joined on without a separator, so DatabaseFolderOf has to return its path
    // with a trailing slash.
    const QString attachment =
        DatabaseFolderOf(QFileInfo(QDir::fromNativeSeparators(databasePath)).absoluteFilePath()) +
        QStringLiteral("Attachment");
    // A folder that is already there is used as it is, with whatever it holds.
    if (!QFileInfo(attachment).isDir() && !QDir().mkdir(attachment)) {
        return Fail(QStringLiteral("数据库已建好,但无法建立积件文件夹“%1”。")
                        .arg(QDir::toNativeSeparators(attachment)));
    }
    return Ok();
}

// The empty name makes fillDatabase skip the first user, so the empty hash is not used either.
Result<> CreateLibraryTables(const QString& databasePath)
{
    return makeDatabase(databasePath, QString(), QString());
}
