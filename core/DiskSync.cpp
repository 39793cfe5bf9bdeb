#include "core/DiskSync.h"

#include <QFile>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <latch>
#include <thread>
#include <vector>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#endif
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// Enough flushes under way for the file system to gather them into one journal commit; more
// threads only wait for the same commit.
constexpr int kThreads = 8;

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

#ifdef Q_OS_UNIX
// The file's handle: the caller's, or one opened by its path (-1 when that fails).
int openForSync(const DurableSync::File& file)
{
    return file.handle >= 0
               ? file.handle
               : ::open(QFile::encodeName(file.path).constData(), O_RDONLY | O_CLOEXEC);
}

// The error number of a file's flush, 0 when its data is on the disk.
int syncData(int fd)
{
#ifdef Q_OS_LINUX
    return ::fdatasync(fd) == 0 ? 0 : errno;
#else
    return ::fsync(fd) == 0 ? 0 : errno;
#endif
}
#endif

} // namespace

QStringList DiskSync::syncFiles(const QList<File>& files)
{
    QStringList out(files.size());
    if (files.isEmpty()) {
        return out;
    }
#ifdef Q_OS_UNIX
    std::vector<int> errors(size_t(files.size()), 0);
#ifdef Q_OS_LINUX
    if (m_way == Way::WholeFileSystem) {
        const int fd = openForSync(files.first());
        const int error = fd < 0 ? errno : (::syncfs(fd) == 0 ? 0 : errno);
        if (fd >= 0 && files.first().handle < 0) {
            ::close(fd);
        }
        std::fill(errors.begin(), errors.end(), error);
    } else
#endif
    {
        // First every file's writing is started, then each is waited for: the first flush
        // then commits the journal with all the files' blocks in it, and the rest find little
        // left to do.
        const int threads = int(std::min<qsizetype>(kThreads, files.size()));
        std::vector<int> handles(size_t(files.size()), -1);
        std::atomic<qsizetype> started{0};
        std::atomic<qsizetype> waited{0};
        std::latch ready(threads);
        auto work = [&] {
            for (qsizetype i = started++; i < files.size(); i = started++) {
                const int fd = openForSync(files.at(i));
                handles[size_t(i)] = fd;
                if (fd < 0) {
                    errors[size_t(i)] = errno;
                }
#ifdef Q_OS_LINUX
                else {
                    sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
                }
#endif
            }
            ready.arrive_and_wait();
            for (qsizetype i = waited++; i < files.size(); i = waited++) {
                const int fd = handles[size_t(i)];
                if (fd >= 0) {
                    errors[size_t(i)] = syncData(fd);
                    if (files.at(i).handle < 0) {
                        ::close(fd);
                    }
                }
            }
        };
        std::vector<std::thread> helpers;
        for (int t = 1; t < threads; ++t) {
            helpers.emplace_back(work);
        }
        work();
        for (std::thread& helper : helpers) {
            helper.join();
        }
    }
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (errors[size_t(i)] != 0) {
            out[i] = systemReason(errors[size_t(i)]);
        }
    }
#else
    Q_UNUSED(m_way);
    for (qsizetype i = 0; i < files.size(); ++i) {
        const File& file = files.at(i);
        if (file.handle >= 0) {
            if (!FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(file.handle)))) {
                out[i] = QStringLiteral("无法写入磁盘(错误 %1)").arg(GetLastError());
            }
            continue;
        }
        QFile f(file.path);
        if (!f.open(QIODevice::ReadWrite) ||
            !FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(f.handle())))) {
            out[i] = f.errorString();
        }
    }
#endif
    return out;
}

QString DiskSync::syncFolder(const QString& folder)
{
#ifdef Q_OS_UNIX
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return systemReason(errno);
    }
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    // A file system that cannot flush a folder writes its names with the files (EINVAL).
    return error == 0 || error == EINVAL ? QString() : systemReason(error);
#else
    // NTFS writes a folder's names in its own journal, with the files' flush.
    Q_UNUSED(folder);
    return {};
#endif
}
