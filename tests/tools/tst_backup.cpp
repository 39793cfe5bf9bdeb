// kelvastra-db backup and restore: a backup made while an import runs restores into a library
// that the check finds clean, with every file as it was imported; a damaged backup and a
// target that holds something are refused before anything is written.

#include "storage/BackupManifest.h"
#include "storage/DatabaseConnection.h"
#include "storage/SharedState.h"
#include "support/PgServer.h"
#include "support/TestWorld.h"
#include "tools/ToolRun.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTest>
#include <functional>

namespace {

// An empty array stands for a file that could not be opened; a real SHA-256 digest has 32 bytes,
// so the two cannot be confused.
QByteArray digestOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly)
               ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256)
               : QByteArray();
}

// The alias n gives the count a column name that Fields() can ask for.
int itemRows(DatabaseConnection& db)
{
    return db.OpenRecordset(QStringLiteral("SELECT count(*) AS n FROM tblAttachment"))
        .Fields(QStringLiteral("n"))
        .toInt();
}

// A library with two imported files, and where a restore of it may go.
struct World
{
    // The import runs as a process of its own and brings in a.txt and b.txt; the tests' item
    // counts of 2 rest on these two files. The target is only chosen here, not filled.
    World()
    {
        library = world.makeLibrary(QStringLiteral("lib/Data.mdb"));
        folder = world.path(QStringLiteral("lib/Attachment"));
        world.writeFile(QStringLiteral("src/a.txt"), "first");
        world.writeFile(QStringLiteral("src/b.txt"), "second");
        const ToolRun import = RunTool(
            {QStringLiteral("import"), QStringLiteral("--database"), library,
             QStringLiteral("--attachments"), folder, QStringLiteral("--user"),
             QStringLiteral("admin"), QStringLiteral("--password-stdin"), QStringLiteral("--kind"),
             QStringLiteral("2"), world.path(QStringLiteral("src"))},
            "secret\n");
        QCOMPARE(import.exitCode, 0);
        target = newTarget();
        targetFolder = world.path(QStringLiteral("restored/Attachment"));
    }
    // On a server the target is a database that exists but is empty; otherwise it is a path at
    // which no file has been made yet.
    QString newTarget()
    {
        return TestOnServer() ? TestWorld::newServerDatabase()
                              : world.path(QStringLiteral("restored/Data.mdb"));
    }
    ToolRun backup(const QString& dest) const
    {
        return RunTool(
            {QStringLiteral("backup"), library, dest, QStringLiteral("--attachments"), folder});
    }
    ToolRun restore(const QString& from) const
    {
        return RunTool({QStringLiteral("restore"), from, target, QStringLiteral("--attachments"),
                        targetFolder});
    }
    ToolRun checkTarget() const
    {
        return RunTool(
            {QStringLiteral("check"), target, QStringLiteral("--attachments"), targetFolder});
    }
    // Tells whether a refused restore left nothing behind, in the folder as well as in the
    // database.
    bool targetUntouched() const
    {
        // A folder that does not exist lists as empty too, so a target folder that was never made
        // also counts as untouched.
        if (!QDir(targetFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty()) {
            return false;
        }
        if (!TestOnServer()) {
            return !QFileInfo::exists(target);
        }
        // The server database is there from the start, so its existence says nothing; what counts
        // is whether the item table was made in it.
        DatabaseConnection db(target);
        return !db.conn().tables().contains(QStringLiteral("tblattachment"), Qt::CaseInsensitive);
    }

    TestWorld world;
    QString library;
    QString folder;
    // restore() and checkTarget() read this at each call, so a test can point them at another
    // database by assigning it.
    QString target;
    QString targetFolder;
};

using Damage = std::function<void(const QString& backup)>;

// The bytes reach the disk when f is closed at the end of the function, before the tool is run on
// the changed backup.
void appendTo(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::Append));
    f.write(bytes);
}

// Takes the first file by name, or gives an empty string when the backup holds no stored files.
QString oneStoredFile(const QString& backup)
{
    const QStringList files =
        QDir(backup + QStringLiteral("/Attachment")).entryList(QDir::Files, QDir::Name);
    return files.isEmpty() ? QString() : backup + QStringLiteral("/Attachment/") + files.first();
}

} // namespace

