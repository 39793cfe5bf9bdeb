#include "users/SuperAdminRule.h"

#include "storage/DatabaseConnection.h"
#include "storage/Schema.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {

// Finds a column by name, ignoring letter case. A missing column gives an invalid QVariant, which
// toInt() turns into 0.
QVariant valueOf(const QStringList& columns, const QVector<QVariant>& row, const QString& name)
{
    for (int c = 0; c < columns.size() && c < row.size(); ++c) {
        if (columns.at(c).compare(name, Qt::CaseInsensitive) == 0) {
            return row.at(c);
        }
    }
    return {};
}

// Runs a query that yields one number, without telling the user of a failure: the rule runs
// while others wait for the table, and its caller reports what went wrong.
Result<int> readNumber(DatabaseConnection& db, const QString& sql, const QVariantList& params)
{
    QSqlQuery q(db.conn());
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        return Fail(q.lastError().text());
    }
    for (const QVariant& v : params) {
        q.addBindValue(v);
    }
    if (!q.exec()) {
        return Fail(q.lastError().text());
    }
    return q.next() ? q.value(0).toInt() : 0;
}

} // namespace

bool IsOnlySuperAdmin(DatabaseConnection& db, const QString& userName)
{
    const SqlDialect& d = db.dialect();
    Recordset named =
        db.OpenRecordset(QStringLiteral("SELECT * FROM %1 WHERE %2")
                             .arg(d.quote(Schema::tblUser), d.textEquals(Schema::colUserName)),
                         {userName});
    bool only = false;
    if (named.RecordCount() > 0 &&
        named.Fields(Schema::colUserLevel).toInt() == Schema::LevelSuperAdmin) {
        Recordset supers =
            db.OpenRecordset(QStringLiteral("SELECT * FROM %1 WHERE %2 = ?")
                                 .arg(d.quote(Schema::tblUser), d.quote(Schema::colUserLevel)),
                             {int(Schema::LevelSuperAdmin)});
        only = supers.RecordCount() == 1;
        supers.Close();
    }
    named.Close();
    return only;
}

Recordset::WriteRule KeepOneSuperAdmin(DatabaseConnection& db)
{
    return [&db](const QStringList& columns, const QVector<QVariant>& before,
                 const QVector<QVariant>& after) -> Result<> {
        if (before.isEmpty()) {
            return Ok(); // a new user takes nothing away
        }
        const bool deleting = after.isEmpty();
        const QVariant oldLevel = valueOf(columns, before, Schema::colUserLevel);
        if (!deleting && valueOf(columns, after, Schema::colUserLevel) == oldLevel) {
            return Ok(); // the level is not changed
        }
        if (!deleting &&
            valueOf(columns, after, Schema::colUserLevel).toInt() == Schema::LevelSuperAdmin) {
            return Ok();
        }
        const SqlDialect& d = db.dialect();
        const QString table = d.quote(Schema::tblUser);
        bool wasSuper = oldLevel.toInt() == Schema::LevelSuperAdmin;
        if (!wasSuper) {
            // The level as the database has it now: the row read may be out of date.
            const auto level = readNumber(
                db,
                QStringLiteral("SELECT %1 FROM %2 WHERE %3")
                    .arg(d.quote(Schema::colUserLevel), table, d.textEquals(Schema::colUserName)),
                {valueOf(columns, before, Schema::colUserName)});
            if (!level) {
                return Fail(QStringLiteral("无法读取用户表,没有作任何修改。\n") + level.error());
            }
            wasSuper = *level == Schema::LevelSuperAdmin;
        }
        if (!wasSuper) {
            return Ok();
        }
        const auto supers = readNumber(db,
                                       QStringLiteral("SELECT count(*) FROM %1 WHERE %2 = ?")
                                           .arg(table, d.quote(Schema::colUserLevel)),
                                       {int(Schema::LevelSuperAdmin)});
        if (!supers) {
            return Fail(QStringLiteral("无法读取用户表,没有作任何修改。\n") + supers.error());
        }
        if (*supers > 1) {
            return Ok();
        }
        return Fail(deleting ? kOnlySuperAdminRefusal : kKeepOneSuperAdminRefusal);
    };
}
