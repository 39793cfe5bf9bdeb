#pragma once

// Reads a query's rows into a result list. A few thousand rows arrive at once; a longer
// result goes on arriving while the window works, so that its first rows show at once, the
// window stays usable and the reading can be stopped. The rest is read on a thread of its
// own, which hands the rows over in batches that the list takes in slices between the
// window's events: the engine's and the driver's work on a million rows no longer holds the
// window, and the list's own work on them overlaps with it. Only a bounded number of rows
// waits between the two: the rows are never all held a second time.
//
// The reading has a connection of its own: a query of the shared connection run meanwhile
// (the usage log, an item command) would otherwise end the reading of a server's result.
// The reading thread borrows it for the rest of the result and gives it back at the end.

#include "library/ResultListModel.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSqlQuery>
#include <QTimer>
#include <memory>

class DatabaseConnection;
class QThread;

class ResultListFill : public QObject
{
    Q_OBJECT

public:
    // Rows read before FillResultList returns; the rest follow in slices.
    static constexpr int kFirstRows = 5000;

    explicit ResultListFill(ResultListModel* model, QObject* parent = nullptr);
    ~ResultListFill() override;

    // Empties the list and reads the query's rows into it, the first ones at once. False
    // when the query failed (the user has been told).
    bool start(const QString& sql, const QVariantList& params);
    // Ends the reading; the list keeps the rows read so far.
    void stop();

    bool isReading() const { return m_reading; }
    bool wasStopped() const { return m_stopped; }
    // Rows read so far: at most the list's rows (repeated keys are listed once).
    int rowsRead() const { return m_read; }

Q_SIGNALS:
    // After each slice while the reading goes on.
    void progressed(int rowsRead);
    // The reading has ended: all rows read, stopped, or failed on the way.
    void finished(int rowsRead, bool stopped);

private:
    struct Handoff;

    DatabaseConnection& connection();
    // Reads rows until `rows` more are read or the time is up; false at the result's end.
    bool readSlice(int rows, qint64 milliseconds);
    // Lists the rows read: in a few large steps, each as large as half the rows listed,
    // since the view lays out all its rows again after each step.
    void publish(bool all);
    void nextSlice();
    // Lends the connection and the query to a reading thread for the rest of the result.
    void startReader();
    // Takes the batches the reading thread has handed over, for a slice of time.
    void takeBatches();
    // Ends the reading thread, which gives the connection back; the rows it still held go.
    void endReader();
    void end(bool stopped);

    ResultListModel* m_model;
    std::unique_ptr<DatabaseConnection> m_own;
    qint64 m_backend = 0; // the server process of m_own, on a server
    DatabaseConnection* m_db = nullptr;
    QSqlQuery m_query;
    QTimer m_timer;
    QThread* m_reader = nullptr;
    std::shared_ptr<Handoff> m_handoff;
    QVector<int> m_texts; // the reader's numbers of folders and users: the list's
    QString m_folder;
    int m_cSave = -1, m_cName = -1, m_cFolder = -1, m_cUser = -1, m_cDate = -1;
    int m_read = 0;
    bool m_reading = false;
    bool m_stopped = false;
};
