#include "core/FileCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr qint64 kChunk = 8 * 1024 * 1024;

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

#ifdef Q_OS_LINUX
// The kernel copies without the data passing through the program; false when the file
// system cannot, so that the portable loop takes over.
bool kernelCopy(int in, int out, qint64 total, const std::function<void(qint64, qint64)>& progress,
                QString& error)
{
    qint64 done = 0;
    while (done < total) {
        const ssize_t n =
            copy_file_range(in, nullptr, out, nullptr, size_t(std::min(kChunk, total - done)), 0);
        if (n < 0) {
            if (done == 0 &&
                (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                return false;
            }
            error = systemReason(errno);
            return true;
        }
        if (n == 0) {
            break; // the file got shorter while we copied
        }
        done += n;
        if (progress) {
            progress(done, total);
        }
    }
    return true;
}
#endif

} // namespace

QString CopyWholeFile(const QString& source, const QString& target,
                      const std::function<void(qint64, qint64)>& progress)
{
    return CopyWholeFile(QFile::encodeName(source), target, progress);
}

QString CopyWholeFile(const QByteArray& nativeSource, const QString& target,
                      const std::function<void(qint64, qint64)>& progress)
{
    QFile in;
#ifdef Q_OS_UNIX
    // Opened by its bytes: a name that is not UTF-8 has no QString that leads back to it.
    const int fd = ::open(nativeSource.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return QStringLiteral("这是一个文件夹,不是文件");
    }
    if (!in.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return in.errorString();
    }
#else
    in.setFileName(QFile::decodeName(nativeSource));
    if (!in.open(QIODevice::ReadOnly)) {
        return in.errorString();
    }
    if (QFileInfo(in.fileName()).isDir()) {
        return QStringLiteral("这是一个文件夹,不是文件");
    }
#endif
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        return out.errorString();
    }
    const qint64 total = in.size();
    QString error;
    bool copied = false;
#ifdef Q_OS_LINUX
    copied = kernelCopy(in.handle(), out.handle(), total, progress, error);
#endif
    if (!copied) {
        QByteArray buffer(int(std::min<qint64>(kChunk, std::max<qint64>(total, 1))),
                          Qt::Uninitialized);
        qint64 done = 0;
        for (;;) {
            const qint64 n = in.read(buffer.data(), buffer.size());
            if (n < 0) {
                error = in.errorString();
                break;
            }
            if (n == 0) {
                break;
            }
            // A disk that fills up takes part of a chunk without a word; only the next
            // write fails, and with the system's reason instead of "Unknown error".
            qint64 written = 0;
            while (written < n) {
                const qint64 w = out.write(buffer.constData() + written, n - written);
                if (w <= 0) {
                    error = out.errorString();
                    break;
                }
                written += w;
            }
            if (!error.isEmpty()) {
                break;
            }
            done += n;
            if (progress) {
                progress(done, total);
            }
        }
    }
    if (error.isEmpty() && !out.flush()) {
        error = out.errorString();
    }
    out.close();
    if (error.isEmpty() && out.error() != QFileDevice::NoError) {
        error = out.errorString();
    }
    if (!error.isEmpty()) {
        QFile::remove(target);
    }
    return error;
}

QString ReplaceFile(const QString& from, const QString& to)
{
#ifdef Q_OS_WIN
    if (!MoveFileExW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(from).utf16()),
                     reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(to).utf16()),
                     MOVEFILE_REPLACE_EXISTING)) {
        return QStringLiteral("无法移动文件(错误 %1)").arg(GetLastError());
    }
    return {};
#else
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        return systemReason(errno);
    }
    return {};
#endif
}
