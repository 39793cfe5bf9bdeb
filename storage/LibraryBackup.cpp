#include "storage/LibraryBackup.h"

#include "core/FileCopy.h"
#include "core/PrivateFiles.h"
#include "core/UnfinishedCopy.h"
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
Result<QStringList> readStoredNames(const QString& databaseFile)
{
    const QString connection = QUuid::createUuid().toString();
    QString error;
    QStringList names;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(databaseFile);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open()) {
            error = db.lastError().text();
        } else {
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("SELECT SaveFileName FROM ") + Schema::tblAttachment)) {
                error = q.lastError().text();
            }
            while (q.next()) {
                names << q.value(0).toString();
            }
        }
    }
    QSqlDatabase::removeDatabase(connection);
    if (!error.isEmpty()) {
        return Fail(error);
    }
    return names;
}

// A file database as an absolute path (a server address as it is): the backup names files
// inside the folders it is given, and a relative folder would be joined to itself.
QString absolute(const QString& path)
{
    return path.isEmpty() || IsServerAddress(path) ? path : QFileInfo(path).absoluteFilePath();
}

// Takes away what a failed backup wrote into its folder, which was new or empty when it
// began: a folder with a database copy and some files, but not all, must not be taken for a
// backup.
void removeHalfMade(const QString& destination, bool madeFolder)
{
    QDir dest(destination);
    if (madeFolder) {
        dest.removeRecursively();
        return;
    }
    for (const QFileInfo& entry : dest.entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                     QDir::System | QDir::NoDotAndDotDot)) {
        if (entry.isDir() && !entry.isSymLink()) {
            QDir(entry.filePath()).removeRecursively();
        } else {
            QFile::remove(entry.filePath());
        }
    }
}

// Rows whose files the backup could not take along, in the backup itself and under its
// manifest, so that whoever restores it knows before and after.
Result<> writeMissingList(const QString& destination, const QStringList& names)
{
    QFile list(QDir(destination).filePath(MissingListName()));
    QByteArray text =
        QStringLiteral("这个备份不完整:以下 %1 个积件的存储文件在备份时就不在积件文件夹"
                       "里,没有复制。\n")
            .arg(names.size())
            .toUtf8();
    for (const QString& name : names) {
        text += name.toUtf8() + '\n';
    }
    if (!list.open(QIODevice::WriteOnly) || list.write(text) != text.size() || !list.flush()) {
        return Fail(QStringLiteral("无法写入缺少文件的清单:") + list.errorString());
    }
    return Ok();
}

// Whether a server database holds a library with its users: a restore that ended there.
bool holdsUsers(const QString& address)
{
    DatabaseConnection probe(address);
    probe.setReportErrors(false);
    if (!probe.isOpen() || !probe.conn().tables().contains(Schema::tblUser, Qt::CaseInsensitive)) {
        return false;
    }
    bool any = false;
    probe.ReadRows(QStringLiteral("SELECT 1 FROM ") + Schema::tblUser + QStringLiteral(" LIMIT 1"),
                   {}, [&](const QSqlQuery&) { any = true; });
    return any;
}

// What a library folder that is not empty holds, told to the person who wanted to restore
// into it. What an interrupted restore of this backup leaves there is told apart, with how to
// go on; nothing is deleted here: the folder may as well be someone's library.
QString refusedFolder(const QString& targetFolder, const QString& filesCopy, const QString& target)
{
    const QFileInfoList entries =
        QDir(targetFolder)
            .entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                           QDir::Name);
    int fromBackup = 0;
    int unfinished = 0;
    QStringList others;
    for (const QFileInfo& entry : entries) {
        const QFileInfo inBackup(QDir(filesCopy).filePath(entry.fileName()));
        if (entry.isFile() && !entry.isSymLink() && inBackup.isFile() &&
            inBackup.size() == entry.size() &&
            FileSha256(inBackup.filePath()) == FileSha256(entry.filePath())) {
            ++fromBackup;
        } else if (entry.isFile() && IsUnfinishedCopyName(entry.fileName())) {
            ++unfinished;
        } else {
            others << entry.fileName();
        }
    }
    const QString folder = QDir::toNativeSeparators(targetFolder);
    const bool server = IsServerAddress(target);
    const bool noDatabase = !server && !QFileInfo::exists(target) && !QFileInfo(target).isSymLink();
    if (others.isEmpty() && (noDatabase || (server && !holdsUsers(target)))) {
        QStringList held;
        if (fromBackup > 0) {
            held << QStringLiteral("这个备份里的 %1 个存储文件(内容相同)").arg(fromBackup);
        }
        if (unfinished > 0) {
            // Begins with a digit: set apart by a space, as every count in the program's texts.
            held << QStringLiteral(" %1 个没有复制完的临时文件").arg(unfinished);
        }
        return QStringLiteral(
                   "积件文件夹“%1”不是空的,不会写入。它里面只有%2%3,看来是一次中断的恢复留下的。"
                   "确认它不是别的积件库在用的文件夹后,把它删除或移走,再运行同一条恢复命令;"
                   "也可以用 --attachments 指定另一个新的或空的文件夹")
            .arg(folder, held.join(QStringLiteral("和")),
                 noDatabase ? QStringLiteral(",数据库“%1”还没有建立").arg(ShownDatabase(target))
                            : QString());
    }
    if (others.isEmpty()) {
        return QStringLiteral(
                   "积件文件夹“%1”不是空的,不会写入:它里面只有这个备份里的文件,数据库“%2”"
                   "里也已经有积件库了,看来这个备份已经恢复到这里了")
            .arg(folder, ShownDatabase(target));
    }
    QStringList shown;
    for (const QString& name : others.mid(0, 3)) {
        shown << QStringLiteral("“%1”").arg(name);
    }
    return QStringLiteral("积件文件夹“%1”不是空的(有 %2 项不是这个备份里的,例如 %3),不会写入:"
                          "请用 --attachments 指定一个新的或空的文件夹")
        .arg(folder)
        .arg(others.size())
        .arg(shown.join(QStringLiteral("、")));
}

