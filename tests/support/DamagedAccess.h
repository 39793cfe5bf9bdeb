#pragma once

// Copies of a valid Access (Jet 4) file made unreadable or locked the ways real files are:
// cut short (a copy that stopped), a bit flipped (a bad sector, a flaky stick), a page's
// header overwritten, a database password set or the file encrypted as Access does it.
// Deterministic: fixed offsets read from the file's own layout, and a seeded generator.

#include <QByteArray>
#include <QList>
#include <QString>

struct DamagedAccess
{
    QString name;
    QByteArray bytes;

    // A few dozen damaged copies of valid: truncations, flips of the bytes that hold the
    // row counts, row offsets, usage maps and definitions, smashed page headers, and
    // seeded flips of whatever bytes the file holds.
    static QList<DamagedAccess> CopiesOf(const QByteArray& valid);

    // valid with a database password, stored as Access stores it: masked by the header's
    // fixed RC4 stream and, from Jet 4 on, by the file's creation date.
    static QByteArray WithPassword(const QByteArray& valid, const QString& password,
                                   double creationDate);
    // valid with only a creation date set (and still no password): the date then masks
    // the empty password field into bytes that are not zero.
    static QByteArray WithCreationDate(const QByteArray& valid, double creationDate);
    // valid turned into an .accdb of Access 2007, its pages from the catalog on encrypted
    // (here: noise, which is what they are without the key).
    static QByteArray AsEncryptedAccdb(const QByteArray& valid);
    // The same .accdb left unencrypted: libmdb reads it as it is.
    static QByteArray AsAccdb(const QByteArray& valid);
};
