/*
 * Lists, adds, changes and deletes the rows of the user table, and reads or clears the usage log,
 * over one database connection. The methods that change a user fetch the rows of that name through
 * userRows, make their checks on them and only then write through the same recordset. A refusal
 * comes back as an Outcome with a problem and a message, success as an empty Outcome. The two
 * reading methods return nullopt when the query fails, so that a failure differs from an empty
 * result.
 */
#include "server/UserAccounts.h"

#include "core/PasswordHash.h"
#include "storage/DatabaseConnection.h"
#include "storage/Schema.h"
#include "users/SuperAdminRule.h"
#include "users/UsageLog.h"
#include "users/UserTexts.h"

#include <QSqlQuery>

namespace {

const QString kReadFailed = QStringLiteral("无法读取用户表,没有作任何修改。");
const QString kHashFailed = QStringLiteral("无法生成密码的散列值,没有作任何修改。");

QString noSuchUser(const QString& name)
{
    return QStringLiteral("没有用户“%1”。").arg(name);
}

// A stored date-time, whether the engine hands back its text or a date-time value.
QDateTime storedTime(const QVariant& value)
{
    if (value.typeId() == QMetaType::QDateTime) {
        return value.toDateTime();
    }
    // Text with a blank between date and time is tried first, then the ISO form; text that fits
    // neither gives an invalid QDateTime.
    QDateTime when = QDateTime::fromString(value.toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return when.isValid() ? when : QDateTime::fromString(value.toString(), Qt::ISODate);
}

} // namespace

UserAccounts::UserAccounts(DatabaseConnection& db) : m_db(db) {}

UserAccounts::Outcome UserAccounts::refused(Problem problem, const QString& message)
{
    return Outcome{problem, message};
}

std::optional<QList<UserAccounts::Account>> UserAccounts::list()
{
    const SqlDialect& d = m_db.dialect();
    QList<Account> accounts;
    const bool read =
        m_db.ReadRows(QStringLiteral("SELECT %1, %2 FROM %3 ORDER BY %1")
                          .arg(d.quote(Schema::colUserName), d.quote(Schema::colUserLevel),
                               d.quote(Schema::tblUser)),
                      {}, [&accounts](const QSqlQuery& q) {
                          accounts.append({q.value(0).toString(), q.value(1).toInt()});
                      });
    if (!read) {
        return std::nullopt;
    }
    return accounts;
}

// The name travels as a parameter of the query, not as part of its text, so quotes in it do no
// harm. Callers must check State(), since a failed read would otherwise look like a user who
// doesn't exist.
Recordset UserAccounts::userRows(const QString& name) const
{
    const SqlDialect& d = m_db.dialect();
    return m_db.OpenRecordset(QStringLiteral("SELECT * FROM %1 WHERE %2")
                                  .arg(d.quote(Schema::tblUser), d.textEquals(Schema::colUserName)),
                              {name});
}

UserAccounts::Outcome UserAccounts::add(const QString& name, const QString& password, int level)
{
    if (name.isEmpty() || password.isEmpty()) {
        return refused(Problem::BadInput, kRequired);
    }
    // A level without a text is one the schema doesn't know.
    if (Schema::levelText(level).isEmpty()) {
        return refused(Problem::BadInput, kBadLevel);
    }
    // Teachers and students may keep a password of blanks; the super administrator may not.
    if (level == Schema::LevelSuperAdmin && IsBlankPassword(password)) {
        return refused(Problem::BadInput, BlankSuperAdminPasswordRefusal());
    }
    Recordset rs = userRows(name);
    if (rs.State() != adStateOpen) {
        return refused(Problem::Failed, kReadFailed);
    }
    if (rs.RecordCount() > 0) {
        return refused(Problem::Conflict, kNameTaken);
    }
    // Hashed before AddNew, so that a failure leaves no half-filled row behind.
    const QString hash = HashPassword(password);
    if (hash.isEmpty()) {
        return refused(Problem::Failed, kHashFailed);
    }
    rs.AddNew();
    rs.setField(Schema::colUserName, name);
    rs.setField(Schema::colPassword, hash);
    // The user window files every new user under the level's code as its id as well.
    rs.setField(Schema::colUserID, level);
    rs.setField(Schema::colUserLevel, level);
    if (!rs.Update()) {
        return refused(Problem::Failed,
                       QStringLiteral("无法保存新用户“%1”,没有作任何修改。").arg(name));
    }
    return {};
}

UserAccounts::Outcome UserAccounts::setPassword(const QString& name, const QString& password)
{
    Recordset rs = userRows(name);
    if (rs.State() != adStateOpen) {
        return refused(Problem::Failed, kReadFailed);
    }
    if (rs.RecordCount() == 0) {
        return refused(Problem::NotFound, noSuchUser(name));
    }
    // A name may have several rows, so all are checked before the first is written. If one of two
    // rows is a super administrator's, a blank password is refused for both and neither changes.
    for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) {
        if (rs.Fields(Schema::colUserLevel).toInt() == Schema::LevelSuperAdmin &&
            IsBlankPassword(password)) {
            return refused(Problem::BadInput, BlankSuperAdminPasswordRefusal());
        }
    }
    // An empty password of a teacher or student is stored as its hash, never as empty text.
    const QString hash = HashPassword(password);
    if (hash.isEmpty()) {
        return refused(Problem::Failed, kHashFailed);
    }
    // The hash was made once, so all rows of the name end up with the same one.
    for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) {
        if (!rs.setField(Schema::colPassword, hash) || !rs.Update()) {
            return refused(Problem::Failed, QStringLiteral("无法保存用户“%1”的新密码。").arg(name));
        }
    }
    return {};
}

