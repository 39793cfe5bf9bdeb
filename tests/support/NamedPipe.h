#pragma once

// A named pipe for a test of code that must refuse one at once. Opening a pipe for reading
// waits for a writer; should the code under test wait so, the pipe's other end is opened
// after a while and fired() tells that it had to be, so the test fails instead of hanging.

#include <QString>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class NamedPipe
{
public:
    explicit NamedPipe(const QString& path, int patienceMs = 10000);
    ~NamedPipe();
    NamedPipe(const NamedPipe&) = delete;
    NamedPipe& operator=(const NamedPipe&) = delete;

    bool made() const { return m_made; }
    QString path() const { return m_path; }
    // Whether a reader was left waiting on the pipe and had to be let go.
    bool fired() const { return m_fired; }

private:
    QString m_path;
    bool m_made = false;
    std::atomic<bool> m_fired{false};
    bool m_done = false;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::thread m_watch;
};
