#pragma once

// The module's side of kelvastra-office, the process that hosts LibreOfficeKit: started on
// first use and kept warm, one for every office document view. A request waits for its
// answer; a helper that dies or stops answering is ended and reported through lost, and the
// next request starts a new one.

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <optional>

class QLocalSocket;
class QProcess;

class OfficeHelper final : public QObject
{
    Q_OBJECT

public:
    static OfficeHelper& shared();

    // The answer to one request ("ok" true), or no answer and why in *problem.
    std::optional<QJsonObject> call(QJsonObject request, QString* problem, int timeoutMs = 30000);
    // Whether a helper runs or can be started.
    bool start(QString* problem);
    // Whether LibreOfficeKit is there to start and has not failed to: else office documents
    // are shown as PDF previews.
    bool usable() const;

signals:
    // LibreOffice changed what it shows of document doc (its pages, cursor or selection).
    void changed(int doc);
    // The helper ended while documents were open; every document of it is gone.
    void lost(const QString& reason);

private:
    OfficeHelper() = default;
    void drop(const QString& reason);
    // Takes the messages that have arrived; the answer to request id, if among them.
    std::optional<QJsonObject> takeMessages(int id);

    QProcess* m_process = nullptr;
    QLocalSocket* m_socket = nullptr;
    QByteArray m_buffer;
    int m_nextId = 0;
    bool m_inCall = false;
    bool m_cannotStart = false; // once LibreOfficeKit failed to start, for good
};