Result<> backUpInto(const QString& database, const QString& libraryFolder,
                    const QString& destination, BackupReport& report,
                    const std::function<void(const QString&)>& say)
{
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
        if (Result<> migrated =
                MigrateLibrary(database, libraryFolder, databaseCopy, filesCopy, copied, say);
            !migrated) {
            return migrated;
        }
    } else {
        if (!QFileInfo(database).isFile()) {
            return Fail(QStringLiteral("数据库文件“%1”不存在").arg(ShownDatabase(database)));
        }
        if (!QFileInfo(libraryFolder).isDir()) {
            return Fail(QStringLiteral("积件文件夹“%1”不存在")
                            .arg(QDir::toNativeSeparators(libraryFolder)));
        }
        {
            // The engine writes one consistent copy while others go on reading and writing.
            DatabaseConnection db(database);
            db.setReportErrors(false);
            if (!db.isOpen()) {
                return Fail(QStringLiteral("无法打开数据库“%1”:%2")
                                .arg(ShownDatabase(database), db.openError()));
            }
            if (!db.Execute(QStringLiteral("VACUUM INTO ?"), {databaseCopy})) {
                return Fail(QStringLiteral("无法复制数据库:") + db.lastError());
            }
        }
        say(QStringLiteral("已复制数据库"));
        const Result<QStringList> stored = readStoredNames(databaseCopy);
        if (!stored) {
            return Fail(QStringLiteral("无法读取数据库的副本:") + stored.error());
        }
        const QStringList& names = *stored;
        if (!QDir().mkpath(filesCopy)) {
            return Fail(
                QStringLiteral("无法建立文件夹“%1”").arg(QDir::toNativeSeparators(filesCopy)));
        }
        QStringList made;
        if (Result<> filesCopied =
                CopyStoredFiles(names, libraryFolder, filesCopy, copied, made, say);
            !filesCopied) {
            return filesCopied;
        }
        copied.items = int(names.size());
    }
    report.items = copied.items;
    report.files = copied.files;
    report.missingNames = copied.missingNames;
    if (report.files == 0 && !report.missingNames.isEmpty()) {
        // Nothing found for any row: a share that is not mounted, or the wrong folder.
        return Fail(QStringLiteral(
                        "积件文件夹“%1”里一个存储文件也没有找到,而积件库的记录指向 %2 个存储文件:"
                        "积件文件夹可能没有挂载,或者不是这个积件库的文件夹")
                        .arg(QDir::toNativeSeparators(libraryFolder))
                        .arg(report.missingNames.size()));
    }
    if (!report.missingNames.isEmpty()) {
        if (Result<> listed = writeMissingList(destination, report.missingNames); !listed) {
            return listed;
        }
    }

    if (Result<> written = WriteBackupManifest(destination); !written) {
        return written;
    }
    MakePrivateTree(destination);
    say(QStringLiteral("已写入校验清单"));
    return Ok();
}

} // namespace

QString MissingListName()
{
    return QStringLiteral("MISSING.txt");
}

