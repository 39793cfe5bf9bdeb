/*
 * Reads the three tables of an old Access library into memory, turns clear passwords into hashes
 * and passes the rows to WriteLibrary, which writes the new library. ImportAccessLibrary joins the
 * two steps, and nothing is written until all three tables have been read and every password
 * hashed. Errors travel as text, with empty text meaning success.
 */
#include "storage/LegacyImport.h"

#include "core/PasswordHash.h"
#include "storage/DatabaseAddress.h"
#include "storage/Schema.h"
#include "storage/access/AccessFile.h"

#include <QDir>
#include <QFileInfo>

std::optional<LibraryRows> ReadAccessLibrary(const QString& accessPath, QString& error)
{
    AccessFile file(accessPath);
    if (!file.isOpen()) {
        error = QStringLiteral("无法读取“%1”:%2")
                    .arg(QDir::toNativeSeparators(accessPath), file.error());
        return std::nullopt;
    }
    LibraryRows rows;
    // Pairs each table's name with the member of rows that receives it. The first table that
    // cannot be read ends the loop, and the rows read so far are dropped.
    const std::pair<const QString*, TableRows*> tables[] = {
        {&Schema::tblUser, &rows.users},
        {&Schema::tblAttachment, &rows.items},
        {&Schema::tblUsage, &rows.usage},
    };
    for (const auto& [name, rowsOf] : tables) {
        std::optional<TableRows> table = file.readTable(*name);
        if (!table) {
            error = QStringLiteral("“%1”不是旧版积件库的数据库:%2")
                        .arg(QDir::toNativeSeparators(accessPath), file.error());
            return std::nullopt;
        }
        *rowsOf = std::move(*table);
    }
    return rows;
}

QString ImportLegacyLibrary(const LibraryRows& old, const QString& oldFolder, const QString& target,
                            const QString& targetFolder, LegacyImportReport& report,
                            const std::function<void(const QString&)>& progress)
{
    report = LegacyImportReport();
    LibraryRows rows = old;
    // A negative index means there is no such column; without a password column the rows go on
    // unchanged.
    const int password = rows.users.column(QStringLiteral("Password"));
    const int name = rows.users.column(QStringLiteral("UserName"));
    if (password >= 0) {
        for (int r = 0; r < rows.users.rows.size(); ++r) {
            QVariantList& row = rows.users.rows[r];
            const QString clear = row.value(password).toString();
            // A value that is already a hash is kept, since hashing it again would lock the user
            // out. So "abc" is hashed, an empty value is listed and hashed, and a hash passes
            // through.
            if (IsPasswordHash(clear)) {
                continue;
            }
            if (clear.isEmpty()) {
                report.blankPasswordUsers << row.value(name).toString();
            }
            // An empty password stays one that logs in, as it did in the old program; an
            // empty stored value would log nobody in.
            const QString hash = HashPassword(clear);
            // An empty hash means that hashing failed; returning here comes before anything is
            // written to the target.
            if (hash.isEmpty()) {
                return QStringLiteral("无法为用户“%1”的密码生成散列值")
                    .arg(row.value(name).toString());
            }
            row[password] = hash;
        }
    }
    MigrationReport written;
    const QString error = WriteLibrary(rows, oldFolder, target, targetFolder, written, progress);
    // Assigns only the base part of the report, so the blankPasswordUsers gathered above survive.
    // It is done on failure too, so the caller sees what WriteLibrary reported.
    static_cast<MigrationReport&>(report) = written;
    return error;
}

QString ImportAccessLibrary(const QString& accessPath, const QString& oldFolder,
                            const QString& target, const QString& targetFolder,
                            LegacyImportReport& report,
                            const std::function<void(const QString&)>& progress)
{
    report = LegacyImportReport();
    // Canonical paths resolve links and relative parts, so the old file is recognised under
    // another spelling. The target must exist for this test, because the canonical path of an
    // absent file is empty.
    if (!IsServerAddress(target) && QFileInfo::exists(target) &&
        QFileInfo(target).canonicalFilePath() == QFileInfo(accessPath).canonicalFilePath()) {
        return QStringLiteral("新积件库不能写在旧数据库“%1”上")
            .arg(QDir::toNativeSeparators(accessPath));
    }
    QString error;
    const std::optional<LibraryRows> rows = ReadAccessLibrary(accessPath, error);
    if (!rows) {
        return error;
    }
    // Calling an empty std::function throws, and the default argument is an empty one.
    if (progress) {
        progress(QStringLiteral("已读出旧数据库:%1 个用户,%2 个积件,%3 条使用记录")
                     .arg(rows->users.rows.size())
                     .arg(rows->items.rows.size())
                     .arg(rows->usage.rows.size()));
    }
    return ImportLegacyLibrary(*rows, oldFolder, target, targetFolder, report, progress);
}
