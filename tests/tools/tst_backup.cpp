// kelvastra-db backup and restore: a backup made while an import runs restores into a library
// that the check finds clean, with every file as it was imported; a damaged backup and a
// target that holds something are refused before anything is written.

#include "core/UnfinishedCopy.h"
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

// An unreadable file gives an empty array. A SHA-256 digest is 32 bytes long, so a lost or locked
// file can't equal the digest of a file that was read.
QByteArray digestOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly)
               ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256)
               : QByteArray();
}

// Asks the database afresh on each call, so the same open connection can follow a count that
// another process is raising.
int itemRows(DatabaseConnection& db)
{
    return db.OpenRecordset(QStringLiteral("SELECT count(*) AS n FROM tblAttachment"))
        .Fields(QStringLiteral("n"))
        .toInt();
}

// A library with two imported files, and where a restore of it may go.
struct World
{
    // Builds a real library by running the tool, not by writing rows, so each test starts from
    // exactly what an import leaves: two rows and their two stored files. The import needs the
    // library first, so makeLibrary comes before it.
    World()
    {
        library = world.makeLibrary(QStringLiteral("lib/Data.mdb"));
        folder = world.path(QStringLiteral("lib/Attachment"));
        world.writeFile(QStringLiteral("src/a.txt"), "first");
        world.writeFile(QStringLiteral("src/b.txt"), "second");
        // The folder src is given as the source, so one run takes both files. The password goes in
        // on standard input, as --password-stdin asks.
        const ToolRun import = RunTool(
            {QStringLiteral("import"), QStringLiteral("--database"), library,
             QStringLiteral("--attachments"), folder, QStringLiteral("--user"),
             QStringLiteral("admin"), QStringLiteral("--password-stdin"), QStringLiteral("--kind"),
             QStringLiteral("2"), world.path(QStringLiteral("src"))},
            "secret\n");
        // The later counts rest on this import: 2 + 400 rows, "2 条记录", 1 of 2 items missing. If it
        // failed, they would fail for a reason that has nothing to do with backups.
        QCOMPARE(import.exitCode, 0);
        // For a library in a file this is only a path: nothing is created there, and
        // targetUntouched counts on that.
        target = newTarget();
        targetFolder = world.path(QStringLiteral("restored/Attachment"));
    }
    // Where a restore may put the database: a database on the test server when the tests run on
    // one, otherwise a file beside the folder for restored attachments.
    QString newTarget()
    {
        return TestOnServer() ? TestWorld::newServerDatabase()
                              : world.path(QStringLiteral("restored/Data.mdb"));
    }
    // Takes the destination from the caller, because the tests also point it at folders that
    // already hold something. The attachments always come from the library's own folder.
    ToolRun backup(const QString& dest) const
    {
        return RunTool(
            {QStringLiteral("backup"), library, dest, QStringLiteral("--attachments"), folder});
    }
    // Reads target and targetFolder at the time of the call, so a test can send the restore
    // elsewhere by assigning target first.
    ToolRun restore(const QString& from) const
    {
        return RunTool({QStringLiteral("restore"), from, target, QStringLiteral("--attachments"),
                        targetFolder});
    }
    // Checks the same pair of database and folder that restore writes, so the two calls always
    // speak of one library.
    ToolRun checkTarget() const
    {
        return RunTool(
            {QStringLiteral("check"), target, QStringLiteral("--attachments"), targetFolder});
    }
    // Tells whether a refused restore wrote nothing. A folder that doesn't exist lists as empty
    // and so counts as untouched, like one that is there with nothing in it.
    bool targetUntouched() const
    {
        if (!QDir(targetFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty()) {
            return false;
        }
        // A file target must not exist at all. A database on the server is there before the
        // restore, so there the absence of the library's table is the sign.
        if (!TestOnServer()) {
            return !QFileInfo::exists(target);
        }
        DatabaseConnection db(target);
        // The server folds unquoted table names to lower case, while the queries here write
        // tblAttachment; the comparison therefore ignores case.
        return !db.conn().tables().contains(QStringLiteral("tblattachment"), Qt::CaseInsensitive);
    }

    TestWorld world;
    QString library;
    QString folder;
    QString target;
    QString targetFolder;
};

using Damage = std::function<void(const QString& backup)>;

// Changes a file's digest without touching the bytes it already has. It returns nothing because
// QVERIFY leaves the function with a plain return; a failed open is recorded as a test failure,
// but the caller goes on.
void appendTo(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::Append));
    f.write(bytes);
}

