/*
 * Judges a library by comparing its database rows with the files in its folder. InspectLibrary()
 * first proves that the database opens, then walks the attachment rows, collecting the stored
 * names as it checks each file's digest. The folder is listed last, because only the complete set
 * of names tells which files belong to no row. Such files are counted but are not problems, so a
 * library holding leftovers can still be consistent.
 */
#include "support/LibraryConsistency.h"

#include "core/Paths.h"
#include "core/UnfinishedCopy.h"
#include "storage/DatabaseConnection.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

// Gives the raw 32-byte digest, not hex, and an empty array when the file cannot be opened.
QByteArray FileSha256(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    return hash.result();
}

// "Data.mdb.creating-4711" matches, while ".creating-4711" does not, since a name must stand
// before the suffix. The dot option lets that name contain a line break.
bool IsTemporaryCopyName(const QString& fileName)
{
    // What the library check itself recognises (import and migration copies), a saved copy
    // (".kelvastra-PID-HEX.part") and a database being made ("Data.mdb.creating-PID").
    static const QRegularExpression temporary(
        QStringLiteral(R"re(^(\.kelvastra-\d+-[0-9a-f]+\.part|.+\.creating-\d+)$)re"),
        QRegularExpression::DotMatchesEverythingOption);
    return IsUnfinishedCopyName(fileName) || temporary.match(fileName).hasMatch();
}

LibraryInspection InspectLibrary(const QString& database, const QString& folder,
                                 const AcceptedDigests& accepted)
{
    LibraryInspection out;
    DatabaseConnection db(database);
    db.setReportErrors(false);
    if (!db.isOpen()) {
        out.problems << QStringLiteral("the database does not open: %1").arg(db.openError());
        // Without a connection there are no rows to judge the folder by, so the inspection ends
        // here.
        return out;
    }
    if (db.dialect().engine() == SqlDialect::SQLite) {
        QSqlQuery q(db.conn());
        // SQLite answers a sound database with the single row "ok"; otherwise the first finding is
        // reported, or the query's error when no row came.
        if (!q.exec(QStringLiteral("PRAGMA integrity_check")) || !q.next() ||
            q.value(0).toString() != QStringLiteral("ok")) {
            out.problems << QStringLiteral("integrity_check: %1")
                                .arg(q.isValid() ? q.value(0).toString() : q.lastError().text());
        }
    }
    const QString base = WithTrailingSeparator(folder);
    QSet<QString> named;
    bool read = db.ReadRows(
        QStringLiteral("SELECT CurrentUser, FileName, FolderName, SaveFileName FROM tblAttachment"),
        {}, [&](const QSqlQuery& row) {
            ++out.rows;
            const QString item =
                QStringLiteral("%1|%2|%3")
                    .arg(row.value(0).toString(), row.value(1).toString(), row.value(2).toString());
            const QString stored = row.value(3).toString();
            if (out.items.contains(item)) {
                out.problems << QStringLiteral("two rows for one item: %1").arg(item);
            }
            // Of two rows for one item, the later one's stored name is kept.
            out.items.insert(item);
            out.storedNameOf.insert(item, stored);
            if (named.contains(stored)) {
                out.problems << QStringLiteral("two rows name the stored file %1").arg(stored);
            }
            named.insert(stored);
            const QString file = base + stored;
            // An empty stored name would make the path the folder itself, so it is tested
            // separately.
            if (stored.isEmpty() || !QFileInfo(file).isFile()) {
                out.problems << QStringLiteral("row %1 names a missing file %2").arg(item, stored);
                return;
            }
            const QString source = row.value(2).toString() + u'/' + row.value(1).toString();
            QSet<QByteArray> digests = accepted ? accepted(source) : QSet<QByteArray>();
            // Without accepted digests the source is hashed as it is now. A missing source gives
            // an empty digest, which no readable stored file matches.
            if (digests.isEmpty()) {
                digests.insert(FileSha256(source));
            }
            if (!digests.contains(FileSha256(file))) {
                out.problems << QStringLiteral("the stored file %1 of %2 is not a complete copy")
                                    .arg(stored, item);
            }
        });
    if (!read) {
        out.problems << QStringLiteral("the items cannot be read: %1").arg(db.lastError());
    }
    // Hidden files must be listed, because the saved copies' temporary names start with a dot.
    // After a failed read the names are incomplete, and files of unread rows count as unnamed.
    const QStringList files = QDir(base).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : files) {
        if (named.contains(name)) {
            continue;
        }
        if (IsTemporaryCopyName(name)) {
            ++out.leftoverTemporaries;
        } else {
            ++out.unnamedFiles;
        }
    }
    return out;
}
