#pragma once

// What a benchmark reads of a process's memory: a field of its /proc status file (VmRSS:,
// VmHWM:), in KiB.

#include <QByteArray>
#include <QFile>
#include <QString>

// The field of the status file (/proc/PID/status) in KiB; 0 when the file or field is not there.
inline long StatusKiB(const QString& statusFile, const char* field)
{
    QFile status(statusFile);
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLong();
        }
    }
    return 0;
}

inline long StatusKiB(qint64 pid, const char* field)
{
    return StatusKiB(QStringLiteral("/proc/%1/status").arg(pid), field);
}
