#pragma once

// The module's side of kelvastra-office, the process that hosts LibreOfficeKit: started on
// first use and kept warm, one for every office document view. Opening and saving wait for
// the answer (the caller needs it to go on); everything a user does in between (keys, clicks,
// painting) is sent without waiting and answered later from the event loop, so a slow or hung
// LibreOffice never freezes the window. A helper that dies, or leaves a request unanswered for
// too long, is ended and reported through lost; the next open starts a new one.

#include <QDeadlineTimer>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <optional>

class QLocalSocket;
class QProcess;
class QTimer;

class OfficeHelper final : public QObject
{
    Q_OBJECT

public:
    // How long the helper may stay silent while it owes an answer to what a user did.
    static constexpr int kInteractiveMs = 10000;
    // How long opening or saving one document may take.
    static constexpr int kDocumentMs = 60000;

    // The answer, or no answer and why.
    using Answer =
        std::function<void(const std::optional<QJsonObject>& reply, const QString& problem)>;

    static OfficeHelper& shared();

    // Waits for the answer to one request ("ok" true), or gives no answer and why in *problem.
    // Starts the helper when none runs. Only the socket is waited on: no other event of the
    // program is handled meanwhile.
    std::optional<QJsonObject> call(QJsonObject request, QString* problem,
                                    int timeoutMs = kDocumentMs);
    // Sends a request to the running helper and returns at once; answer (if given) is called
    // from the event loop once the answer is in, or the helper is gone, unless context has been
    // deleted by then. Never starts a helper.
    void send(QJsonObject request, QObject* context, Answer answer = {});
    // Whether a helper runs or can be started.
    bool start(QString* problem);
    // Whether LibreOfficeKit is there to start and has not failed to: else office documents
    // are shown as PDF previews.
    bool usable() const;

signals:
    // LibreOffice changed what it shows of document doc (its pages, cursor or selection);
    // parts holds the sizes of the pages when they changed too.
    void changed(int doc, const QJsonObject& event);
    // The helper ended while documents were open; every document of it is gone.
    void lost(const QString& reason);

private:
    struct Pending
    {
        QPointer<QObject> context;
        Answer answer;
    };

    OfficeHelper();
    // Sends one request to the running helper and waits for its answer.
    std::optional<QJsonObject> exchange(QJsonObject request, QString* problem, int timeoutMs);
    void drop(const QString& reason);
    void readArrived();
    // Takes the messages that have arrived; the answer to request id (of a waiting call), if
    // among them. The others are handled at once, or after the call when one waits.
    std::optional<QJsonObject> takeMessages(int id);
    void handle(const QJsonObject& message);
    void watch();

    QProcess* m_process = nullptr;
    QLocalSocket* m_socket = nullptr;
    QTimer* m_watchdog;
    QByteArray m_buffer;
    int m_nextId = 0;
    bool m_inCall = false;
    bool m_cannotStart = false; // once LibreOfficeKit failed to start, for good
    std::map<int, Pending> m_pending;
    QList<QJsonObject> m_deferred; // arrived during a waiting call, handled after it
    QDeadlineTimer m_silence;      // since the helper last said anything while it owed answers
};
