/*
 * Backs up a library into a folder holding a database file, the stored files and a manifest, and
 * restores such a folder to a library file or a server. A server is carried over by MigrateLibrary
 * in both directions, while a library file is copied whole and its stored files follow from the
 * names in that copy. Backup writes the manifest after all the data, and restore checks it before
 * it writes anything. Both return empty text on success and fill a report that they clear at the
 * start.
 */
#include "storage/LibraryBackup.h"

#include "core/FileCopy.h"
#include "core/PrivateFiles.h"
#include "storage/BackupManifest.h"
#include "storage/DatabaseAddress.h"
#include "storage/DatabaseConnection.h"
#include "storage/Migration.h"
#include "storage/Schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

namespace {

// Backup writes under these two names and restore looks for them, so changing either would leave
// existing backups unreadable.
const QString kDatabaseName = QStringLiteral("Data.mdb");
const QString kFilesName = QStringLiteral("Attachment");

bool emptyOrMissing(const QString& folder)
{
    const QFileInfo info(folder);
    // A link whose target is gone counts as taken: exists() denies it, but the name is not free.
    if (!info.exists() && !info.isSymLink()) {
        return true;
    }
    // Hidden and system entries count as content. The dot entries are left out, or no folder would
    // ever be empty. A plain file under this name gives false.
    return info.isDir() &&
           QDir(folder)
               .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
               .isEmpty();
}

// The stored names of a library file, read without changing it (no journal, no WAL).
QString readStoredNames(const QString& databaseFile, QStringList& names)
{
    // A fresh name for each call keeps the connection from replacing another one in Qt's global
    // list.
    const QString connection = QUuid::createUuid().toString();
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(databaseFile);
        // Opening read-only also makes an absent file an error, where SQLite would otherwise
        // create an empty one.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open()) {
            error = db.lastError().text();
        } else {
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("SELECT SaveFileName FROM ") + Schema::tblAttachment)) {
                error = q.lastError().text();
            }
            // After a failed query next() returns false at once, so the list stays as it was.
            // Names are added one per row, repeats included, which lets callers use the list's
            // size as the number of items.
            while (q.next()) {
                names << q.value(0).toString();
            }
        }
    }
    // Must come after the block above, when the query and the connection object are gone.
    QSqlDatabase::removeDatabase(connection);
    return error;
}

} // namespace

QString BackupLibrary(const QString& database, const QString& libraryFolder,
                      const QString& destination, BackupReport& report,
                      const BackupProgress& progress)
{
    // The callback may be empty, and this wrapper spares each call below the test.
    auto say = [&](const QString& line) {
        if (progress) {
            progress(line);
        }
    };
    report = BackupReport();
    if (!emptyOrMissing(destination)) {
        return QStringLiteral("备份文件夹“%1”不是空的,不会写入")
            .arg(QDir::toNativeSeparators(destination));
    }
    if (!QDir().mkpath(destination)) {
        return QStringLiteral("无法建立备份文件夹“%1”").arg(QDir::toNativeSeparators(destination));
    }
    // Closed to others before anything is written into it: it holds every user's password
    // hash and every item.
    MakePrivateFolder(destination);
    const QDir dest(destination);
    const QString databaseCopy = dest.filePath(kDatabaseName);
    const QString filesCopy = dest.filePath(kFilesName);

    MigrationReport copied;
    if (IsServerAddress(database)) {
        // The rows of one snapshot of the server, written into a library file, and the files
        // they name.
        const QString error =
            MigrateLibrary(database, libraryFolder, databaseCopy, filesCopy, copied, say);
        if (!error.isEmpty()) {
            return error;
        }
    } else {
        if (!QFileInfo(database).isFile()) {
            return QStringLiteral("数据库文件“%1”不存在").arg(ShownDatabase(database));
        }
        // Checked up front, so that a wrong folder gives one clear error instead of a report with
        // every stored file missing.
        if (!QFileInfo(libraryFolder).isDir()) {
            return QStringLiteral("积件文件夹“%1”不存在")
                .arg(QDir::toNativeSeparators(libraryFolder));
        }
        {
            // The engine writes one consistent copy while others go on reading and writing.
            DatabaseConnection db(database);
            db.setReportErrors(false);
            if (!db.isOpen()) {
                return QStringLiteral("无法打开数据库“%1”:%2")
                    .arg(ShownDatabase(database), db.openError());
            }
            // VACUUM INTO refuses a target file that already has content; the check for an empty
            // destination has ruled that out.
            if (!db.Execute(QStringLiteral("VACUUM INTO ?"), {databaseCopy})) {
                return QStringLiteral("无法复制数据库:") + db.lastError();
            }
        }
        say(QStringLiteral("已复制数据库"));
        QStringList names;
        // The names come from the copy, not from the live database, so the files fetched match the
        // rows backed up even if items are added meanwhile.
        const QString readError = readStoredNames(databaseCopy, names);
        if (!readError.isEmpty()) {
            return QStringLiteral("无法读取数据库的副本:") + readError;
        }
        if (!QDir().mkpath(filesCopy)) {
            return QStringLiteral("无法建立文件夹“%1”").arg(QDir::toNativeSeparators(filesCopy));
        }
        QStringList made;
        const QString error = CopyStoredFiles(names, libraryFolder, filesCopy, copied, made, say);
        if (!error.isEmpty()) {
            return error;
        }
        // Counts rows, not distinct files: three items that share two stored names count as 3.
        copied.items = int(names.size());
    }
    report.items = copied.items;
    report.files = copied.files;
    report.missingNames = copied.missingNames;

    // Written once the data is complete, because it describes the files in the folder. Any earlier
    // failure has returned by now, so a backup that broke off gets no manifest.
    const QString error = WriteBackupManifest(destination);
    if (!error.isEmpty()) {
        return error;
    }
    // Run last so that it covers the copied files and the manifest as well as the folder itself.
    MakePrivateTree(destination);
    say(QStringLiteral("已写入校验清单"));
    return {};
}

