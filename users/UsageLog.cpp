#include "users/UsageLog.h"

#include "core/DateText.h"
#include "core/Seams.h"
#include "storage/DatabaseConnection.h"
#include "storage/Schema.h"

namespace {
QDateTime wholeMinute(const QDateTime& when)
{
    QDateTime cut = when;
    cut.setTime(QTime(when.time().hour(), when.time().minute()));
    return cut;
}
} // namespace

int UsageMinutes(const QDateTime& login, const QDateTime& leave)
{
    if (!login.isValid() || !leave.isValid()) {
        return 0;
    }
    // secsTo keeps counting across midnight and across days.
    return int(wholeMinute(login).secsTo(wholeMinute(leave)) / 60);
}

bool WriteUsageRecord(const LibraryContext& library, const QString& loginTime)
{
    return WriteUsageRow(library, ParseGeneralDateText(loginTime), Platform::instance().now());
}

bool WriteUsageRow(const LibraryContext& library, const QDateTime& login, const QDateTime& leave)
{
    DatabaseConnection& db = library.database();
    const SqlDialect& d = db.dialect();
    const QString sql =
        QStringLiteral("INSERT INTO %1 (%2, %3, %4, %5) VALUES (?, ?, ?, ?)")
            .arg(d.quote(Schema::tblUsage), d.quote(QStringLiteral("登陆时间")),
                 d.quote(QStringLiteral("离开时间")), d.quote(QStringLiteral("使用分钟")),
                 d.quote(QStringLiteral("用户名")));
    return db.Execute(sql, {d.dateTimeValue(login), d.dateTimeValue(leave),
                            UsageMinutes(login, leave), library.userName});
}

bool ClearUsageLog(DatabaseConnection& db)
{
    return db.Execute(QStringLiteral("delete from ") + db.dialect().quote(Schema::tblUsage));
}
