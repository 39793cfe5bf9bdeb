#include "storage/NewLibrary.h"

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

namespace {

// Fills a fresh SQLite file with the tables and the first user; empty text on success.
QString fillNewDatabase(const QString& file, const QString& adminName, const QString& hash)
{
    const QString connection = QStringLiteral("kelvastra-create-%1").arg(quintptr(&file));
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(file);
        if (!db.open()) {
            error = db.lastError().text();
        } else {
            const SqlDialect dialect(SqlDialect::SQLite);
            QSqlQuery q(db);
            db.transaction();
            for (const QString& statement : Schema::createStatements(dialect)) {
                if (!q.exec(statement)) {
                    error = q.lastError().text();
                    break;
                }
            }
            if (error.isEmpty()) {
                q.prepare(QStringLiteral(
                    "INSERT INTO tblUser (UserName, Password, UserLevel, UserID) VALUES (?, ?, ?, ?)"));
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
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return error;
}

} // namespace

QString CreateLibrary(const QString& databasePath, const QString& adminName,
                      const QString& password)
{
    const QString path = QDir::fromNativeSeparators(databasePath);
    const QString shown = QDir::toNativeSeparators(databasePath);
    if (adminName.trimmed().isEmpty()) {
        return QStringLiteral("超级管理员的用户名不能为空。");
    }
    if (password.isEmpty()) {
        return QStringLiteral("超级管理员的密码不能为空。");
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
    const QString error = fillNewDatabase(temp, adminName.trimmed(), hash);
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