// Picks the first stored file in name order, so repeated calls on an unchanged backup name the
// same file; the test of the interrupted restore relies on that. A backup without stored files
// gives an empty string.
QString oneStoredFile(const QString& backup)
{
    const QStringList files =
        QDir(backup + QStringLiteral("/Attachment")).entryList(QDir::Files, QDir::Name);
    return files.isEmpty() ? QString() : backup + QStringLiteral("/Attachment/") + files.first();
}

} // namespace

// Lets a std::function travel through a QTest data column, from addColumn to QFETCH. The macro
// must stand at global scope, so it comes after the unnamed namespace is closed.
Q_DECLARE_METATYPE(Damage)

class tst_Backup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void backupDuringAnImportRestoresToACleanLibrary();
    // Qt Test calls a slot named like a test plus _data before that test, then runs the test once
    // for each row it made. The two names must therefore change together.
    void aDamagedBackupIsRefused_data();
    void aDamagedBackupIsRefused();
    void restoreRefusesATargetThatHoldsSomething();
    void backupRefusesAFolderThatHoldsSomething();
    void theBackupIsItsMakersOnly();
    void aRowWithoutItsFileIsCarriedAndNamed();
    void pathsAreTakenFromTheWorkingFolder_data();
    void pathsAreTakenFromTheWorkingFolder();
    void aLibraryFolderWithoutTheFilesMakesNoBackup_data();
    void aLibraryFolderWithoutTheFilesMakesNoBackup();
    void aRetryAfterAnInterruptedRestoreSaysHowToGoOn_data();
    void aRetryAfterAnInterruptedRestoreSaysHowToGoOn();
    void aSecondRestoreSaysTheBackupIsThereAlready();
};

