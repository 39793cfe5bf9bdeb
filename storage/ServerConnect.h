#pragma once

// How long a statement on a server waits for another computer's lock, and how long it may
// run at all, before it fails as "busy".
inline constexpr const char* kServerLockTimeout = "15s";
inline constexpr const char* kServerStatementTimeout = "5min";

// Opening a connection to a database server without stopping the windows. A server that
// accepts the connection and then never answers would otherwise hold the window thread for
// the whole connect time-out.

#include <QString>

struct ServerConnectOutcome
{
    enum Status
    {
        Opened,
        Failed,
        Cancelled, // the user gave up waiting
    };
    Status status = Failed;
    QString problem; // why it failed, in the engine's or our own words
};

// Opens the connection `connectionName` to the server database at `address` on a worker
// thread, while the calling thread keeps handling its events (through the wait seam), and
// hands the opened connection to the calling thread: QSqlDatabase::database(connectionName)
// then works there as if it had been opened there. Only one attempt reaches the server.
// When the user gives up, the attempt runs on by itself and removes its connection when it
// ends; the name is then no longer the caller's to use.
ServerConnectOutcome ConnectToServer(const QString& connectionName, const QString& address);
