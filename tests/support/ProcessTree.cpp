/*
 * Reads the process table from /proc, one stat file per numeric folder. The lists are snapshots: a
 * process may start or end while one is taken, and descendantsOf() walks the parent links within a
 * single snapshot.
 */
#include "support/ProcessTree.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <optional>

namespace ProcessTree {

namespace {

std::optional<ProcessEntry> read(const QString& pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // A process can end between the listing of /proc and this read; it then counts as not there.
    if (!stat.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // "pid (name) state parent ...": the name may hold spaces and brackets.
    const QString line = QString::fromLocal8Bit(stat.readAll());
    const qsizetype open = line.indexOf(u'(');
    const qsizetype close = line.lastIndexOf(u')');
    // Skips the closing bracket and the space after it: "12 (a (b) c) S 1 ..." gives the name "a
    // (b) c", and after begins with "S" and "1".
    const QStringList after = line.mid(close + 2).split(u' ');
    if (open < 0 || close < open || after.size() < 2) {
        return std::nullopt;
    }
    ProcessEntry entry;
    entry.pid = pid_t(pid.toInt());
    entry.name = line.mid(open + 1, close - open - 1);
    entry.state = after.at(0).isEmpty() ? '?' : after.at(0).at(0).toLatin1();
    entry.parent = pid_t(after.at(1).toInt());
    return entry;
}

} // namespace

QList<ProcessEntry> all()
{
    QList<ProcessEntry> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        entry.toInt(&number);
        if (number) {
            if (const auto process = read(entry)) {
                found.append(*process);
            }
        }
    }
    return found;
}

QList<ProcessEntry> descendantsOf(pid_t pid)
{
    const QList<ProcessEntry> processes = all();
    QList<ProcessEntry> found;
    // The queue of parents still to look up: each child found joins it, so children come before
    // grandchildren in the result.
    QList<pid_t> parents{pid};
    while (!parents.isEmpty()) {
        const pid_t parent = parents.takeFirst();
        for (const ProcessEntry& process : processes) {
            if (process.parent == parent) {
                found.append(process);
                parents.append(process.pid);
            }
        }
    }
    return found;
}

bool alive(pid_t pid)
{
    const auto process = read(QString::number(pid));
    return process && process->state != 'Z' && process->state != 'X';
}

} // namespace ProcessTree
