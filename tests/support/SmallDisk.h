#pragma once

#include <QString>
#include <QTemporaryDir>

// A folder on a file system of its own that holds only `bytes` (a tmpfs), for runs that fill
// the disk. Mounting needs the superuser: elsewhere available() is false and why() says so,
// for the test to skip with.
class SmallDisk
{
public:
    explicit SmallDisk(qint64 bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool available() const { return m_mounted; }
    QString why() const { return m_why; }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_why;
};
