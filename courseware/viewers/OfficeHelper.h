#pragma once

// The module's side of kelvastra-office, the process that hosts LibreOfficeKit: started on
// first use and kept warm, one for every office document view. Nothing here waits: starting
// the helper, opening, painting, typing and saving are requests whose answers come later from
// the event loop, so that the window keeps painting and closing whatever LibreOffice does.
// Only the program's end waits, a second at most, for the helper to close its documents.
//
// The helper says four times a second that it lives and how long LibreOffice has been at its
// current request without a sign of life. A helper that falls silent (stopped, or stuck as a
// whole) is ended after kSilentMs; one whose LibreOffice makes no progress is ended after the
// longest time that the requests it owes allow, which grows with their documents' size, so
// that a large document is not given up while LibreOffice still works on it. Either is
// reported through lost; the next request starts a new helper.

#include "core/Result.h"

#include <QDeadlineTimer>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>

class QLocalSocket;
class QProcess;
class QTimer;

class OfficeHelper final : public QObject
{
    Q_OBJECT

public:
    // How long the helper may stay silent while it owes an answer: it speaks every 250 ms.
    static constexpr int kSilentMs = 10000;
    // How long starting LibreOfficeKit may take.
    static constexpr int kStartMs = 60000;

    // The answer, or when there is none, why in one Chinese line (LibreOffice's own words,
    // when it gave any, go to the log only).
    using Answer = std::function<void(const Result<QJsonObject>& reply)>;

    static OfficeHelper& shared();
    // How long LibreOffice may work on one request for a document of bytes without any sign
    // of progress.
    static int workLimitMs(qint64 bytes);

    // Sends a request, starting the helper when none runs; answer is called from the event
    // loop once the answer is in or there will be none, unless context has been deleted by
    // then. A request for no document (an open) that went to a helper that had ended unseen
    // goes once more to a new one.
    void request(QJsonObject request, QObject* context, Answer answer, int limitMs);
    // The same for what belongs to a document already open: never starts a helper (the
    // document went with the old one). A limit of 0 is that of a small document.
    void send(QJsonObject request, QObject* context, Answer answer = {}, int limitMs = 0);
    // Whether LibreOfficeKit is there to start and has not failed to: else office documents
    // are shown as PDF previews.
    bool usable() const;

signals:
    // LibreOffice changed what it shows of document doc (its pages, cursor or selection);
    // parts holds the sizes of the pages when they changed too, modified whether the document
    // differs from its file when that changed.
    void changed(int doc, const QJsonObject& event);
    // The helper ended while documents were open; every document of it is gone.
    void lost(const QString& reason);

private:
    enum class Phase
    {
        Stopped,
        Starting,   // waiting for the helper to say it is ready
        Connecting, // to its socket
        Running
    };
    struct Pending
    {
        QJsonObject request;
        QPointer<QObject> context;
        Answer answer;
        int limitMs = 0;
        bool again = false; // goes to a new helper when this one had ended unseen
    };

    OfficeHelper();
    void startHelper();
    void helperSaid();
    void connected();
    void transmit(Pending pending);
    void drop(const QString& reason);
    void readArrived();
    void handle(const QJsonObject& message);
    void watch();

    Phase m_phase = Phase::Stopped;
    QProcess* m_process = nullptr;
    QLocalSocket* m_socket = nullptr;
    QTimer* m_watchdog;
    QString m_name;
    QByteArray m_said; // what the helper printed before it was ready
    QByteArray m_buffer;
    int m_nextId = 0;
    bool m_cannotStart = false;       // once LibreOfficeKit failed to start, for good
    std::map<int, Pending> m_pending; // sent, not yet answered
    QList<Pending> m_queued;          // waiting for the helper to start
    QDeadlineTimer m_started;         // how long starting may still take
    QDeadlineTimer m_silence;         // since the helper last said anything
    qint64 m_stalled = 0;             // as the helper last said
};