// Starts a second import, backs up in the middle of it, lets it end, then restores the backup and
// compares each restored file with the digest of its source. The sources are hashed while they are
// made, so the comparison doesn't depend on the library under test.
void tst_Backup::backupDuringAnImportRestoresToACleanLibrary()
{
    World w;
    // Enough work to keep the import busy while the backup runs: 400 files of 16 to 96 KiB, about
    // 56 KiB on average, make some 22 MiB.
    constexpr int kFiles = 400;
    QHash<QString, QByteArray> sources; // file name -> digest
    auto* random = QRandomGenerator::global();
    for (int i = 0; i < kFiles; ++i) {
        // The bytes may start uninitialized because the loop below sets each of them.
        QByteArray bytes(int(random->bounded(16 * 1024, 96 * 1024)), Qt::Uninitialized);
        for (char& c : bytes) {
            c = char(random->bounded(256));
        }
        // Padded to three digits, f000.txt to f399.txt. The name is also the key by which the
        // restored row's FileName finds its digest.
        const QString name = QStringLiteral("f%1.txt").arg(i, 3, 10, QLatin1Char('0'));
        w.world.writeFile(QStringLiteral("big/") + name, bytes);
        sources.insert(name, QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
    }
    // The two files World imported are in the backup too. Without their digests the lookup at the
    // end would give an empty array for them and the comparison would fail.
    sources.insert(QStringLiteral("a.txt"),
                   QCryptographicHash::hash("first", QCryptographicHash::Sha256));
    sources.insert(QStringLiteral("b.txt"),
                   QCryptographicHash::hash("second", QCryptographicHash::Sha256));

    QProcess* importer =
        StartImporter(this, w.library, w.folder, w.world.path(QStringLiteral("big")));
    DatabaseConnection watcher(w.library);
    // Waits for 22 rows: World's two and at least 20 of the new import. Only then is the backup
    // sure to start after the import has begun to record.
    QTRY_VERIFY_WITH_TIMEOUT(itemRows(watcher) >= 2 + 20, 60000);
    // If the import had ended already, the backup would have nothing to run beside, and the test
    // would prove nothing about the overlap.
    QCOMPARE(importer->state(), QProcess::Running);
    const QString backupFolder = w.world.path(QStringLiteral("backup"));
    const ToolRun backup = w.backup(backupFolder);
    QVERIFY2(backup.exitCode == 0, qPrintable(backup.out + backup.err));
    // The import had rows still to record when the backup was done: its snapshot, taken
    // before, cannot hold them all. (A running importer may have recorded everything already
    // and be ending.)
    const bool importStillRan = itemRows(watcher) < 2 + kFiles;
    // The import must also come through the backup unharmed: it ends with exit code 0 and the
    // library holds all 402 rows.
    QVERIFY(importer->waitForFinished(120000));
    QCOMPARE(importer->exitCode(), 0);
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
    // The watcher saw 22 rows before the backup was started, so a snapshot with fewer would have
    // lost recorded items.
    QVERIFY(rows >= 2 + 20);
    // Both outcomes pass, as the timing differs from machine to machine; the log line tells which
    // one this run has tested.
    qInfo("the backup holds %d of %d items; the import %s when the backup was done", rows,
          2 + kFiles, importStillRan ? "had rows still to record" : "had recorded everything");
    // Only in this case must the count stay below 402. If everything was recorded by the end of
    // the backup, the snapshot may rightly hold all of it.
    if (importStillRan) {
        QVERIFY(rows < 2 + kFiles);
    }
    int compared = 0;
    QVERIFY(restored.ReadRows(QStringLiteral("SELECT FileName, SaveFileName FROM tblAttachment"),
                              {}, [&](const QSqlQuery& q) {
                                  // Counted before the comparison, because a failing QCOMPARE
                                  // returns from the lambda at once, and only from the lambda.
                                  ++compared;
                                  QCOMPARE(digestOf(w.targetFolder + u'/' + q.value(1).toString()),
                                           sources.value(q.value(0).toString()));
                              }));
    // Shows that the loop saw each row. Without it, a query that delivered no rows would compare
    // nothing and pass.
    QCOMPARE(compared, rows);
    // The backup is still sound after it was restored from.
    QCOMPARE(VerifyBackupManifest(backupFolder), QStringList());
}

// Each row pairs one kind of damage, done to a finished backup, with a part of the message the
// restore must give for it. Where the damaged file has a fixed name, such as Data.mdb, the
// expected text includes it.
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
    // Opening for writing is enough to create the file, empty as it is: what counts is that the
    // manifest doesn't list its name.
    QTest::newRow("a file slipped in") << Damage([](const QString& b) {
        QFile f(b + QStringLiteral("/Attachment/20990101000000.txt"));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }) << QStringLiteral("不在校验清单里");
    // The line has the right form, 64 hexadecimal digits, two spaces and a name, but the name
    // climbs out of the backup. For a library in a file, ../lib/Data.mdb is the library's own
    // database and does exist, so the refusal has to come from the path and not from a missing
    // file.
    QTest::newRow("a manifest line that leads outside") << Damage([](const QString& b) {
        appendTo(b + QStringLiteral("/MANIFEST.sha256"),
                 QByteArray(64, 'a') + "  ../lib/Data.mdb\n");
    }) << QStringLiteral("无法识别");
}

// The backup must succeed before the damage is done, so that the damage is the one reason for the
// refusal. The last check holds the restore to verifying first and writing afterwards.
void tst_Backup::aDamagedBackupIsRefused()
{
    QFETCH(Damage, damage);
    QFETCH(QString, reported);
    World w;
    const QString backupFolder = w.world.path(QStringLiteral("backup"));
    QCOMPARE(w.backup(backupFolder).exitCode, 0);
    damage(backupFolder);
    const ToolRun restore = w.restore(backupFolder);
    QCOMPARE(restore.exitCode, 1);
    QVERIFY2(restore.err.contains(reported), qPrintable(restore.err));
    QVERIFY(w.targetUntouched());
}

