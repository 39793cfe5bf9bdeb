/*
 * Compares the tables and columns of an open database, by name only, with one fixed list, and
 * words what is missing for the user. The list drives the check, so a name added to it is from
 * then on demanded of each database checked.
 */
#include "storage/LibraryShape.h"

#include "storage/DatabaseAddress.h"
#include "storage/DatabaseConnection.h"
#include "storage/Schema.h"

#include <QSqlRecord>

QList<TableShape> LibraryTableShapes()
{
    return {
        {Schema::tblUser, {"UserName", "Password", "UserLevel", "UserID"}, {}},
        {Schema::tblAttachment,
         {"FileName", "SaveFileName", "FolderName", "tblFileKind", "title", "CurrentUser", "Date"},
         {"Date"}},
        {Schema::tblUsage,
         {"登陆时间", "离开时间", "使用分钟", "用户名"},
         {"登陆时间", "离开时间"}},
    };
}

QString LibraryShapeProblem(DatabaseConnection& db)
{
    const QSqlDatabase conn = db.conn();
    const QStringList tables = conn.tables();
    QStringList missing;
    for (const TableShape& shape : LibraryTableShapes()) {
        QString found;
        for (const QString& t : tables) {
            if (t.compare(shape.name, Qt::CaseInsensitive) == 0) {
                // Keeps the database's own spelling for the column lookup, since an engine may
                // tell letter case apart.
                found = t;
            }
        }
        if (found.isEmpty()) {
            missing << QStringLiteral("缺少表 %1").arg(shape.name);
            // An absent table gives one message, without its columns listed too.
            continue;
        }
        const QSqlRecord record = conn.record(found);
        QStringList columns;
        for (const QString& c : shape.columns) {
            bool present = false;
            for (int i = 0; i < record.count() && !present; ++i) {
                present = record.fieldName(i).compare(c, Qt::CaseInsensitive) == 0;
            }
            if (!present) {
                columns << c;
            }
        }
        if (!columns.isEmpty()) {
            missing << QStringLiteral("表 %1 缺少列 %2").arg(shape.name, columns.join(u'、'));
        }
    }
    // Nothing missing joins to empty text; extra tables or columns go unreported.
    return missing.join(QStringLiteral(";"));
}

QString NotALibraryMessage(const QString& databasePath, const QString& problem)
{
    // One arg call fills both places, so a "%2" within the path stays as it is.
    return QStringLiteral("数据库“%1”不是积件库,或者已经损坏(%2)。\n没有读取或改动其中的任何内容;"
                          "请选择正确的积件库,或从备份恢复。")
        .arg(ShownDatabase(databasePath), problem);
}