Result<> BackupLibrary(const QString& databaseGiven, const QString& libraryFolderGiven,
                       const QString& destinationGiven, BackupReport& report,
                       const BackupProgress& progress)
{
    const QString database = absolute(databaseGiven);
    const QString libraryFolder = absolute(libraryFolderGiven);
    const QString destination = absolute(destinationGiven);
    auto say = [&](const QString& line) {
        if (progress) {
            progress(line);
        }
    };
    report = BackupReport();
    if (!emptyOrMissing(destination)) {
        return Fail(QStringLiteral("备份文件夹“%1”不是空的,不会写入")
                        .arg(QDir::toNativeSeparators(destination)));
    }
    const bool madeFolder = !QFileInfo::exists(destination);
    if (!QDir().mkpath(destination)) {
        return Fail(
            QStringLiteral("无法建立备份文件夹“%1”").arg(QDir::toNativeSeparators(destination)));
    }
    const Result<> backedUp = backUpInto(database, libraryFolder, destination, report, say);
    if (!backedUp) {
        removeHalfMade(destination, madeFolder);
        return Fail(backedUp.error() + QStringLiteral(";备份文件夹里写入的内容已删除"));
    }
    return Ok();
}

Result<> RestoreLibrary(const QString& backupGiven, const QString& targetGiven,
                        const QString& targetFolderGiven, RestoreReport& out,
                        const BackupProgress& progress)
{
    const QString backupFolder = absolute(backupGiven);
    const QString target = absolute(targetGiven);
    const QString targetFolder = absolute(targetFolderGiven);
    auto say = [&](const QString& line) {
        if (progress) {
            progress(line);
        }
    };
    out = RestoreReport();
    QStringList listed;
    out.problems = VerifyBackupManifest(backupFolder, &listed);
    if (!out.problems.isEmpty()) {
        return Fail(QStringLiteral("备份“%1”已损坏或不完整,没有恢复任何内容")
                        .arg(QDir::toNativeSeparators(backupFolder)));
    }
    if (!listed.contains(kDatabaseName)) {
        out.problems << QStringLiteral("备份里没有数据库 %1").arg(kDatabaseName);
        return Fail(QStringLiteral("备份“%1”不完整,没有恢复任何内容")
                        .arg(QDir::toNativeSeparators(backupFolder)));
    }
    say(QStringLiteral("备份完好:%1 个文件与校验清单一致").arg(listed.size()));
    const QDir backup(backupFolder);
    const QString databaseCopy = backup.filePath(kDatabaseName);
    const QString filesCopy = backup.filePath(kFilesName);
    if (!emptyOrMissing(targetFolder)) {
        return Fail(refusedFolder(targetFolder, filesCopy, target));
    }

    // Migration reads its source through the program's own connection, which may change the
    // file it opens: it reads a copy, and the backup stays as its manifest says.
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        return Fail(QStringLiteral("无法建立临时文件夹"));
    }
    const QString source = scratch.filePath(kDatabaseName);
    if (const Result<> read = CopyWholeFile(databaseCopy, source); !read) {
        return Fail(QStringLiteral("无法读取备份的数据库:") + read.error());
    }
    if (!QDir().mkpath(filesCopy)) {
        return Fail(QStringLiteral("备份里没有积件文件夹"));
    }

    if (IsServerAddress(target)) {
        MigrationReport report;
        if (Result<> migrated =
                MigrateLibrary(source, filesCopy, target, targetFolder, report, say);
            !migrated) {
            return migrated;
        }
        out.items = report.items;
        out.missingNames = report.missingNames;
        return Ok();
    }

    // A library file: the database copied as it is, with every column and index it had.
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
        return Fail(QStringLiteral("“%1”已经存在,不会覆盖它").arg(ShownDatabase(target)));
    }
    const Result<QStringList> stored = readStoredNames(source);
    if (!stored) {
        return Fail(QStringLiteral("无法读取备份的数据库:") + stored.error());
    }
    const QStringList& names = *stored;
    if (!QDir().mkpath(targetFolder)) {
        return Fail(
            QStringLiteral("无法建立积件文件夹“%1”").arg(QDir::toNativeSeparators(targetFolder)));
    }
    MigrationReport report;
    QStringList made;
    auto undo = [&](const QString& why) {
        for (const QString& f : made) {
            QFile::remove(f);
        }
        return Fail(why);
    };
    if (Result<> filesCopied = CopyStoredFiles(names, filesCopy, targetFolder, report, made, say);
        !filesCopied) {
        return undo(filesCopied.error());
    }
    if (!QDir().mkpath(QFileInfo(target).absolutePath())) {
        return undo(QStringLiteral("无法建立数据库所在的文件夹"));
    }
    // A rename that never replaces: the target was free a moment ago.
    const QString temp = target + QStringLiteral(".restoring");
    QFile::remove(temp);
    if (const Result<> copied = CopyWholeFile(source, temp); !copied) {
        QFile::remove(temp);
        return undo(copied.error());
    }
    if (!QFile::rename(temp, target)) {
        QFile::remove(temp);
        return undo(QStringLiteral("无法把数据库放到“%1”").arg(ShownDatabase(target)));
    }
    out.items = int(names.size());
    out.missingNames = report.missingNames;
    return Ok();
}
