#include "core/FileCopy.h"

#include "core/UnfinishedCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#ifdef Q_OS_WIN
#include <io.h>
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
                bool writeBehind, QString& error)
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
        if (writeBehind && total > kChunk) {
            // The disk starts writing this part now, while the next one is copied, so that
            // little is left to wait for at the end.
            sync_file_range(out, done, n, SYNC_FILE_RANGE_WRITE);
        }
        done += n;
        if (progress) {
            progress(done, total);
        }
    }
    return true;
}
#endif

// Writes what the system holds of the file to the disk.
bool syncData(QFile& file)
{
#ifdef Q_OS_WIN
    return FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(file.handle())));
#elif defined(Q_OS_LINUX)
    return ::fdatasync(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

// How far a copy goes towards the disk before it returns.
enum class Flush
{
    None,    // in the system's memory
    Started, // the disk is writing a large copy while it is made, but nothing waits for it
    Done,    // on the disk
};

enum class Side
{
    None,
    Source,
    Target,
};

QString copyWholeFile(const QByteArray& nativeSource, const QString& target,
                      const std::function<void(qint64, qint64)>& progress, Flush flush,
                      Side& failed);

// The steps below say why they failed in a text, empty when they did not.
Result<> resultOf(const QString& error)
{
    if (error.isEmpty()) {
        return Ok();
    }
    return Fail(error);
}

} // namespace

Result<> CopyWholeFile(const QString& source, const QString& target,
                       const std::function<void(qint64, qint64)>& progress)
{
    return CopyWholeFile(QFile::encodeName(source), target, progress);
}

Result<> CopyWholeFile(const QByteArray& nativeSource, const QString& target,
                       const std::function<void(qint64, qint64)>& progress)
{
    Side failed = Side::None;
    return resultOf(copyWholeFile(nativeSource, target, progress, Flush::None, failed));
}

Result<> CopyWholeFileDurably(const QByteArray& nativeSource, const QString& target,
                              const std::function<void(qint64, qint64)>& progress)
{
    Side failed = Side::None;
    return resultOf(copyWholeFile(nativeSource, target, progress, Flush::Done, failed));
}

namespace {

QString copyWholeFile(const QByteArray& nativeSource, const QString& target,
                      const std::function<void(qint64, qint64)>& progress, Flush flush,
                      Side& failed)
{
    const bool durable = flush == Flush::Done;
    failed = Side::Source;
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
        failed = Side::Target;
        return out.errorString();
    }
    failed = Side::None;
    const qint64 total = in.size();
    QString error;
    bool copied = false;
#ifdef Q_OS_LINUX
    copied = kernelCopy(in.handle(), out.handle(), total, progress, flush != Flush::None, error);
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
    if (error.isEmpty() && durable && !syncData(out)) {
        error = systemReason(errno);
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

} // namespace

Result<> ReplaceFile(const QString& from, const QString& to)
{
#ifdef Q_OS_WIN
    if (!MoveFileExW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(from).utf16()),
                     reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(to).utf16()),
                     MOVEFILE_REPLACE_EXISTING)) {
        return Fail(QStringLiteral("无法移动文件(错误 %1)").arg(GetLastError()));
    }
    return Ok();
#else
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        return Fail(systemReason(errno));
    }
    return Ok();
#endif
}

namespace {

enum class Claim
{
    Made,
    Taken,
    Unsupported, // the file system has no hard links
    Failed,
};

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

#ifdef Q_OS_UNIX
// Gives the complete temporary file a second name; fails when the name is taken.
Claim linkTo(const QString& temp, const QString& target, QString& error)
{
    if (::link(native(temp).constData(), native(target).constData()) == 0) {
        return Claim::Made;
    }
    switch (errno) {
    case EEXIST:
        return Claim::Taken;
    case EPERM: // file systems without hard links (FAT, some network shares)
    case EOPNOTSUPP:
    case ENOSYS:
    case EMLINK:
        return Claim::Unsupported;
    default:
        error = systemReason(errno);
        return Claim::Failed;
    }
}
#endif

// Creates an empty file that must not exist yet: the name is then ours to replace.
Claim reserve(const QString& target, QString& error)
{
#ifdef Q_OS_UNIX
    const int fd =
        ::open(native(target).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
        ::close(fd);
        return Claim::Made;
    }
    if (errno == EEXIST) {
        return Claim::Taken;
    }
    error = systemReason(errno);
    return Claim::Failed;
#else
    QFile f(target);
    if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        f.close();
        return Claim::Made;
    }
    if (QFileInfo::exists(target)) {
        return Claim::Taken;
    }
    error = f.errorString();
    return Claim::Failed;
#endif
}

} // namespace

