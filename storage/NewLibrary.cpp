#include "storage/NewLibrary.h"

#include "storage/DatabaseAddress.h"
#include "storage/LocateDatabase.h"
#include "storage/Schema.h"
#include "users/PasswordHash.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <functional>

namespace {

// Makes the tables and the first user in an open, empty database, all or nothing; empty
// text on success.
QString fillDatabase(QSqlDatabase& db, const SqlDialect& dialect, const QString& adminName,
                     const QString& hash)
{
    QString error;
    QSqlQuery q(db);
    if (!db.transaction()) {
        return db.lastError().text();
    }
    for (const QString& statement : Schema::createStatements(dialect)) {
        if (!q.exec(statement)) {
            error = q.lastError().text();
            break;
        }
    }
    if (error.isEmpty() && !adminName.isEmpty()) {
        q.prepare(QStringLiteral("INSERT INTO %1 (%2, %3, %4, %5) VALUES (?, ?, ?, ?)")
                      .arg(dialect.quote(Schema::tblUser), dialect.quote(QStringLiteral("UserName")),
                           dialect.quote(QStringLiteral("Password")), dialect.quote(QStringLiteral("UserLevel")),
                           dialect.quote(QStringLiteral("UserID"))));
        q.addBindValue(adminName);
        q.addBindValue(hash);
        q.addBindValue(int(Schema::LevelSuperAdmin));
        q.addBindValue(int(Schema::LevelSuperAdmin));
        if (!q.exec()) {
            error = q.lastError().text();
        }
    }
    q.finish();
    if (error.isEmpty() && !db.commit()) {
        error = db.lastError().text();
    }
    if (!error.isEmpty()) {
        db.rollback();
    }
    return error;
}

QString withConnection(const QString& driver, const std::function<QString(QSqlDatabase&)>& work)
{
    const QString name = QStringLiteral("kelvastra-create");
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
        error = work(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return error;
}

QString createOnServer(const QString& address, const QString& adminName, const QString& hash)
{
    return withConnection(QStringLiteral("QPSQL"), [&](QSqlDatabase& db) -> QString {
        QString error = ConfigureServerConnection(db, address);
        if (!error.isEmpty()) {
            return error;
        }
        if (!db.open()) {
            return db.lastError().text();
        }
        if (db.tables().contains(Schema::tblUser, Qt::CaseInsensitive)) {
            return QStringLiteral("这个数据库里已经有积件库了,不会覆盖它");
        }
        error = fillDatabase(db, SqlDialect(SqlDialect::PostgreSQL), adminName, hash);
        return error.isEmpty() ? QString() : QStringLiteral("无法建立积件库:") + error;
    });
}

} // namespace

QString CreateLibrary(const QString& databasePath, const QString& adminName,
                      const QString& password)
{
    const QString path = QDir::fromNativeSeparators(databasePath);
    const QString shown = ShownDatabase(databasePath);
    if (adminName.trimmed().isEmpty()) {
        return QStringLiteral("超级管理员的用户名不能为空。");
    }
    if (password.isEmpty()) {
        return QStringLiteral("超级管理员的密码不能为空。");
    }
    if (IsServerAddress(databasePath)) {
        const QString hash = HashPassword(password);
        if (hash.isEmpty()) {
            return QStringLiteral("无法为密码生成散列值(内存不足?)。");
        }
        const QString error = createOnServer(databasePath, adminName.trimmed(), hash);
        return error.isEmpty() ? QString() : QStringLiteral("“%1”:%2").arg(shown, error);
    }
    if (QFileInfo::exists(path)) {
        return QStringLiteral("“%1”已经存在,不会覆盖它。").arg(shown);
    }
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) {
        return QStringLiteral("无法建立文件夹“%1”。").arg(QDir::toNativeSeparators(info.absolutePath()));
    }
    const QString hash = HashPassword(password);
    if (hash.isEmpty()) {
        return QStringLiteral("无法为密码生成散列值(内存不足?)。");
    }

    // Built under a temporary name and moved into place when complete, so that a failure
    // never leaves a half-made library where the program would find it.
    const QString temp = QStringLiteral("%1.creating-%2").arg(path).arg(QCoreApplication::applicationPid());
    QFile::remove(temp);
    const QString error = withConnection(QStringLiteral("QSQLITE"), [&](QSqlDatabase& db) -> QString {
        db.setDatabaseName(temp);
        if (!db.open()) {
            return db.lastError().text();
        }
        return fillDatabase(db, SqlDialect(SqlDialect::SQLite), adminName.trimmed(), hash);
    });
    if (!error.isEmpty()) {
        QFile::remove(temp);
        return QStringLiteral("无法建立数据库“%1”:%2").arg(shown, error);
    }
    if (!QFile::rename(temp, path)) {
        QFile::remove(temp);
        return QStringLiteral("无法建立数据库“%1”:它已经存在或该位置不能写入。").arg(shown);
    }
    const QString attachment = DatabaseFolderOf(info.absoluteFilePath()) + QStringLiteral("Attachment");
    if (!QFileInfo(attachment).isDir() && !QDir().mkdir(attachment)) {
        return QStringLiteral("数据库已建好,但无法建立积件文件夹“%1”。")
            .arg(QDir::toNativeSeparators(attachment));
    }
    return {};
}

QString CreateLibraryTables(const QString& databasePath)
{
    const QString shown = ShownDatabase(databasePath);
    if (IsServerAddress(databasePath)) {
        const QString error = createOnServer(databasePath, QString(), QString());
        return error.isEmpty() ? QString() : QStringLiteral("“%1”:%2").arg(shown, error);
    }
    const QString path = QDir::fromNativeSeparators(databasePath);
    if (QFileInfo::exists(path)) {
        return QStringLiteral("“%1”已经存在,不会覆盖它。").arg(shown);
    }
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) {
        return QStringLiteral("无法建立文件夹“%1”。").arg(QDir::toNativeSeparators(info.absolutePath()));
    }
    const QString temp = QStringLiteral("%1.creating-%2").arg(path).arg(QCoreApplication::applicationPid());
    QFile::remove(temp);
    const QString error = withConnection(QStringLiteral("QSQLITE"), [&](QSqlDatabase& db) -> QString {
        db.setDatabaseName(temp);
        if (!db.open()) {
            return db.lastError().text();
        }
        return fillDatabase(db, SqlDialect(SqlDialect::SQLite), QString(), QString());
    });
    if (!error.isEmpty() || !QFile::rename(temp, path)) {
        QFile::remove(temp);
        return QStringLiteral("无法建立数据库“%1”:%2").arg(shown, error.isEmpty() ? QStringLiteral("该位置不能写入") : error);
    }
    return {};
}
