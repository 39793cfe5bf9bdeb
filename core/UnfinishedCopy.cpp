#include "core/UnfinishedCopy.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QRegularExpression>

QString StoreCopyName()
{
    return QStringLiteral(".store-%1-%2.part")
        .arg(QCoreApplication::applicationPid())
        .arg(QRandomGenerator::global()->generate(), 0, 16);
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
