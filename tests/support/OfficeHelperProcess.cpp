/*
 * Finds the helper by reading the stat file of each /proc entry and matching its name, its parent
 * and its state.
 */
#include "support/OfficeHelperProcess.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <unistd.h>

pid_t OfficeHelperProcess()
{
    const QString me = QString::number(getpid());
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        // "pid (name) state parent ...": the name is cut to 15 characters.
        const QString line = QString::fromLocal8Bit(stat.readAll());
        // The name may itself hold parentheses, so the last one ends it. In "412 (kelvastra-offic)
        // S 400", the fields after it are S and parent 400; Z marks a process that has ended but
        // is not yet reaped.
        const qsizetype close = line.lastIndexOf(u')');
        const QStringList after = line.mid(close + 2).split(u' ');
        if (line.contains(u"(kelvastra-offic") && after.size() > 1 && after.at(1) == me &&
            after.at(0) != u"Z") {
            return pid_t(entry.toInt());
        }
    }
    return 0;
}