// Tries the two halves of a target in turn, first an occupied folder and then an occupied
// database, with the other half free each time.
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
    // The folder must be empty again, or the second restore would be refused for the folder and
    // never show what it does about the database.
    QVERIFY(QFile::remove(w.targetFolder + QStringLiteral("/20100101000000.doc")));

    // A database that holds a library already: the library we backed up.
    w.target = w.library;
    // Only a library in a file has a file to hash; on the server the row count at the end has to
    // do.
    const QByteArray before = TestOnServer() ? QByteArray() : digestOf(w.library);
    restore = w.restore(backupFolder);
    QCOMPARE(restore.exitCode, 1);
    // The wording differs because a file target must not exist at all, while a server database
    // exists in either case and is refused for what it holds.
    QVERIFY2(restore.err.contains(TestOnServer() ? QStringLiteral("不是空的")
                                                 : QStringLiteral("已经存在")),
             qPrintable(restore.err));
    if (!TestOnServer()) {
        QCOMPARE(digestOf(w.library), before);
    }
    // The library that was named as the target still has its two items.
    QCOMPARE(itemRows(CurrentDb()), 2);
}

void tst_Backup::backupRefusesAFolderThatHoldsSomething()
{
    World w;
    const QString kept = w.world.writeFile(QStringLiteral("backup/notes.txt"), "mine");
    const ToolRun backup = w.backup(w.world.path(QStringLiteral("backup")));
    QCOMPARE(backup.exitCode, 1);
    QVERIFY(backup.err.contains(QStringLiteral("不是空的")));
    // The person's file is still the only one there: the refusal came before any database copy or
    // manifest was written.
    QCOMPARE(QDir(w.world.path(QStringLiteral("backup"))).entryList(QDir::Files),
             QStringList{QStringLiteral("notes.txt")});
}

// A backup holds the whole library, so group and others must have no access to the folder or to
// anything inside it.
void tst_Backup::theBackupIsItsMakersOnly()
{
    World w;
    const QString backupFolder = w.world.path(QStringLiteral("backup"));
    QCOMPARE(w.backup(backupFolder).exitCode, 0);
    const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // The mask keeps the nine owner, group and other bits. Qt also reports what the current user
    // may do in separate flags, and those would upset a plain comparison.
    QCOMPARE(QFileInfo(backupFolder).permissions() & (owner | others), owner);
    QDirIterator it(backupFolder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    int seen = 0;
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // Only the bits of group and others are compared, since the owner's differ by kind: a
        // folder needs the execute bit, a plain file doesn't.
        QCOMPARE(info.permissions() & others, QFileDevice::Permissions());
        ++seen;
    }
    // Without a lower bound, a walk that found nothing would pass.
    QVERIFY(seen >= 4); // the database, the folder, two stored files, the manifest
}

