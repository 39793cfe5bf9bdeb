#pragma once

// The kelvastra-office helpers of the content readers' own, kept running between documents:
// they turn an office document of the older binary formats into the zip-and-XML format of its
// kind far sooner than a LibreOffice started for each file. Two of them, so that one document's
// loading overlaps another's saving. Each is started on first use, started again when it has
// died, stopped with stop(), and asked one document at a time; its process and socket live on
// a thread of its own that lasts as long as the program, since the system ends a child when the
// thread that started it ends.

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

    static constexpr int kHelpers = 2;

    // Saves the document at input as format ("docx", "xlsx", "pptx" or "pdf") into output through
    // one of the helpers, taken in turn; blocks until done or limitMs have passed (then that helper
    // is stopped). From any thread but the helpers' own.
    static Outcome convert(const QString& input, const QString& output, const QString& format,
                           int limitMs, QString* reason);
    // Ends the helpers at once, from any thread: conversions under way fail.
    static void stopAll();
    // How many documents the helpers have converted since the program started.
    static qint64 converted();

private:
    explicit WarmOfficeConverter(int index);
    static WarmOfficeConverter& helper(int index);

    Outcome convertHere(const QString& input, const QString& output, const QString& format,
                        int limitMs, QString* reason);
    void stop();

    Outcome work(const QString& input, const QString& output, const QString& format, int limitMs,
                 QString* reason);
    bool ensureRunning();
    void drop();

    const int m_index;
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