UserAccounts::Outcome UserAccounts::remove(const QString& name)
{
    Recordset rs = userRows(name);
    if (rs.State() != adStateOpen) {
        return refused(Problem::Failed, kReadFailed);
    }
    const int rows = rs.RecordCount();
    if (rows == 0) {
        return refused(Problem::NotFound, noSuchUser(name));
    }
    // Asked before any row is touched; the write rule set next applies to the deletions
    // themselves.
    if (IsOnlySuperAdmin(m_db, name)) {
        return refused(Problem::Conflict, kOnlySuperAdminRefusal);
    }
    rs.setWriteRule(KeepOneSuperAdmin(m_db));
    // Deleting shrinks the recordset, so each round goes back to its first row: two rows take two
    // rounds. The count taken at the start bounds the loop even if RecordCount() didn't fall.
    for (int i = 0; i < rows && rs.RecordCount() > 0; ++i) {
        rs.MoveFirst();
        if (!rs.Delete()) {
            // A refusal text means that the write rule stopped the deletion, which is a Conflict;
            // without one the deletion itself failed.
            if (!rs.refusal().isEmpty()) {
                return refused(Problem::Conflict, rs.refusal());
            }
            return refused(Problem::Failed, QStringLiteral("无法删除用户“%1”。").arg(name));
        }
    }
    return {};
}

// Reads the whole log, newest login first, but keeps only the rows asked for, so that total covers
// the full log. A negative offset counts as 0; a negative limit gives no rows, yet still the
// total.
std::optional<UserAccounts::UsagePage> UserAccounts::usage(int offset, int limit)
{
    const SqlDialect& d = m_db.dialect();
    UsagePage page;
    const int first = qMax(0, offset);
    const int end = first + qMax(0, limit);
    const bool read = m_db.ReadRows(
        QStringLiteral("SELECT %1, %2, %3, %4 FROM %5 ORDER BY %1 DESC")
            .arg(d.quote(QStringLiteral("登陆时间")), d.quote(QStringLiteral("离开时间")),
                 d.quote(QStringLiteral("使用分钟")), d.quote(QStringLiteral("用户名")),
                 d.quote(Schema::tblUsage)),
        {}, [&page, first, end](const QSqlQuery& q) {
            // Before it is raised, total is the index of the current row. Offset 20 and limit 10
            // give first 20 and end 30, so rows 20 to 29 are kept while the counting goes on.
            if (page.total >= first && page.total < end) {
                page.rows.append({storedTime(q.value(0)), storedTime(q.value(1)),
                                  q.value(2).toInt(), q.value(3).toString()});
            }
            ++page.total;
        });
    if (!read) {
        return std::nullopt;
    }
    return page;
}

UserAccounts::Outcome UserAccounts::clearUsage()
{
    if (!ClearUsageLog(m_db)) {
        return refused(Problem::Failed, QStringLiteral("无法清空使用时间记录。"));
    }
    return {};
}
