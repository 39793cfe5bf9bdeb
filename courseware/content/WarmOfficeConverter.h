#pragma once

// A kelvastra-office of the content readers' own, kept running between documents: it turns an
// office document of the older binary formats into the zip-and-XML format of its kind far
// sooner than a LibreOffice started for each file. Started on first use, started again when it
// has died, stopped with stop(). The reading threads ask it one at a time; the process and its
// socket live on a thread of this class's own that lasts as long as the program, since the
// system ends a child when the thread that started it ends.

#include <QMutex>
#include <QString>
#include <atomic>

class QLocalSocket;
class QProcess;
class QTemporaryDir;
class QThread;
class QObject;

class WarmOfficeConverter final
{
public:
    enum class Outcome
    {
        Converted,
        Failed,      // reason says why, in Chinese
        Unavailable, // no helper or no LibreOfficeKit here: convert some other way
    };

    static WarmOfficeConverter& shared();

    // Saves the document at input as format ("docx", "xlsx" or "pptx") into output; blocks
    // until done or limitMs have passed (then the helper is stopped). From any thread but the
    // converter's own.
    Outcome convert(const QString& input, const QString& output, const QString& format, int limitMs,
                    QString* reason);
    // Ends the helper at once, from any thread: a conversion under way fails.
    void stop();
    // How many documents the helper has converted since the program started.
    qint64 converted() const { return m_converted.load(); }

private:
    WarmOfficeConverter();

    Outcome work(const QString& input, const QString& output, const QString& format, int limitMs,
                 QString* reason);
    bool ensureRunning();
    void drop();

    QMutex m_lock;
    QThread* m_thread;
    QObject* m_context; // lives on m_thread
    QTemporaryDir* m_profile = nullptr;
    QProcess* m_process = nullptr;
    QLocalSocket* m_socket = nullptr;
    QByteArray m_buffer;
    int m_nextId = 0;
    int m_started = 0;
    bool m_cannotStart = false;
    bool m_asking = false; // a request waits for its answer
    std::atomic<qint64> m_group{0};
    std::atomic<qint64> m_converted{0};
};
