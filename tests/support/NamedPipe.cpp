/*
 * The constructor makes a FIFO and starts a thread that, each time patienceMs passes, tries to
 * open the write end without blocking. The destructor stops and joins that thread before it
 * removes the pipe.
 */
#include "support/NamedPipe.h"

#include <QFile>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

NamedPipe::NamedPipe(const QString& path, int patienceMs) : m_path(path)
{
    const QByteArray name = QFile::encodeName(path);
    m_made = ::mkfifo(name.constData(), 0600) == 0;
    if (!m_made) {
        return;
    }
    m_watch = std::thread([this, name, patienceMs] {
        std::unique_lock<std::mutex> lock(m_lock);
        while (!m_done) {
            if (m_wake.wait_for(lock, std::chrono::milliseconds(patienceMs)) ==
                std::cv_status::timeout) {
                // Succeeds only while a reader waits on the pipe: that reader then goes on.
                const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    m_fired = true;
                    ::close(fd);
                }
            }
        }
    });
}

NamedPipe::~NamedPipe()
{
    if (m_watch.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // Set under the lock, so the watcher cannot miss the change between testing m_done and
            // starting to wait.
            m_done = true;
        }
        m_wake.notify_all();
        m_watch.join();
    }
    if (m_made) {
        QFile::remove(m_path);
    }
}