QString RestoreLibrary(const QString& backupFolder, const QString& target,
                       const QString& targetFolder, RestoreReport& out,
                       const BackupProgress& progress)
{
    auto say = [&](const QString& line) {
        if (progress) {
            progress(line);
        }
    };
    out = RestoreReport();
    QStringList listed;
    // The problems go to the caller in the report, while the returned text only says that the
    // backup cannot be used.
    out.problems = VerifyBackupManifest(backupFolder, &listed);
    if (!out.problems.isEmpty()) {
        return QStringLiteral("备份“%1”已损坏或不完整,没有恢复任何内容")
            .arg(QDir::toNativeSeparators(backupFolder));
    }
    // A manifest can agree with its folder and still list no database, so this is tested
    // separately.
    if (!listed.contains(kDatabaseName)) {
        out.problems << QStringLiteral("备份里没有数据库 %1").arg(kDatabaseName);
        return QStringLiteral("备份“%1”不完整,没有恢复任何内容")
            .arg(QDir::toNativeSeparators(backupFolder));
    }
    say(QStringLiteral("备份完好:%1 个文件与校验清单一致").arg(listed.size()));
    if (!emptyOrMissing(targetFolder)) {
        return QStringLiteral("积件文件夹“%1”不是空的,不会写入")
            .arg(QDir::toNativeSeparators(targetFolder));
    }
    const QDir backup(backupFolder);
    const QString databaseCopy = backup.filePath(kDatabaseName);
    const QString filesCopy = backup.filePath(kFilesName);

    // Migration reads its source through the program's own connection, which may change the
    // file it opens: it reads a copy, and the backup stays as its manifest says.
    QTemporaryDir scratch;
    // The temporary folder and the database copy in it are deleted when this object goes out of
    // scope, on every return below.
    if (!scratch.isValid()) {
        return QStringLiteral("无法建立临时文件夹");
    }
    const QString source = scratch.filePath(kDatabaseName);
    QString error = CopyWholeFile(databaseCopy, source);
    if (!error.isEmpty()) {
        return QStringLiteral("无法读取备份的数据库:") + error;
    }
    // mkpath succeeds if the folder is there and otherwise makes an empty one, so this fails only
    // when the folder cannot be made.
    if (!QDir().mkpath(filesCopy)) {
        return QStringLiteral("备份里没有积件文件夹");
    }

    if (IsServerAddress(target)) {
        MigrationReport report;
        // The database is read from the scratch copy, the stored files straight from the backup.
        error = MigrateLibrary(source, filesCopy, target, targetFolder, report, say);
        if (!error.isEmpty()) {
            return error;
        }
        out.items = report.items;
        out.missingNames = report.missingNames;
        return {};
    }

    // A library file: the database copied as it is, with every column and index it had.
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
        // Tested before any file is copied, so a refusal leaves the target folder untouched.
        return QStringLiteral("“%1”已经存在,不会覆盖它").arg(ShownDatabase(target));
    }
    QStringList names;
    error = readStoredNames(source, names);
    if (!error.isEmpty()) {
        return QStringLiteral("无法读取备份的数据库:") + error;
    }
    if (!QDir().mkpath(targetFolder)) {
        return QStringLiteral("无法建立积件文件夹“%1”").arg(QDir::toNativeSeparators(targetFolder));
    }
    MigrationReport report;
    QStringList made;
    // Deletes just the files listed in made and passes the reason through, so that a failing step
    // can undo and return in one statement. Folders that were created stay.
    auto undo = [&](const QString& why) {
        for (const QString& f : made) {
            QFile::remove(f);
        }
        return why;
    };
    // Stored files go first and the database last, so the library does not appear under its name
    // until its files are in place.
    error = CopyStoredFiles(names, filesCopy, targetFolder, report, made, say);
    if (!error.isEmpty()) {
        return undo(error);
    }
    if (!QDir().mkpath(QFileInfo(target).absolutePath())) {
        return undo(QStringLiteral("无法建立数据库所在的文件夹"));
    }
    // A rename that never replaces: the target was free a moment ago.
    const QString temp = target + QStringLiteral(".restoring");
    // Clears what an interrupted restore may have left; for a target Data.mdb that is
    // Data.mdb.restoring. The temporary name is in the target's own folder, so the rename need not
    // cross file systems.
    QFile::remove(temp);
    error = CopyWholeFile(source, temp);
    if (error.isEmpty() && !QFile::rename(temp, target)) {
        error = QStringLiteral("无法把数据库放到“%1”").arg(ShownDatabase(target));
    }
    // Reached by a failed copy and a failed rename alike; both take back the temporary database
    // and the stored files.
    if (!error.isEmpty()) {
        QFile::remove(temp);
        return undo(error);
    }
    out.items = int(names.size());
    out.missingNames = report.missingNames;
    return {};
}
