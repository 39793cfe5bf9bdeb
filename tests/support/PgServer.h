#pragma once

#include <QString>
#include <QTemporaryDir>
#include <memory>

// A throwaway PostgreSQL server for the tests of one test process: initdb and pg_ctl in a
// temporary folder, listening on a free port of 127.0.0.1 only, stopped when the process ends.
class PgServer
{
public:
    // The process's server, started on first use; nullptr (with the reason in startError())
    // when no server could be started.
    static PgServer* instance();
    static QString startError();

    // A new, empty database on the server; returns its connection address.
    QString createDatabase();
    // From now on, role must prove its password (SCRAM-SHA-256) when it connects; every
    // other role is still let in without one.
    bool requirePassword(const QString& role);

    ~PgServer();

private:
    PgServer() = default;
    bool start(QString& error);
    void stop();

    QTemporaryDir m_dir;
    QString m_bin;
    int m_port = 0;
    int m_databases = 0;
    bool m_running = false;
};

// Whether this test process runs its suite on the database server instead of SQLite.
bool TestOnServer();
