#include "core/UnfinishedCopy.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QRegularExpression>

QString ImportCopyName(const QString& storedName)
{
    return QStringLiteral(".%1.part-%2-%3")
        .arg(storedName)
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
        QStringLiteral("^\\..+(\\.part-[0-9]+-[0-9a-f]+|\\.migrating~*)$"),
        QRegularExpression::DotMatchesEverythingOption);
    return pattern.match(name).hasMatch();
}
