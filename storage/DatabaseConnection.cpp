#include "storage/DatabaseConnection.h"

#include "storage/DatabaseAddress.h"
#include "storage/DatabaseErrorHandler.h"
#include "storage/LibraryShape.h"
#include "storage/NetworkFileSystem.h"
#include "storage/RecordsetData.h"
#include "storage/ServerConnect.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

QString newConnectionName()
{
    static QAtomicInteger<int> counter;
    return QStringLiteral("kelvastra-%1").arg(counter.fetchAndAddRelaxed(1));
}

QString unquoteIdentifier(QString name)
{
    if (name.size() >= 2 && ((name.startsWith(u'"') && name.endsWith(u'"')) ||
                             (name.startsWith(u'[') && name.endsWith(u']')) ||
                             (name.startsWith(u'`') && name.endsWith(u'`')))) {
        name = name.mid(1, name.size() - 2);
    }
    return name;
}

struct EditablePlan
{
    QString sql;   // the statement as the engine takes it
    QString table; // the one table it reads
};

// A bare table name, or a plain SELECT from one table, reads rows that can be changed later,
// found again by their values. Anything else is read as it is.
std::optional<EditablePlan> planEditable(const QString& text, const SqlDialect& d)
{
    static const QRegularExpression bare(QStringLiteral(R"re(^("[^"]+"|\[[^\]]+\]|[^\s"]+)$)re"));
    if (const auto m = bare.match(text); m.hasMatch()) {
        const QString table = unquoteIdentifier(m.captured(1));
        return EditablePlan{QStringLiteral("SELECT * FROM %1").arg(d.quote(table)), table};
    }
    static const QRegularExpression select(
        QStringLiteral(
            R"re(^SELECT\s+(.+?)\s+FROM\s+("[^"]+"|\[[^\]]+\]|[^\s,()"]+)(\s+(?:WHERE|ORDER\s+BY)\b.*)?$)re"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const auto m = select.match(text);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    const QString columns = m.captured(1);
    const QString rest = m.captured(3);
    static const QRegularExpression notPlain(
        QStringLiteral(R"re(^\s*DISTINCT\b|\(|\b(JOIN|GROUP|UNION|LIMIT|HAVING)\b)re"),
        QRegularExpression::CaseInsensitiveOption);
    if (notPlain.match(columns).hasMatch() ||
        QRegularExpression(QStringLiteral(R"re(\b(JOIN|GROUP\s+BY|UNION|HAVING)\b)re"),
                           QRegularExpression::CaseInsensitiveOption)
            .match(rest)
            .hasMatch()) {
        return std::nullopt;
    }
    QString tableExpr = m.captured(2);
    const QString table = unquoteIdentifier(tableExpr);
    if (tableExpr.startsWith(u'[')) {
        tableExpr = d.quote(table);
    }
    return EditablePlan{QStringLiteral("SELECT %1 FROM %2%3").arg(columns, tableExpr, rest), table};
}

} // namespace

DatabaseConnection::DatabaseConnection(const QString& databasePath)
    : m_connectionName(newConnectionName())
{
    open(databasePath);
}

DatabaseConnection::~DatabaseConnection()
{
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (db.isOpen()) {
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

void DatabaseConnection::open(const QString& databasePath)
{
    m_path = databasePath;
    if (databasePath.isEmpty()) {
        m_openError = QStringLiteral("没有指定数据库");
        return;
    }
    const bool server = IsServerAddress(databasePath);
    m_dialect = SqlDialect(server ? SqlDialect::PostgreSQL : SqlDialect::SQLite);
    if (!server && !QFileInfo(databasePath).isFile()) {
        m_openError = QStringLiteral("数据库文件不存在");
        return;
    }
    if (server) {
        // A server may take its time to answer, or never answer: the connection opens on a
        // worker while the windows go on working, and the user may give up waiting.
        const ServerConnectOutcome outcome = ConnectToServer(m_connectionName, databasePath);
        m_openCancelled = outcome.status == ServerConnectOutcome::Cancelled;
        if (m_openCancelled) {
            // The abandoned attempt still owns its connection name until it ends.
            m_connectionName = newConnectionName();
        }
        m_openError = outcome.status == ServerConnectOutcome::Opened ? QString() : outcome.problem;
        return;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(m_dialect.driverName(), m_connectionName);
    if (!db.isValid()) {
        m_openError = QStringLiteral("缺少数据库驱动 %1").arg(m_dialect.driverName());
        return;
    }
    db.setDatabaseName(databasePath);
    // Another copy of the program may be writing: wait for its lock instead of failing.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    if (!db.open()) {
        m_openError = db.lastError().text();
        return;
    }
    QSqlQuery probe(db);
    // Opening is lazy: the first statement finds out whether this is a database at all.
    if (!probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"))) {
        m_openError =
            QStringLiteral("这个文件不是本程序能读的数据库(%1)").arg(probe.lastError().text());
        probe.finish();
        db.close();
        return;
    }
    probe.finish();
    // A file that holds no library (an empty file, another program's database, a library
    // that lost a table) is left exactly as it is: switching it to WAL would change it on
    // disk, and it may yet have to be rescued as it is.
    if (!LibraryShapeProblem(*this).isEmpty()) {
        m_openError.clear();
        return;
    }
    // WAL needs shared memory that a network file system cannot give; there the classic
    // journal keeps the file sound, and the user hears once that a server is the safe way.
    if (IsOnNetworkFileSystem(databasePath)) {
        probe.exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
        WarnAboutNetworkDatabase(databasePath);
    } else {
        probe.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    }
    probe.finish();
    // A program killed at any moment loses nothing committed under either journal. FULL
    // also keeps each commit when the computer loses power right after it (NORMAL in WAL
    // mode may then forget the last ones, and with them items whose files are already in
    // the folder); it costs one flush per commit, small beside copying the item's file.
    probe.exec(QStringLiteral("PRAGMA synchronous=FULL"));
    probe.finish();
    m_openError.clear();
}

QSqlDatabase DatabaseConnection::conn() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

bool DatabaseConnection::isOpen() const
{
    return conn().isOpen();
}

void DatabaseConnection::reportError(const QString& what, const QString& engineText)
{
    m_lastError = engineText.isEmpty() ? what : what + u'\n' + engineText;
    if (m_reportErrors) {
        TellDatabaseFailure({m_path, what, engineText});
    }
}

bool DatabaseConnection::IsBusy(const QSqlError& error)
{
    const QString code = error.nativeErrorCode();
    // PostgreSQL: lock_not_available, query_canceled (statement_timeout); SQLite: BUSY, LOCKED.
    return code == QStringLiteral("55P03") || code == QStringLiteral("57014") ||
           code == QStringLiteral("5") || code == QStringLiteral("6");
}

bool DatabaseConnection::reportFailure(const QSqlError& error)
{
    if (!IsBusy(error)) {
        reportError(QStringLiteral("数据库语句执行失败"), error.text());
        return false;
    }
    const QString what = QStringLiteral("积件库正忙:另一台计算机正在使用它。");
    m_lastError = what + u'\n' + error.text();
    return m_reportErrors &&
           TellDatabaseFailure({m_path, what, error.text(), Msg::Exclamation, true});
}

Recordset DatabaseConnection::OpenRecordset(const QString& strSql, const QVariantList& params, int,
                                            int)
{
    Recordset rs;
    m_lastError.clear();
    QString text = strSql.trimmed();
    text.remove(u';');
    text = text.trimmed();

    QSqlDatabase db = conn();
    if (!db.isOpen()) {
        reportError(QStringLiteral("无法打开数据库"), m_openError);
        return rs;
    }

    auto run = [&](const QString& sql, QSqlQuery& q) {
        q.setForwardOnly(true);
        return Recordset::Data::execWith(q, sql, params);
    };

    QString sql;
    QString table;
    bool editable = false;
    if (const auto plan = planEditable(text, m_dialect)) {
        sql = plan->sql;
        table = plan->table;
        // A view, or a table whose rows the engine cannot tell apart, is read as it is.
        QSqlQuery probe(db);
        editable = probe.exec(m_dialect.rowChoiceProbe(m_dialect.quote(table)));
    } else {
        sql = text;
    }
    QSqlQuery q(db);
    while (!run(sql, q)) {
        if (!reportFailure(q.lastError())) {
            return rs;
        }
    }

    Recordset::Data& d = *rs.m_data;
    d.connectionName = m_connectionName;
    d.databasePath = m_path;
    d.reportErrors = m_reportErrors;
    d.dialect = m_dialect;
    if (!q.isSelect()) {
        return rs; // an action statement ran; it yields no rows
    }
    d.open = true;
    d.table = editable ? table : QString();
    d.editable = editable;
    d.statement = sql;
    d.params = params;
    const QSqlRecord record = q.record();
    for (int i = 0; i < record.count(); ++i) {
        d.columns << record.fieldName(i);
    }
    Result<QVector<QVector<QVariant>>> rows = Recordset::Data::readAll(q);
    if (!rows) {
        reportError(QStringLiteral("读取数据时出错"), rows.error());
        rs.Close();
        return rs;
    }
    d.rows = std::move(rows).value();
    d.deleted = QVector<bool>(d.rows.size(), false);
    return rs;
}

bool DatabaseConnection::StartQuery(QSqlQuery& q, const QString& strSql, const QVariantList& params)
{
    m_lastError.clear();
    QString text = strSql.trimmed();
    text.remove(u';');
    QSqlDatabase db = conn();
    if (!db.isOpen()) {
        reportError(QStringLiteral("无法打开数据库"), m_openError);
        return false;
    }
    q = QSqlQuery(db);
    q.setForwardOnly(true);
    while (!Recordset::Data::execWith(q, text, params)) {
        if (!reportFailure(q.lastError())) {
            return false;
        }
    }
    return true;
}

bool DatabaseConnection::ReadRows(const QString& strSql, const QVariantList& params,
                                  const std::function<void(const QSqlQuery&)>& row)
{
    QSqlQuery q;
    if (!StartQuery(q, strSql, params)) {
        return false;
    }
    while (q.next()) {
        row(q);
    }
    if (q.lastError().isValid()) {
        reportError(QStringLiteral("读取数据时出错"), q.lastError().text());
        return false;
    }
    return true;
}

bool DatabaseConnection::Execute(const QString& strSql, const QVariantList& params)
{
    m_lastError.clear();
    QSqlDatabase db = conn();
    if (!db.isOpen()) {
        reportError(QStringLiteral("无法打开数据库"), m_openError);
        return false;
    }
    QSqlQuery q(db);
    while (!Recordset::Data::execWith(q, strSql, params)) {
        if (!reportFailure(q.lastError())) {
            return false;
        }
    }
    return true;
}
