#include "core/FileInUse.h"

#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace FileInUse {

bool lockedByOther(const QByteArray& native, int* error)
{
    *error = 0;
#ifdef Q_OS_UNIX
    int fd = -1;
    do {
        // Non-blocking, so that a named pipe does not wait for a writer.
        fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *error = errno;
        return *error == EACCES;
    }
    bool held = false;
    struct flock probe = {};
    probe.l_type = F_WRLCK; // conflicts with every lock another process may hold
    probe.l_whence = SEEK_SET;
    probe.l_start = 0;
    probe.l_len = 0; // to the end, however long the file gets
    if (::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) {
        held = true;
    }
    if (!held) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            ::flock(fd, LOCK_UN);
        } else if (errno == EWOULDBLOCK) {
            held = true;
        }
    }
    ::close(fd);
    return held;
#else
    Q_UNUSED(native);
    return false;
#endif
}

QStringList ownerFilesBeside(const QString& path)
{
    const QFileInfo info(path);
    const QDir dir = info.dir();
    const QString name = info.fileName();
    QStringList candidates{dir.filePath(QStringLiteral(".~lock.") + name + u'#'),
                           dir.filePath(QStringLiteral("~$") + name)};
    // Word shortens the owner file of a longer name by its first two characters:
    // "Document.docx" has "~$cument.docx".
    if (info.completeBaseName().size() >= 7) {
        candidates.append(dir.filePath(QStringLiteral("~$") + name.mid(2)));
    }
    candidates.removeIf([](const QString& candidate) { return !QFileInfo::exists(candidate); });
    return candidates;
}

bool isOwnerFile(const QString& name)
{
    return name.startsWith(QStringLiteral("~$")) || name.startsWith(QStringLiteral(".~lock."));
}

} // namespace FileInUse
