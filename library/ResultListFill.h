#pragma once

// Reads a query's rows into a result list. A few thousand rows arrive at once; a longer
// result goes on arriving in slices between the window's events, so that its first rows
// show at once, the window stays usable and the reading can be stopped. The rows go
// straight from the query into the list: they are never all held a second time.
//
// The reading has a connection of its own: a query of the shared connection run meanwhile
// (the usage log, an item command) would otherwise end the reading of a server's result.

#include "library/ResultListModel.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSqlQuery>
#include <QTimer>
#include <memory>

class DatabaseConnection;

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

    bool isReading() const { return m_timer.isActive(); }
    bool wasStopped() const { return m_stopped; }
    // Rows read so far: at most the list's rows (repeated keys are listed once).
    int rowsRead() const { return m_read; }

Q_SIGNALS:
    // After each slice while the reading goes on.
    void progressed(int rowsRead);
    // The reading has ended: all rows read, stopped, or failed on the way.
    void finished(int rowsRead, bool stopped);

private:
    DatabaseConnection& connection();
    // Reads rows until `rows` more are read or the time is up; false at the result's end.
    bool readSlice(int rows, qint64 milliseconds);
    // Lists the rows read: in a few large steps, each as large as half the rows listed,
    // since the view lays out all its rows again after each step.
    void publish(bool all);
    void nextSlice();
    void end(bool stopped);

    ResultListModel* m_model;
    std::unique_ptr<DatabaseConnection> m_own;
    DatabaseConnection* m_db = nullptr;
    QSqlQuery m_query;
    QTimer m_timer;
    QString m_folder;
    int m_cSave = -1, m_cName = -1, m_cFolder = -1, m_cUser = -1, m_cDate = -1;
    int m_read = 0;
    bool m_stopped = false;
};