void tst_Backup::aRowWithoutItsFileIsCarriedAndNamed()
{
    // The library was damaged before: the backup keeps the row as it is, says so, fails (for a
    // script that makes backups at night) and lists the row in the backup; so does the
    // restore, so that nobody takes the copy for whole without being told.
    World w;
    // The import chooses the stored name, so it is read from the row of b.txt; the messages and
    // the list below must name this very file.
    QString stored;
    QVERIFY(CurrentDb().ReadRows(
        QStringLiteral("SELECT SaveFileName FROM tblAttachment WHERE FileName = 'b.txt'"), {},
        [&](const QSqlQuery& q) { stored = q.value(0).toString(); }));
    QVERIFY(QFile::remove(w.folder + u'/' + stored));
    const QString backupFolder = w.world.path(QStringLiteral("backup"));
    const ToolRun backup = w.backup(backupFolder);
    // Exit code 1 doesn't mean that there is no backup here: the lines below find it written, with
    // a manifest that verifies.
    QCOMPARE(backup.exitCode, 1);
    QVERIFY2(
        backup.err.contains(QStringLiteral("备份不完整:2 个积件中有 1 个的存储文件没有备份")) &&
            backup.err.contains(QStringLiteral("1 个积件的存储文件积件库里就不存在")) &&
            backup.err.contains(stored),
        qPrintable(backup.err));
    QFile list(backupFolder + QStringLiteral("/MISSING.txt"));
    QVERIFY(list.open(QIODevice::ReadOnly));
    // The line break is part of the search, so the stored name must end its line in the list.
    QVERIFY(QString::fromUtf8(list.readAll()).contains(stored + u'\n'));
    QCOMPARE(VerifyBackupManifest(backupFolder), QStringList());
    const ToolRun restore = w.restore(backupFolder);
    // Unlike the backup, the restore succeeds: it has put back everything the backup holds, and
    // only warns about the item whose file was absent.
    QCOMPARE(restore.exitCode, 0);
    QVERIFY2(restore.err.contains(QStringLiteral("1 个积件的存储文件备份里不存在")),
             qPrintable(restore.err));
    const ToolRun check = w.checkTarget();
    // The gap is carried over and not hidden, so the check of the restored library fails and names
    // the item by its original file name, b.txt.
    QCOMPARE(check.exitCode, 1);
    QVERIFY(check.out.contains(QStringLiteral("存储文件不存在:“b.txt”")));
}

// Each row is a sequence of commands run one after the other in the same folder, so a later
// command uses what an earlier one made, and each sequence ends with a check.
void tst_Backup::pathsAreTakenFromTheWorkingFolder_data()
{
    // Each command as a person types it in the folder above the library; %library and %target
    // are the library and a new target (a server address stays as it is).
    QTest::addColumn<QList<QStringList>>("commands");
    QTest::addColumn<QString>("checked"); // the library the last command checks
    const QStringList check{"check", "%target", "--attachments", "restored/Attachment"};
    QTest::newRow("backup, restore and check")
        << QList<QStringList>{{"backup", "%library", "bk", "--attachments", "lib/Attachment"},
                              {"restore", "bk", "%target", "--attachments", "restored/Attachment"},
                              check}
        << QStringLiteral("restored");
    // "./bk/../bk2/" comes down to bk2, the name the restore then uses. Nothing here creates a
    // folder bk, so the path has to be resolved by its text.
    QTest::newRow("a backup into a folder named by a path of several parts")
        << QList<QStringList>{{"backup", "%library", "./bk/../bk2/", "--attachments",
                               "lib/Attachment"},
                              {"restore", "bk2", "%target", "--attachments", "restored/Attachment"},
                              check}
        << QStringLiteral("restored");
    QTest::newRow("migrate and check")
        << QList<QStringList>{{"migrate", "%library", "%target", "--from-attachments",
                               "lib/Attachment", "--to-attachments", "restored/Attachment"},
                              check}
        << QStringLiteral("restored");
    QTest::newRow("reindex and check")
        << QList<QStringList>{{"reindex", "%library"},
                              {"check", "%library", "--attachments", "lib/Attachment"}}
        << QStringLiteral("lib");
}

// Fills in the placeholders, runs each command with the world's root as its working folder, and
// stops at the first one that fails, as the next would build on it.
void tst_Backup::pathsAreTakenFromTheWorkingFolder()
{
    QFETCH(QList<QStringList>, commands);
    World w;
    const QString library =
        TestOnServer() ? w.library : QStringLiteral("lib/Data.mdb"); // relative to the world
    const QString target = TestOnServer() ? w.target : QStringLiteral("restored/Data.mdb");
    // The command is a copy, so the replacements don't reach the table's own list.
    for (QStringList command : commands) {
        command.replaceInStrings(QStringLiteral("%library"), library)
            .replaceInStrings(QStringLiteral("%target"), target);
        const ToolRun run = RunTool(command, {}, w.world.path({}));
        QVERIFY2(run.exitCode == 0, qPrintable(command.join(u' ') + u'\n' + run.out + run.err));
        if (command.first() == QStringLiteral("check")) {
            // The counts show that the relative paths led to the real library with both its files,
            // and not to an empty one somewhere else.
            QVERIFY2(run.out.contains(QStringLiteral("积件库完好:2 条记录,2 个存储文件")),
                     qPrintable(run.out));
        }
    }
}

