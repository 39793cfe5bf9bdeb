#pragma once

// Known in the program's forms as clsCurrentDb (the shared connection CurrentDb).

// The program's connection to its database, and OpenRecordset, through which every
// statement of the program runs. A failure never throws: the user is told which database
// failed and the engine's own words, and the caller gets an empty, closed recordset.

#include "storage/Recordset.h"
#include "storage/SqlDialect.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>
#include <functional>

class QSqlError;
class QSqlQuery;

class DatabaseConnection
{
public:
    // Opens the database at a path or server address that has been located already.
    explicit DatabaseConnection(const QString& databasePath);
    ~DatabaseConnection();
    DatabaseConnection(const DatabaseConnection&) = delete;
    DatabaseConnection& operator=(const DatabaseConnection&) = delete;

    QSqlDatabase conn() const;
    bool isOpen() const;
    QString databasePath() const { return m_path; }
    QString openError() const { return m_openError; }
    // Whether the user gave up waiting for the server while the connection was opening.
    bool openCancelled() const { return m_openCancelled; }
    const SqlDialect& dialect() const { return m_dialect; }

    // Runs a statement or reads a bare table. The text is trimmed and loses every ";";
    // parameter values are bound as they are. The cursor and lock arguments are accepted
    // for callers' sake; a recordset is always client-side and static.
    Recordset OpenRecordset(const QString& strSql, const QVariantList& params = {},
                            int CursorType = adOpenKeyset, int LockType = adLockOptimistic);
    // Runs a query like OpenRecordset but hands each row to `row` as it is read, without
    // keeping the rows: for long read-only lists. False (the failure told to the handler) on
    // failure.
    bool ReadRows(const QString& strSql, const QVariantList& params,
                  const std::function<void(const QSqlQuery&)>& row);
    // Runs a query for reading its rows once, in order (forward only), into q; the caller
    // steps through them. False (the failure told to the handler) when the query failed.
    bool StartQuery(QSqlQuery& q, const QString& strSql, const QVariantList& params);
    // Runs an action statement; false (the failure told to the handler) when it failed.
    bool Execute(const QString& strSql, const QVariantList& params = {});

    // Whether failures go to the installed DatabaseErrorHandler as well as into lastError()
    // (not while a caller reports them itself, with more to say).
    void setReportErrors(bool report) { m_reportErrors = report; }
    bool reportsErrors() const { return m_reportErrors; }
    QString lastError() const { return m_lastError; }

    // Records a failure of this database and tells the installed handler of it.
    void reportError(const QString& what, const QString& engineText);

    // Whether a failed statement failed because another connection holds the database (a
    // lock not granted in time, a statement cancelled by its time-out).
    static bool IsBusy(const QSqlError& error);

private:
    void open(const QString& databasePath);
    // Records a statement that failed and tells the handler; for a busy database the
    // handler's answer whether to try again is returned.
    bool reportFailure(const QSqlError& error);

    QString m_connectionName;
    QString m_path;
    QString m_openError;
    QString m_lastError;
    SqlDialect m_dialect;
    bool m_reportErrors = true;
    bool m_openCancelled = false;
};
