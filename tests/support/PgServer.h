#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// A throwaway PostgreSQL server for the tests of one test process: initdb and pg_ctl in a
// temporary folder, listening on a free port of 127.0.0.1 only, stopped when the process ends.
// Under ctest the suites share one server of the whole run (KELVASTRA_TEST_PG_SERVER names
// its folder, see tests/support/pg-test-server.sh): each process then only makes databases
// there and drops them when it ends. A suite that stops its server or changes how it logs in
// runs with a server of its own.
class PgServer
{
public:
    // The process's server, started on first use; nullptr (with the reason in startError())
    // when no server could be started.
    static PgServer* instance();
    static QString startError();

    int port() const { return m_port; }

    // A new, empty database on the server; returns its connection address.
    QString createDatabase();
    // From now on, role must prove its password (SCRAM-SHA-256) when it connects; every
    // other role is still let in without one.
    bool requirePassword(const QString& role);

    // Runs one of the server's client programs (createuser, createdb, ...) the way its
    // superuser runs it on a real server (`sudo -u postgres createuser ...`): connected to
    // this server as its superuser, with input typed in where it asks for a password (it has
    // no terminal to ask on instead). True when it succeeded; output has what it printed.
    bool runClient(const QString& program, const QStringList& arguments, const QByteArray& input,
                   QString& output);

    // Stops the server, cutting off every connection, the way a restarted server looks to the
    // computers using it; comeBack() starts it again on the same port.
    bool goAway();
    bool comeBack();

    ~PgServer();

private:
    PgServer() = default;
    bool start(QString& error);
    bool attach(const QString& folder, QString& error);
    bool runAdmin(const QString& statement, QString& error);
    void dropDatabases();
    bool launch(QString& out);
    void stop();

    QTemporaryDir m_dir;
    QString m_bin;
    int m_port = 0;
    int m_databases = 0;
    bool m_running = false;
    bool m_shared = false;
    QStringList m_created;
};

// Whether this test process runs its suite on the database server instead of SQLite.
bool TestOnServer();
