/*
 * Turns the three tables of an old Access library into a new library. Reading comes first and is
 * all or nothing: the rows are held in memory, and each table's columns are checked before its
 * rows are accepted. Then passwords that are not yet hashes are hashed in a copy of those rows,
 * and WriteLibrary gets the copy. The target is therefore not handed to the writer until reading
 * and hashing have both succeeded.
 */
#include "storage/LegacyImport.h"

#include "core/PasswordHash.h"
#include "storage/DatabaseAddress.h"
#include "storage/LibraryShape.h"
#include "storage/Schema.h"
#include "storage/access/AccessFile.h"

#include <QDir>
#include <QFileInfo>

Result<LibraryRows> ReadAccessLibrary(const QString& accessPath)
{
    const QString shown = QDir::toNativeSeparators(accessPath);
    AccessFile file(accessPath);
    if (!file.isOpen()) {
        // The line for a locked file says all there is to say, and says it the same way
        // wherever it is shown.
        return Fail(file.isLocked() ? file.error()
                                    : QStringLiteral("无法读取“%1”:%2").arg(shown, file.error()));
    }
    LibraryRows rows;
    // Pairs each table name with the member of rows that receives it, so that one loop reads and
    // checks all three. The pointers lead into the local rows, which must outlive the loop.
    const std::pair<const QString*, TableRows*> tables[] = {
        {&Schema::tblUser, &rows.users},
        {&Schema::tblAttachment, &rows.items},
        {&Schema::tblUsage, &rows.usage},
    };
    const QStringList present = file.tableNames();
    const QList<TableShape> shapes = LibraryTableShapes();
    for (const auto& [name, rowsOf] : tables) {
        if (!present.contains(*name, Qt::CaseInsensitive)) {
            return Fail(QStringLiteral("“%1”不是旧版积件库的数据库:Access 数据库里没有表 %2")
                            .arg(shown, *name));
        }
        Result<TableRows> table = file.readTable(*name);
        if (!table) {
            return Fail(QStringLiteral("“%1”已损坏,没有转换:%2").arg(shown, table.error()));
        }
        // Every column the first program kept: one that is not there is a definition that
        // lost a name (or a table of another program), and its values would be left behind.
        for (const TableShape& shape : shapes) {
            if (shape.name != *name) {
                continue;
            }
            // Gathers every missing column before failing, so that one message names them all.
            QStringList missing;
            for (const QString& column : shape.columns) {
                if (table->column(column) < 0) {
                    missing << column;
                }
            }
            if (!missing.isEmpty()) {
                return Fail(QStringLiteral("“%1”已损坏或不是旧版积件库的数据库:表 %2 缺少列 %3")
                                .arg(shown, *name, missing.join(u'、')));
            }
        }
        *rowsOf = std::move(table).value();
    }
    return rows;
}

Result<> ImportLegacyLibrary(const LibraryRows& old, const QString& oldFolder,
                             const QString& target, const QString& targetFolder,
                             LegacyImportReport& report,
                             const std::function<void(const QString&)>& progress)
{
    report = LegacyImportReport();
    // A copy, since old is const: the caller's rows keep their passwords as they were read.
    LibraryRows rows = old;
    const int password = rows.users.column(QStringLiteral("Password"));
    const int name = rows.users.column(QStringLiteral("UserName"));
    // Without a Password column the hashing is skipped and the rows go on unchanged.
    if (password >= 0) {
        for (int r = 0; r < rows.users.rows.size(); ++r) {
            QVariantList& row = rows.users.rows[r];
            const QString clear = row.value(password).toString();
            // A value that is already a hash is kept, since hashing it again would make the hash
            // text itself the password.
            if (IsPasswordHash(clear)) {
                continue;
            }
            // A NULL password becomes an empty string here too, so its user is listed with the
            // blank ones.
            if (clear.isEmpty()) {
                report.blankPasswordUsers << row.value(name).toString();
            }
            // An empty password stays one that logs in, as it did in the old program; an
            // empty stored value would log nobody in.
            const QString hash = HashPassword(clear);
            if (hash.isEmpty()) {
                return Fail(QStringLiteral("无法为用户“%1”的密码生成散列值")
                                .arg(row.value(name).toString()));
            }
            row[password] = hash;
        }
    }
    MigrationReport written;
    Result<> result = WriteLibrary(rows, oldFolder, target, targetFolder, written, progress);
    // Assigns only the base part, so that what LegacyImportReport adds to it stays. This happens
    // after a failed write too, so the caller gets whatever WriteLibrary had reported by then.
    static_cast<MigrationReport&>(report) = written;
    return result;
}

Result<> ImportAccessLibrary(const QString& accessPath, const QString& oldFolder,
                             const QString& target, const QString& targetFolder,
                             LegacyImportReport& report,
                             const std::function<void(const QString&)>& progress)
{
    // Cleared here as well as in ImportLegacyLibrary, because the early returns below never reach
    // that one.
    report = LegacyImportReport();
    // Canonical paths see through links and relative parts, so "x/../old.mdb" matches "old.mdb".
    // The target must exist for the test, as a missing file's canonical path is empty.
    if (!IsServerAddress(target) && QFileInfo::exists(target) &&
        QFileInfo(target).canonicalFilePath() == QFileInfo(accessPath).canonicalFilePath()) {
        return Fail(QStringLiteral("新积件库不能写在旧数据库“%1”上")
                        .arg(QDir::toNativeSeparators(accessPath)));
    }
    const Result<LibraryRows> rows = ReadAccessLibrary(accessPath);
    if (!rows) {
        return Fail(rows.error());
    }
    if (progress) {
        const std::pair<QString, qsizetype> counts[] = {
            {Schema::tblUser, rows->users.rows.size()},
            {Schema::tblAttachment, rows->items.rows.size()},
            {Schema::tblUsage, rows->usage.rows.size()},
        };
        for (const auto& [table, count] : counts) {
            progress(QStringLiteral("已读出旧数据库的表 %1:%2 条记录").arg(table).arg(count));
        }
    }
    return ImportLegacyLibrary(*rows, oldFolder, target, targetFolder, report, progress);
}