// Lets a Damage travel through QVariant, which is how addColumn() and QFETCH pass the test data.
Q_DECLARE_METATYPE(Damage)

class tst_Backup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void backupDuringAnImportRestoresToACleanLibrary();
    void aDamagedBackupIsRefused_data();
    void aDamagedBackupIsRefused();
    void restoreRefusesATargetThatHoldsSomething();
    void backupRefusesAFolderThatHoldsSomething();
    void theBackupIsItsMakersOnly();
    void aRowWithoutItsFileIsCarriedAndNamed();
};

// Takes a backup in the middle of an import, restores it and compares each restored file with its
// source. The backup may hold any number of the new items, but a row and its file must have come
// together.
void tst_Backup::backupDuringAnImportRestoresToACleanLibrary()
{
    World w;
    constexpr int kFiles = 400;
    QHash<QString, QByteArray> sources; // file name -> digest
    auto* random = QRandomGenerator::global();
    // Random contents give each file a digest of its own, so a file stored under another item's
    // row would show. The sizes run from 16 KiB to just under 96 KiB, about 22 MiB in all, to keep
    // the import busy while the backup is made.
    for (int i = 0; i < kFiles; ++i) {
        QByteArray bytes(int(random->bounded(16 * 1024, 96 * 1024)), Qt::Uninitialized);
        for (char& c : bytes) {
            c = char(random->bounded(256));
        }
        const QString name = QStringLiteral("f%1.txt").arg(i, 3, 10, QLatin1Char('0'));
        w.world.writeFile(QStringLiteral("big/") + name, bytes);
        sources.insert(name, QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
    }
    // The files that World imported are in the library as well, so their rows come up in the
    // comparison at the end.
    sources.insert(QStringLiteral("a.txt"),
                   QCryptographicHash::hash("first", QCryptographicHash::Sha256));
    sources.insert(QStringLiteral("b.txt"),
                   QCryptographicHash::hash("second", QCryptographicHash::Sha256));

    QProcess* importer =
        StartImporter(this, w.library, w.folder, w.world.path(QStringLiteral("big")));
    DatabaseConnection watcher(w.library);
    // Waits for the two items of World and 20 of the new ones: the import is then well under way,
    // with most of its 400 files still to come.
    QTRY_VERIFY_WITH_TIMEOUT(itemRows(watcher) >= 2 + 20, 60000);
    // An import that had already ended would leave nothing for the backup to run beside.
    QCOMPARE(importer->state(), QProcess::Running);
    const QString backupFolder = w.world.path(QStringLiteral("backup"));
    const ToolRun backup = w.backup(backupFolder);
    QVERIFY2(backup.exitCode == 0, qPrintable(backup.out + backup.err));
    // Must be read before the wait below, after which the import has ended in any case.
    const bool importStillRan = importer->state() == QProcess::Running;
    QVERIFY(importer->waitForFinished(120000));
    QCOMPARE(importer->exitCode(), 0);
    // The backup must not have cost the import an item: all 402 are in the library.
    QCOMPARE(itemRows(watcher), 2 + kFiles);

    // What the backup holds: the database, the files, the manifest; nothing the engine left.
    QCOMPARE(QDir(backupFolder)
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
             QStringList({"Attachment", "Data.mdb", "MANIFEST.sha256"}));

    const ToolRun restore = w.restore(backupFolder);
    QVERIFY2(restore.exitCode == 0, qPrintable(restore.out + restore.err));
    const ToolRun check = w.checkTarget();
    QVERIFY2(check.exitCode == 0, qPrintable(check.out + check.err));

    DatabaseConnection restored(w.target);
    const int rows = itemRows(restored);
    // The 22 items seen before the backup began have to be in it.
    QVERIFY(rows >= 2 + 20);
    qInfo("the backup holds %d of %d items; the import %s when the backup was done", rows,
          2 + kFiles, importStillRan ? "was still running" : "had finished");
    // An import that ended while the backup was being made may be in it completely, so a smaller
    // count is asked for only when it was still running.
    if (importStillRan) {
        QVERIFY(rows < 2 + kFiles);
    }
    int compared = 0;
    QVERIFY(restored.ReadRows(QStringLiteral("SELECT FileName, SaveFileName FROM tblAttachment"),
                              {}, [&](const QSqlQuery& q) {
                                  ++compared;
                                  // The original name finds the digest of the source, and the
                                  // stored name finds the restored file.
                                  QCOMPARE(digestOf(w.targetFolder + u'/' + q.value(1).toString()),
                                           sources.value(q.value(0).toString()));
                              }));
    // Shows that the comparison ran for each row; with no rows read it would have passed without
    // comparing anything.
    QCOMPARE(compared, rows);
    // The backup is still sound after it was restored from.
    QCOMPARE(VerifyBackupManifest(backupFolder), QStringList());
}

// Each row damages a finished backup in one way and gives a piece of the message that the restore
// must print for it.
void tst_Backup::aDamagedBackupIsRefused_data()
{
    QTest::addColumn<Damage>("damage");
    QTest::addColumn<QString>("reported");
    QTest::newRow("a stored file changed")
        << Damage([](const QString& b) { appendTo(oneStoredFile(b), "x"); })
        << QStringLiteral("的内容与校验值不符");
    QTest::newRow("a stored file missing")
        << Damage([](const QString& b) { QVERIFY(QFile::remove(oneStoredFile(b))); })
        << QStringLiteral("缺少文件");
    QTest::newRow("the database changed")
        << Damage([](const QString& b) { appendTo(b + QStringLiteral("/Data.mdb"), "x"); })
        << QStringLiteral("“Data.mdb”的内容与校验值不符");
    QTest::newRow("the database missing")
        << Damage([](const QString& b) { QVERIFY(QFile::remove(b + QStringLiteral("/Data.mdb"))); })
        << QStringLiteral("缺少文件“Data.mdb”");
    QTest::newRow("no manifest: the backup never finished") << Damage([](const QString& b) {
        QVERIFY(QFile::remove(b + QStringLiteral("/MANIFEST.sha256")));
    }) << QStringLiteral("没有校验清单");
    // The file stays empty: its name, which the manifest does not list, is what must be reported.
    QTest::newRow("a file slipped in") << Damage([](const QString& b) {
        QFile f(b + QStringLiteral("/Attachment/20990101000000.txt"));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }) << QStringLiteral("不在校验清单里");
    QTest::newRow("a manifest line that leads outside") << Damage([](const QString& b) {
        // 64 hex digits, two spaces and a path have the shape of a sha256sum line, so it is the
        // path climbing out of the backup folder that makes this one unacceptable.
        appendTo(b + QStringLiteral("/MANIFEST.sha256"),
                 QByteArray(64, 'a') + "  ../lib/Data.mdb\n");
    }) << QStringLiteral("无法识别");
}

void tst_Backup::aDamagedBackupIsRefused()
{
    QFETCH(Damage, damage);
    QFETCH(QString, reported);
    World w;
    const QString backupFolder = w.world.path(QStringLiteral("backup"));
    // The backup has to succeed before it is damaged, so that the refusal can be put down to the
    // damage.
    QCOMPARE(w.backup(backupFolder).exitCode, 0);
    damage(backupFolder);
    const ToolRun restore = w.restore(backupFolder);
    // Exactly 1 is asked for because RunTool() gives -1 for a tool that crashed or did not start,
    // which must not pass for a refusal.
    QCOMPARE(restore.exitCode, 1);
    QVERIFY2(restore.err.contains(reported), qPrintable(restore.err));
    QVERIFY(w.targetUntouched());
}

// Tries the two halves of a target one after the other: first a folder that is in use, then a
// database that is.
void tst_Backup::restoreRefusesATargetThatHoldsSomething()
{
    World w;
    const QString backupFolder = w.world.path(QStringLiteral("backup"));
    QCOMPARE(w.backup(backupFolder).exitCode, 0);

    // A library folder with a file in it.
    w.world.writeFile(QStringLiteral("restored/Attachment/20100101000000.doc"), "kept");
    ToolRun restore = w.restore(backupFolder);
    QCOMPARE(restore.exitCode, 1);
    QVERIFY2(restore.err.contains(QStringLiteral("不是空的")), qPrintable(restore.err));
    // With this file gone the folder is empty again, so the next refusal has to come from the
    // database.
    QVERIFY(QFile::remove(w.targetFolder + QStringLiteral("/20100101000000.doc")));

    // A database that holds a library already: the library we backed up.
    w.target = w.library;
    // Only a library in a file has a digest to compare; on a server the item count at the end has
    // to show that it was left alone.
    const QByteArray before = TestOnServer() ? QByteArray() : digestOf(w.library);
    restore = w.restore(backupFolder);
    QCOMPARE(restore.exitCode, 1);
    // A file is refused because it exists, a server database because it is not empty, so the
    // expected words depend on the engine.
    QVERIFY2(restore.err.contains(TestOnServer() ? QStringLiteral("不是空的")
                                                 : QStringLiteral("已经存在")),
             qPrintable(restore.err));
    if (!TestOnServer()) {
        QCOMPARE(digestOf(w.library), before);
    }
    QCOMPARE(itemRows(CurrentDb()), 2);
}

void tst_Backup::backupRefusesAFolderThatHoldsSomething()
{
    World w;
    const QString kept = w.world.writeFile(QStringLiteral("backup/notes.txt"), "mine");
    const ToolRun backup = w.backup(w.world.path(QStringLiteral("backup")));
    QCOMPARE(backup.exitCode, 1);
    QVERIFY(backup.err.contains(QStringLiteral("不是空的")));
    // The refusal must leave the folder as it was, with the earlier file in place and no other
    // file beside it.
    QCOMPARE(QDir(w.world.path(QStringLiteral("backup"))).entryList(QDir::Files),
             QStringList{QStringLiteral("notes.txt")});
}

void tst_Backup::theBackupIsItsMakersOnly()
{
    World w;
    const QString backupFolder = w.world.path(QStringLiteral("backup"));
    QCOMPARE(w.backup(backupFolder).exitCode, 0);
    const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // The mask leaves out the ReadUser group of flags, which Qt reports for the current user
    // besides those of the owner and which would upset an exact comparison.
    QCOMPARE(QFileInfo(backupFolder).permissions() & (owner | others), owner);
    QDirIterator it(backupFolder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    int seen = 0;
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // Inside the folder only the rights of others are checked, since plain files need not have
        // the owner's execute right that a folder needs.
        QCOMPARE(info.permissions() & others, QFileDevice::Permissions());
        ++seen;
    }
    // Guards against a loop that found nothing to check and so passed.
    QVERIFY(seen >= 4); // the database, the folder, two stored files, the manifest
}

void tst_Backup::aRowWithoutItsFileIsCarriedAndNamed()
{
    // The library was damaged before: the backup keeps the row as it is and says so, and so
    // does the restore, so that nobody takes the copy for whole without being told.
    World w;
    // Files are kept under a stored name that differs from the original one, so the name to delete
    // has to be read from the row.
    QString stored;
    QVERIFY(CurrentDb().ReadRows(
        QStringLiteral("SELECT SaveFileName FROM tblAttachment WHERE FileName = 'b.txt'"), {},
        [&](const QSqlQuery& q) { stored = q.value(0).toString(); }));
    // Deleting the file directly leaves its row in the table, which is the damage wanted here.
    QVERIFY(QFile::remove(w.folder + u'/' + stored));
    const QString backupFolder = w.world.path(QStringLiteral("backup"));
    const ToolRun backup = w.backup(backupFolder);
    // The missing file is no reason to fail: the backup succeeds and reports the number of such
    // items and the stored name on standard error.
    QCOMPARE(backup.exitCode, 0);
    QVERIFY2(backup.err.contains(QStringLiteral("1 个积件的存储文件积件库里就不存在")) &&
                 backup.err.contains(stored),
             qPrintable(backup.err));
    const ToolRun restore = w.restore(backupFolder);
    QCOMPARE(restore.exitCode, 0);
    QVERIFY2(restore.err.contains(QStringLiteral("1 个积件的存储文件备份里不存在")),
             qPrintable(restore.err));
    const ToolRun check = w.checkTarget();
    // The check is stricter than backup and restore: the gap that they only report makes it exit
    // with 1, and it names the item by its original file name.
    QCOMPARE(check.exitCode, 1);
    QVERIFY(check.out.contains(QStringLiteral("存储文件不存在:“b.txt”")));
}

QTEST_GUILESS_MAIN(tst_Backup)
#include "tst_backup.moc"
