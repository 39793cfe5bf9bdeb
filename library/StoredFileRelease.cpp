#include "library/StoredFileRelease.h"

#include "library/ItemOperations.h"
#include "storage/DatabaseConnection.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

bool present(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Whether two names in one folder reach the same file: on a file system that ignores letter
// case, "A.TXT" and "a.txt" are one file.
bool sameFile(const QString& a, const QString& b)
{
#ifdef Q_OS_UNIX
    struct stat sa;
    struct stat sb;
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0 ||
        ::stat(QFile::encodeName(b).constData(), &sb) != 0) {
        return false;
    }
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
#else
    // The file systems of these systems ignore letter case unless told otherwise: when in
    // doubt the file is kept.
    return QFileInfo::exists(a) && QFileInfo::exists(b);
#endif
}

} // namespace

StoredFileRelease ReleaseStoredFile(DatabaseConnection& db, const QString& folder,
                                    const QString& storedName, TrimmedVariant trimmed)
{
    StoredFileRelease out;
    if (folder.isEmpty()) {
        return out;
    }
    QString name = storedName;
    if (trimmed == TrimmedVariant::TryWhenExactIsMissing &&
        (!IsPlainStoredName(name) || !present(folder + name))) {
        name = name.trimmed();
    }
    if (!IsPlainStoredName(name)) {
        return out;
    }
    out.path = folder + name;
    if (!present(out.path)) {
        return out;
    }

    // Rows naming the file by another letter case are found too; whether such a name reaches
    // this very file is the file system's affair.
    bool named = false;
    const bool read = db.ReadRows(
        QStringLiteral("SELECT SaveFileName FROM tblAttachment WHERE ") +
            db.dialect().textEquals(QStringLiteral("SaveFileName")),
        {name}, [&](const QSqlQuery& q) {
            const QString other = q.value(0).toString();
            if (other == name || (IsPlainStoredName(other) && sameFile(folder + other, out.path))) {
                named = true;
            }
        });
    if (!read) {
        out.result = StoredFileRelease::Failed;
        out.error = db.lastError();
        return out;
    }
    if (named) {
        out.result = StoredFileRelease::StillNamed;
        return out;
    }
    QFile file(out.path);
    if (!file.remove()) {
        out.result = StoredFileRelease::Failed;
        out.error = file.errorString();
        return out;
    }
    out.result = StoredFileRelease::Removed;
    return out;
}