void tst_Backup::aLibraryFolderWithoutTheFilesMakesNoBackup_data()
{
    // A share that is not mounted looks like an empty folder, or like none at all.
    QTest::addColumn<bool>("folderThere");
    QTest::addColumn<bool>("destinationThere"); // an empty backup folder made beforehand
    QTest::addColumn<QString>("told");
    QTest::newRow("an empty library folder")
        << true << false
        << QStringLiteral("一个存储文件也没有找到,而积件库的记录指向 2 个存储文件");
    QTest::newRow("an empty library folder, into an empty backup folder")
        << true << true << QStringLiteral("一个存储文件也没有找到");
    QTest::newRow("no library folder") << false << false << QStringLiteral("积件文件夹");
}

void tst_Backup::aLibraryFolderWithoutTheFilesMakesNoBackup()
{
    QFETCH(bool, folderThere);
    QFETCH(bool, destinationThere);
    QFETCH(QString, told);
    World w;
    // The library keeps its two files in its real folder; the backup is pointed at this other one,
    // so the rows name files that can't be found there.
    const QString unmounted = w.world.path(QStringLiteral("mnt/Attachment"));
    if (folderThere) {
        QVERIFY(QDir().mkpath(unmounted));
    }
    const QString backupFolder = w.world.path(QStringLiteral("backup"));
    if (destinationThere) {
        QVERIFY(QDir().mkpath(backupFolder));
    }
    // Calls the tool directly because World::backup always passes the library's real folder.
    const ToolRun backup = RunTool({QStringLiteral("backup"), w.library, backupFolder,
                                    QStringLiteral("--attachments"), unmounted});
    QCOMPARE(backup.exitCode, 1);
    QVERIFY2(backup.err.contains(QStringLiteral("备份失败:")) && backup.err.contains(told),
             qPrintable(backup.err));
    QVERIFY(!backup.out.contains(QStringLiteral("备份完成")));
    // Nothing is left that could be taken for a backup: no database copy, no files.
    QCOMPARE(QFileInfo::exists(backupFolder), destinationThere);
    // A folder made beforehand must stay, but empty, hidden files included, so that the backup can
    // be tried again into it.
    if (destinationThere) {
        QCOMPARE(
            QDir(backupFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList());
    }
}

// The comma that ends some of the expected texts is part of the test: after "1 个存储文件(内容相同)" it
// shows that no half-copied file is reported, where the second row goes on with "和 1 个".
void tst_Backup::aRetryAfterAnInterruptedRestoreSaysHowToGoOn_data()
{
    // A restore copies the stored files first, each under a temporary name until it is
    // whole, and puts the database in place last: stopped half way it leaves some of the
    // backup's files and perhaps one half-copied.
    QTest::addColumn<bool>("copied");
    QTest::addColumn<bool>("halfCopied");
    QTest::addColumn<bool>("personsFile");
    QTest::addColumn<QString>("told");
    QTest::newRow("some of the backup's files")
        << true << false << false << QStringLiteral("只有这个备份里的 1 个存储文件(内容相同),");
    QTest::newRow("and one half-copied")
        << true << true << false
        << QStringLiteral("只有这个备份里的 1 个存储文件(内容相同)和 1 个没有复制完的临时文件");
    QTest::newRow("only one half-copied")
        << false << true << false << QStringLiteral("只有 1 个没有复制完的临时文件,");
    // All three files are in the folder, but only the person's own is counted as foreign: 1, not
    // 3.
    QTest::newRow("and a file that is not the backup's")
        << true << true << true << QStringLiteral("有 1 项不是这个备份里的,例如 “教案.doc”");
}

// Builds by hand what an interrupted restore leaves, so the state is the same in each run, which
// killing a process at some moment couldn't promise. Then it checks the refusal and follows its
// advice.
void tst_Backup::aRetryAfterAnInterruptedRestoreSaysHowToGoOn()
{
    QFETCH(bool, copied);
    QFETCH(bool, halfCopied);
    QFETCH(bool, personsFile);
    QFETCH(QString, told);
    World w;
    const QString backupFolder = w.world.path(QStringLiteral("backup"));
    QCOMPARE(w.backup(backupFolder).exitCode, 0);
    const QString stored = QFileInfo(oneStoredFile(backupFolder)).fileName();
    QVERIFY(QDir().mkpath(w.targetFolder));
    if (copied) {
        QVERIFY(QFile::copy(oneStoredFile(backupFolder), w.targetFolder + u'/' + stored));
    }
    if (halfCopied) {
        // MigrationCopyName gives the temporary name the program uses for a copy in progress, so
        // the restore can recognise the file as its own leftover.
        w.world.writeFile(QStringLiteral("restored/Attachment/") + MigrationCopyName(stored), "se");
    }
    if (personsFile) {
        w.world.writeFile(QStringLiteral("restored/Attachment/教案.doc"), "mine");
    }
    // Taken with hidden files, so that the comparison after the refusal would also notice a
    // temporary copy that was added or cleared away.
    const QStringList before =
        QDir(w.targetFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    const ToolRun retry = w.restore(backupFolder);
    QCOMPARE(retry.exitCode, 1);
    QVERIFY2(retry.err.contains(told), qPrintable(retry.err));
    // Which way out it offers: only for what it recognises as its own leftovers.
    QCOMPARE(retry.err.contains(QStringLiteral("看来是一次中断的恢复留下的")), !personsFile);
    // Choosing another folder is offered in each case, also when a person's file makes removing
    // this one wrong.
    QVERIFY2(retry.err.contains(QStringLiteral("--attachments 指定")), qPrintable(retry.err));
    // Nothing of the folder is taken away, and nothing restored.
    QCOMPARE(QDir(w.targetFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             before);
    if (!TestOnServer()) {
        QVERIFY(!QFileInfo::exists(w.target));
    }

    // Going on as it says.
    QVERIFY(QDir(w.targetFolder).removeRecursively());
    // The same command that was refused now succeeds, so the leftovers in the folder were the only
    // obstacle.
    const ToolRun again = w.restore(backupFolder);
    QVERIFY2(again.exitCode == 0, qPrintable(again.out + again.err));
    QCOMPARE(w.checkTarget().exitCode, 0);
}

void tst_Backup::aSecondRestoreSaysTheBackupIsThereAlready()
{
    // The same folder as an interrupted restore leaves, but the database is there too: no
    // advice to remove the folder of a library that is whole.
    World w;
    const QString backupFolder = w.world.path(QStringLiteral("backup"));
    QCOMPARE(w.backup(backupFolder).exitCode, 0);
    QCOMPARE(w.restore(backupFolder).exitCode, 0);
    const ToolRun again = w.restore(backupFolder);
    QCOMPARE(again.exitCode, 1);
    QVERIFY2(again.err.contains(QStringLiteral("看来这个备份已经恢复到这里了")),
             qPrintable(again.err));
    // The message must not contain the word for deleting: what stands in the folder now is a
    // complete library, not leftovers.
    QVERIFY(!again.err.contains(QStringLiteral("删除")));
    // The refused second restore has left the first one's result whole.
    QCOMPARE(w.checkTarget().exitCode, 0);
}

// Starts the tests with a QCoreApplication and no GUI, so they run without a display; the work is
// done by the tool's processes.
QTEST_GUILESS_MAIN(tst_Backup)
#include "tst_backup.moc"
