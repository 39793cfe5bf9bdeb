#pragma once

// What a batch of imports came to, file by file as their outcomes arrive: the import window
// and kelvastra-db import both report from it.

#include "library/ImportFile.h"

#include <QList>
#include <QString>
#include <QStringList>

struct ImportTally
{
    struct Failure
    {
        QString name;
        QString error;
    };

    int imported = 0;
    QStringList declined; // a duplicate that was neither overwritten nor renamed
    QList<Failure> failures;
    QStringList legacyNames; // recorded under a name that was not UTF-8, read as GB18030

    // Counts one file's outcome; name is the file as the user knows it.
    void settle(const QString& name, const ImportOutcome& outcome, bool legacyName);
    int settled() const { return imported + int(declined.size()) + int(failures.size()); }
};
