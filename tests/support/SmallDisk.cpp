/*
 * Mounts a tmpfs of the requested size over a temporary folder and unmounts it at the end, keeping
 * the reason as text whenever the mount did not come about.
 */
#include "support/SmallDisk.h"

#include <QProcess>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

SmallDisk::SmallDisk(qint64 bytes)
{
#ifdef Q_OS_UNIX
    if (::geteuid() != 0) {
        m_why = QStringLiteral("mounting a small file system needs the superuser");
        return;
    }
    QProcess mount;
    mount.start(QStringLiteral("mount"),
                {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                 QStringLiteral("size=%1").arg(bytes), QStringLiteral("tmpfs"), m_dir.path()});
    mount.waitForFinished();
    m_mounted = mount.exitStatus() == QProcess::NormalExit && mount.exitCode() == 0;
    if (!m_mounted) {
        m_why = QStringLiteral("mount failed: %1")
                    .arg(QString::fromLocal8Bit(mount.readAllStandardError()));
    }
#else
    Q_UNUSED(bytes);
    m_why = QStringLiteral("small file systems are made on Unix only");
#endif
}

SmallDisk::~SmallDisk()
{
    // The unmount has to come before m_dir's own destructor removes the folder; -l detaches it
    // even while a file on it is still open.
    if (m_mounted) {
        QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_dir.path()});
    }
}