namespace {

QString withSeparator(const QString& folder)
{
    if (!folder.isEmpty() && !folder.endsWith(u'/') && !folder.endsWith(u'\\')) {
        return folder + u'/';
    }
    return folder;
}

StagedCopy stage(const QByteArray& nativeSource, const QString& folder,
                 const std::function<void(qint64, qint64)>& progress, Flush flush)
{
    StagedCopy out;
    out.temporary = withSeparator(folder) + StoreCopyName();
    Side failed = Side::None;
    out.error = copyWholeFile(nativeSource, out.temporary, progress, flush, failed);
    if (!out.error.isEmpty()) {
        out.folderFailed = failed == Side::Target;
        out.temporary.clear();
    }
    return out;
}

#ifdef Q_OS_UNIX
// Copies from one open file into another, in the kernel where it can; empty text, or why it
// failed.
QString copyHandles(int in, int out, qint64 total,
                    const std::function<void(qint64, qint64)>& progress)
{
    QString error;
#ifdef Q_OS_LINUX
    if (kernelCopy(in, out, total, progress, true, error)) {
        return error;
    }
#endif
    std::vector<char> buffer(size_t(std::clamp<qint64>(total, 1, kChunk)));
    qint64 done = 0;
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return systemReason(errno);
        }
        if (n == 0) {
            return {};
        }
        for (ssize_t written = 0; written < n;) {
            const ssize_t w = ::write(out, buffer.data() + written, size_t(n - written));
            if (w < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return systemReason(errno);
            }
            written += w;
        }
        done += n;
        if (progress) {
            progress(done, total);
        }
    }
}

// The copy made with plain system calls, each once: the source opened and looked at once (or
// not at all when its size is known), the copy created and left open for its flush.
StagedCopy stageOpen(const QByteArray& nativeSource, qint64 sourceSize, const QString& folder,
                     const std::function<void(qint64, qint64)>& progress)
{
    StagedCopy out;
    const int in = ::open(nativeSource.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        out.error = systemReason(errno);
        return out;
    }
    const auto closeSource = qScopeGuard([in] { ::close(in); });
    qint64 total = sourceSize;
    if (total < 0) {
        struct stat st;
        if (::fstat(in, &st) != 0) {
            out.error = systemReason(errno);
            return out;
        }
        if (S_ISDIR(st.st_mode)) {
            out.error = QStringLiteral("这是一个文件夹,不是文件");
            return out;
        }
        total = st.st_size;
    }
    // A name left by a killed process whose id has come back is only skipped.
    const QString dir = withSeparator(folder);
    int fd = -1;
    for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
        out.temporary = dir + StoreCopyName();
        fd = ::open(native(out.temporary).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                    0666);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        out.error = systemReason(errno);
        out.folderFailed = true;
        out.temporary.clear();
        return out;
    }
    out.error = copyHandles(in, fd, total, progress);
    if (!out.error.isEmpty()) {
        ::close(fd);
        ::unlink(native(out.temporary).constData());
        out.temporary.clear();
        return out;
    }
    out.handle = fd;
    out.size = total;
    return out;
}
#endif

} // namespace

StagedCopy StageCopy(const QByteArray& nativeSource, const QString& folder,
                     const std::function<void(qint64, qint64)>& progress, qint64 sourceSize)
{
#ifdef Q_OS_UNIX
    return stageOpen(nativeSource, sourceSize, folder, progress);
#else
    Q_UNUSED(sourceSize);
    StagedCopy out = stage(nativeSource, folder, progress, Flush::Started);
    out.size = out.temporary.isEmpty() ? 0 : QFileInfo(out.temporary).size();
    return out;
#endif
}

void CloseStagedCopy(StagedCopy& copy)
{
#ifdef Q_OS_UNIX
    if (copy.handle >= 0) {
        ::close(copy.handle);
    }
#endif
    copy.handle = -1;
}

StoredCopy NameStagedCopy(const QString& temporary, const QString& folder,
                          const std::function<QString(int)>& names, int first)
{
    StoredCopy out;
    const QString dir = withSeparator(folder);
    bool linked = false;
#ifdef Q_OS_UNIX
    linked = true;
#endif
    for (int attempt = first;; ++attempt) {
        const QString name = names(attempt);
        if (name.isEmpty()) {
            out.error = QStringLiteral("找不到空闲的存储文件名");
            out.folderFailed = true;
            break;
        }
        const QString target = dir + name;
        QString error;
        Claim claim = Claim::Unsupported;
#ifdef Q_OS_UNIX
        if (linked) {
            claim = linkTo(temporary, target, error);
            if (claim == Claim::Unsupported) {
                linked = false;
            }
        }
#endif
        if (!linked) {
            claim = reserve(target, error);
            if (claim == Claim::Made) {
                if (Result<> moved = ReplaceFile(temporary, target); !moved) {
                    error = moved.error();
                    QFile::remove(target);
                    claim = Claim::Failed;
                }
            }
        }
        if (claim == Claim::Taken) {
            continue;
        }
        if (claim == Claim::Failed) {
            out.error = error;
            out.folderFailed = true;
            break;
        }
        out.name = name;
        out.attempt = attempt;
        break;
    }
    return out;
}

StoredCopy StoreCopyUnderFreeName(const QByteArray& nativeSource, const QString& folder,
                                  const std::function<QString(int)>& names, int first,
                                  const std::function<void(qint64, qint64)>& progress)
{
    const StagedCopy staged = stage(nativeSource, folder, progress, Flush::Done);
    if (!staged.error.isEmpty()) {
        StoredCopy out;
        out.error = staged.error;
        out.folderFailed = staged.folderFailed;
        return out;
    }
    const StoredCopy out = NameStagedCopy(staged.temporary, folder, names, first);
    // After a link the temporary name goes; after a move it is gone already.
    QFile::remove(staged.temporary);
    return out;
}
