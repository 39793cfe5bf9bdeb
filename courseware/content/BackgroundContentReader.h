#pragma once

// Keeps the texts of a library's items read while the program runs: every few seconds, and
// when woken after an import, a round of ContentCatchUp runs on a connection of its own off
// the window's thread, reading what is waiting. It tells how many items still wait, for the
// main window's status bar. A round that fails (a connection without the right to write the
// texts) is not tried again until the program starts again.

#include "storage/SqlDialect.h"

#include <QFuture>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <memory>

class DatabaseConnection;

class BackgroundContentReader : public QObject
{
    Q_OBJECT

public:
    // How often the library is looked at for items imported meanwhile, here or elsewhere.
    static constexpr int kIntervalMs = 5000;

    BackgroundContentReader(DatabaseConnection& db, const QString& attachmentFolder,
                            QObject* parent = nullptr);
    // Stops the round and waits for it: at most the file being read (a conversion by
    // LibreOffice is ended at once).
    ~BackgroundContentReader() override;

    // Starts a round unless one runs.
    void wake();
    bool isReading() const { return m_round.isRunning(); }
    // Items waiting as last counted, -1 before the first count.
    qint64 waiting() const { return m_waiting; }

Q_SIGNALS:
    void waitingChanged(qint64 waiting);
    // A round has ended, with the engine's words if it failed.
    void roundEnded(const QString& error);

private:
    void told(qint64 waiting);

    QString m_connection;
    SqlDialect m_dialect;
    QString m_folder;
    std::shared_ptr<std::atomic_bool> m_stop;
    QFuture<void> m_round;
    QTimer m_timer;
    qint64 m_waiting = -1;
    bool m_failed = false;
};
