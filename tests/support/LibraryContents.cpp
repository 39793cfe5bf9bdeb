/*
 * Turns a library, or a plain folder, into text lines, so that two of them can be compared as
 * string lists. LibraryContents() reads the users, items and usage rows, and replaces each stored
 * file by its digest, so a changed byte shows up as a changed line. The helpers write database
 * nulls as a word, which keeps them apart from empty text. FolderState() does the same for a
 * folder without looking at any database.
 */
#include "support/LibraryContents.h"

#include "core/PasswordHash.h"
#include "storage/DatabaseConnection.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

namespace {

QString dateText(const QVariant& v)
{
    // ISODate has whole seconds only, so times that differ by milliseconds give the same text.
    return v.isNull() ? QStringLiteral("null") : v.toDateTime().toString(Qt::ISODate);
}

QString valueText(const QVariant& v)
{
    return v.isNull() ? QStringLiteral("null") : v.toString();
}

} // namespace

QString FileDigest(const QString& file)
{
    QFile f(file);
    // An empty file still has a 64-digit digest, so an empty result means that the file could not
    // be opened.
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromLatin1(
        QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
}

QStringList LibraryContents(const QString& database, const QString& folder, bool hashesAlike)
{
    DatabaseConnection db(database);
    QStringList lines;
    Recordset users = db.OpenRecordset(QStringLiteral("SELECT * FROM tblUser ORDER BY UserName"));
    for (; !users.Eof(); users.MoveNext()) {
        // Only a real hash is replaced by the word. A password stored in any other form is shown
        // as it is, so it never compares equal to a hashed one.
        const QString password = users.Fields(QStringLiteral("Password")).toString();
        lines << QStringLiteral("user %1 %2 %3 %4")
                     .arg(users.Fields(QStringLiteral("UserName")).toString(),
                          users.Fields(QStringLiteral("UserLevel")).toString(),
                          users.Fields(QStringLiteral("UserID")).toString(),
                          hashesAlike && IsPasswordHash(password) ? QStringLiteral("hash")
                                                                  : password);
    }
    Recordset items =
        db.OpenRecordset(QStringLiteral("SELECT * FROM tblAttachment ORDER BY SaveFileName"));
    for (; !items.Eof(); items.MoveNext()) {
        const QString stored = items.Fields(QStringLiteral("SaveFileName")).toString();
        // A missing stored file does not stop the listing: its line just ends with an empty
        // digest.
        lines << QStringLiteral("item %1 %2 %3 %4 %5 %6 %7 %8")
                     .arg(items.Fields(QStringLiteral("FileName")).toString(), stored,
                          items.Fields(QStringLiteral("FolderName")).toString(),
                          items.Fields(QStringLiteral("tblFileKind")).toString(),
                          items.Fields(QStringLiteral("title")).toString(),
                          items.Fields(QStringLiteral("CurrentUser")).toString(),
                          dateText(items.Fields(QStringLiteral("Date"))),
                          FileDigest(folder + u'/' + stored));
    }
    Recordset usage = db.OpenRecordset(QStringLiteral("SELECT * FROM 使用时间 ORDER BY 用户名"));
    for (; !usage.Eof(); usage.MoveNext()) {
        lines << QStringLiteral("usage %1 %2 %3 %4")
                     .arg(usage.Fields(QStringLiteral("用户名")).toString(),
                          dateText(usage.Fields(QStringLiteral("登陆时间"))),
                          dateText(usage.Fields(QStringLiteral("离开时间"))),
                          valueText(usage.Fields(QStringLiteral("使用分钟"))));
    }
    // The whole list is sorted, not each table: "item" lines come first, then "usage", then
    // "user".
    lines.sort(); // names differing only in letter case have no order of their own in a query
    return lines;
}

QStringList FolderState(const QString& folder)
{
    QStringList lines;
    // Subfolders are not entered. A file that cannot be read keeps its line, with nothing after
    // the space.
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        lines << name + u' ' + FileDigest(folder + u'/' + name);
    }
    return lines;
}
