/*
 * Decides whether a database path lies on a network mount and shows the user one notice about it.
 * The test depends on the platform: the file system's type number on Linux, the path's form and
 * drive type on Windows, and a plain "no" elsewhere. An environment variable with a path prefix is
 * looked at first and can only turn the answer to "yes". The two functions do not call each other;
 * the caller joins them.
 */
#include "storage/NetworkFileSystem.h"

#include "storage/DatabaseErrorHandler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_LINUX
#include <sys/vfs.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
#endif

bool IsOnNetworkFileSystem(const QString& path)
{
    // Tests and odd set-ups can declare a folder remote.
    const QString forced = qEnvironmentVariable("KELVASTRA_TREAT_AS_NETWORK");
    if (!forced.isEmpty() && QFileInfo(path).absoluteFilePath().startsWith(forced)) {
        return true;
    }
#ifdef Q_OS_LINUX
    struct statfs info
    {
    };
    // The folder is asked about, not the file, so a database that is still to be made gets an
    // answer too. A failed query counts as local.
    if (::statfs(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &info) != 0) {
        return false;
    }
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0x6969UL:     // NFS
    case 0x517BUL:     // SMB
    case 0xFF534D42UL: // CIFS
    case 0xFE534D42UL: // SMB2
    case 0x65735546UL: // FUSE (sshfs and friends)
    case 0x01021997UL: // 9p
    case 0x73757245UL: // Coda
    case 0x5346414FUL: // AFS
        return true;
    default:
        return false;
    }
#elif defined(Q_OS_WIN)
    const QString native = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    if (native.startsWith(QStringLiteral("\\\\"))) {
        return true;
    }
    // The drive's root, such as "C:\" from "C:\data\a.db".
    const QString root = native.left(3);
    return GetDriveTypeW(reinterpret_cast<const wchar_t*>(root.utf16())) == DRIVE_REMOTE;
#else
    Q_UNUSED(path);
    return false;
#endif
}

void WarnAboutNetworkDatabase(const QString& path)
{
    static bool told = false;
    if (told) {
        return;
    }
    // Set before the notice goes out, so a call made while it is being shown stays silent.
    told = true;
    TellDatabaseNotice(
        QStringLiteral("数据库“%1”在网络文件夹上。\n几台电脑同时写同一个数据库文件可能损坏积件库;"
                       "几台电脑共用一个积件库时,请改用数据库服务器(见说明文件 README 中"
                       "“Several computers”一节)。")
            .arg(QDir::toNativeSeparators(path)),
        Msg::Exclamation);
}
