#include "core/UnfinishedCopy.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <atomic>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#endif

QString StoreCopyName()
{
    // The process id and a count that starts at random: a name per copy without asking the
    // system for either again.
    static const QString prefix =
        QStringLiteral(".store-%1-").arg(QCoreApplication::applicationPid());
    static std::atomic<quint64> next{QRandomGenerator::global()->generate64() >> 8};
    return prefix + QString::number(next++, 16) + QStringLiteral(".part");
}

QString MigrationCopyName(const QString& storedName)
{
    return u'.' + storedName + QStringLiteral(".migrating");
}

bool IsUnfinishedCopyName(const QString& name)
{
    // A migration adds "~" while the name is taken by a stored file itself.
    static const QRegularExpression pattern(
        QStringLiteral(
            "^\\.(store-[0-9]+-[0-9a-f]+\\.part|.+(\\.part-[0-9]+-[0-9a-f]+|\\.migrating~*))$"),
        QRegularExpression::DotMatchesEverythingOption);
    return pattern.match(name).hasMatch();
}

bool WriterOfNameHasEnded(const QString& name)
{
    static const QRegularExpression withWriter(
        QStringLiteral("^(?:\\.store-([0-9]+)-[0-9a-f]+\\.part|\\..+\\.part-([0-9]+)-[0-9a-f]+|"
                       ".+\\.creating-([0-9]+)(?:-journal|-wal|-shm)?)$"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = withWriter.match(name);
    if (!m.hasMatch()) {
        return false;
    }
    QString digits;
    // Each alternative of the pattern has its own group, so at most one of the three holds digits.
    for (int i = 1; i <= 3 && digits.isEmpty(); ++i) {
        digits = m.captured(i);
    }
    bool ok = false;
    const qint64 pid = digits.toLongLong(&ok);
    // Zero and negative ids address process groups in kill(), and a number too long for 64 bits
    // clears ok.
    if (!ok || pid <= 0) {
        return false;
    }
#ifdef Q_OS_UNIX
    // With a 32-bit pid_t, 4294967301 would shrink to 5 and a different process would be tested.
    if (pid != qint64(pid_t(pid))) {
        return false;
    }
    // EPERM means a process of someone else: it runs.
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
#else
    return false;
#endif
}
