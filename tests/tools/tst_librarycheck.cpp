// kelvastra-db check: each kind of damage alone is found and named, a library it cannot read
// is told apart, and --repair puts aside and cleans up without deleting a stored file.

#include "core/UnfinishedCopy.h"
#include "storage/DatabaseConnection.h"
#include "storage/LibraryCheck.h"
#include "storage/SharedState.h"
#include "support/DamagedPage.h"
#include "support/PgServer.h"
#include "support/TestWorld.h"
#include "tools/ToolRun.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QTest>
#include <algorithm>
#include <functional>
#include <unistd.h>

namespace {

// A library with three items whose files are all there, written an hour ago.
struct Library
{
    // The world must be set up first: addRow writes through CurrentDb() and writeStored writes
    // below lib/Attachment. The result is the sound state of 3 rows and 3 files to which each test
    // adds its own damage.
    Library()
    {
        address = world.makeLibrary(QStringLiteral("lib/Data.mdb"));
        folder = world.path(QStringLiteral("lib/Attachment"));
        addItem(QStringLiteral("牛顿定律.ppt"), QStringLiteral("20110305140001.ppt"));
        addItem(QStringLiteral("光的折射.png"), QStringLiteral("20110305140002.png"));
        addItem(QStringLiteral("电路.doc"), QStringLiteral("20110305140003.doc"));
    }

    // Adds a row and no file, so that a test can make a row whose file is missing or shared. The
    // defaults give the same folder and user to each row, which makes the file name alone decide
    // whether two rows are duplicates.
    void addRow(const QString& fileName, const QString& stored,
                const QString& from = QStringLiteral("/media/usb/物理"),
                const QString& user = QStringLiteral("admin"))
    {
        QVERIFY(CurrentDb().Execute(
            QStringLiteral("INSERT INTO tblAttachment (FileName, SaveFileName, FolderName, "
                           "tblFileKind, title, CurrentUser) VALUES (?, ?, ?, 6, ?, ?)"),
            {fileName, stored, from, QStringLiteral("导入Office软件"), user}));
    }
    // Adds a sound item: the row and its file, with the UTF-8 bytes of the file name as content.
    // An empty name gives an empty file, which still exists.
    void addItem(const QString& fileName, const QString& stored)
    {
        addRow(fileName, stored);
        writeStored(stored, fileName.toUtf8());
    }
    // Files written here look an hour old, so that repair does not spare them as perhaps still
    // being imported. Tests that need a fresh file call world.writeFile directly.
    QString writeStored(const QString& name, const QByteArray& bytes)
    {
        const QString path = world.writeFile(QStringLiteral("lib/Attachment/") + name, bytes);
        age(path);
        return path;
    }
    // Setting the time needs an open file, and ReadWrite opens it without cutting off its content.
    // Only the modification time moves, by 3600 seconds.
    static void age(const QString& path)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                              QFileDevice::FileModificationTime));
    }
    // Runs the tool on this library with the attachment folder named outright; further options
    // such as --repair go at the end.
    ToolRun check(const QStringList& more = {}) const
    {
        return RunTool(
            QStringList{QStringLiteral("check"), address, QStringLiteral("--attachments"), folder} +
            more);
    }

    // Owns the files on disk. The two strings below are paths into it and are of use only while it
    // lives.
    TestWorld world;
    QString address;
    QString folder;
};

using Damage = std::function<void(Library&)>;

} // namespace

// Lets a QTest column carry a Damage. The macro has to stand outside any namespace, after the
// alias and before its first use in a column.
Q_DECLARE_METATYPE(Damage)

class tst_LibraryCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void eachDamageAloneIsReported_data();
    void eachDamageAloneIsReported();
    void repairPutsAsideAndCleansUpThenTheLibraryIsClean();
    void repairListsRowsWithMissingFilesAndKeepsThem();
    void repairLeavesFreshFilesUnlessTheirWriterHasEnded_data();
    void repairLeavesFreshFilesUnlessTheirWriterHasEnded();
    void unrecordedCopyGoesWithItsEndedImport_data();
    void unrecordedCopyGoesWithItsEndedImport();
    void aDamagedPageIsFound_data();
    void aDamagedPageIsFound();
    void theServerCheckSaysWhatItCouldNotRun_data();
    void theServerCheckSaysWhatItCouldNotRun();
    void progressRisesToTheWhole();
    void theWritersTemporaryNamesAreRecognised_data();
    void theWritersTemporaryNamesAreRecognised();
};

void tst_LibraryCheck::eachDamageAloneIsReported_data()
{
    QTest::addColumn<Damage>("damage");
    // 0 means a sound library, 1 that problems were found, and 2 that the database or the folder
    // could not be read, so that nothing can be said about the items.
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("reported");

    QTest::newRow("nothing wrong")
        << Damage([](Library&) {}) << 0 << QStringLiteral("积件库完好:3 条记录,3 个存储文件");
    QTest::newRow("a row's stored file is gone") << Damage([](Library& l) {
        QVERIFY(QFile::remove(l.folder + QStringLiteral("/20110305140002.png")));
    }) << 1 << QStringLiteral("存储文件不存在:“光的折射.png”(存储文件“20110305140002.png”");
    QTest::newRow("a file no row names")
        << Damage([](Library& l) { l.writeStored(QStringLiteral("20100101000000.txt"), "x"); }) << 1
        << QStringLiteral("没有记录的存储文件:“20100101000000.txt”");
    // Temporary copies are reported as such and not as files without a row, even though no row
    // names them either.
    QTest::newRow("an import killed while copying") << Damage([](Library& l) {
        l.writeStored(QStringLiteral(".20110305140004.mp4.part-4711-9f3a"), "half");
    }) << 1 << QStringLiteral("临时文件:“.20110305140004.mp4.part-4711-9f3a”");
    QTest::newRow("a migration killed while copying") << Damage([](Library& l) {
        l.writeStored(QStringLiteral(".20110305140001.ppt.migrating~"), "half");
    }) << 1 << QStringLiteral("临时文件:“.20110305140001.ppt.migrating~”");
    // The new row points at the file of the first item. That file exists, so sharing it is the one
    // problem and nothing is missing.
    QTest::newRow("two rows share one stored file") << Damage([](Library& l) {
        l.addRow(QStringLiteral("副本.ppt"), QStringLiteral("20110305140001.ppt"));
    }) << 1 << QStringLiteral("2 条记录共用一个存储文件:“副本.ppt”");
    // The file is written along with the row; otherwise a missing file would be reported as a
    // second problem.
    QTest::newRow("a row without a file name")
        << Damage([](Library& l) { l.addItem(QString(), QStringLiteral("20110305140005.txt")); })
        << 1 << QStringLiteral("记录没有文件名或存储文件名");
    // A stored name of one blank counts as no name, and the row is not reported again for a
    // missing file.
    QTest::newRow("a row without a stored name")
        << Damage([](Library& l) { l.addRow(QStringLiteral("a.txt"), QStringLiteral(" ")); }) << 1
        << QStringLiteral("记录没有文件名或存储文件名:“a.txt”");
    // The names differ only in the case of their extension and still count as one file, since
    // folder and user agree. Each row has its own stored file, so the message lists both.
    QTest::newRow("one file imported twice from one folder by one user")
        << Damage([](Library& l) {
               l.addItem(QStringLiteral("电路.DOC"), QStringLiteral("20110305140006.doc"));
           })
        << 1
        << QStringLiteral("同名文件有 2 条记录:“电路.doc”(存储文件“20110305140003.doc”,来自“%1”,"
                          "导入者“admin”),存储文件 “20110305140003.doc”、“20110305140006.doc”")
               .arg(QDir::toNativeSeparators(QStringLiteral("/media/usb/物理")));
    // Counterpart to the row above: name and user agree but the folder differs, which is enough to
    // make two separate items.
    QTest::newRow("the same name from another folder is no duplicate") << Damage([](Library& l) {
        l.addRow(QStringLiteral("电路.doc"), QStringLiteral("20110305140007.doc"),
                 QStringLiteral("/media/usb/化学"));
        l.writeStored(QStringLiteral("20110305140007.doc"), "c");
    }) << 0 << QStringLiteral("积件库完好:4 条记录,4 个存储文件");
    // A folder that is not there gives 2 and one message, instead of 3 missing files.
    QTest::newRow("the library folder is gone")
        << Damage([](Library& l) { QVERIFY(QDir(l.folder).removeRecursively()); }) << 2
        << QStringLiteral("积件文件夹");
    if (!TestOnServer()) {
        QTest::newRow("the database file is not a database") << Damage([](Library& l) {
            // The test's own connection is closed first, so that it does not hold the file open
            // while the content is replaced.
            Shared().currentDb.reset();
            QFile f(l.address);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QByteArray(4096, '\x5a'));
        }) << 2 << QStringLiteral("无法");
    }
    // The database itself still opens here; it is the missing table that makes the library
    // unreadable.
    QTest::newRow("the items table is gone") << Damage([](Library&) {
        QVERIFY(CurrentDb().Execute(QStringLiteral("DROP TABLE tblAttachment")));
    }) << 2 << QStringLiteral("无法读取积件表");
}

void tst_LibraryCheck::eachDamageAloneIsReported()
{
    QFETCH(Damage, damage);
    QFETCH(int, exitCode);
    QFETCH(QString, reported);
    Library library;
    damage(library);
    const ToolRun run = library.check();
    // Both streams are searched, so a row need not say where its message appears. The text is
    // checked before the exit code, so that a failure shows what the tool said.
    QVERIFY2((run.out + run.err).contains(reported), qPrintable(run.out + run.err));
    QCOMPARE(run.exitCode, exitCode);
    // One problem alone, one line for it and the summary.
    if (exitCode == 1) {
        // Two lines mean that one kind of damage did not set off a second message.
        QCOMPARE(run.out.trimmed().split(u'\n').size(), 2);
        QVERIFY(run.out.contains(QStringLiteral("发现 1 个问题")));
    }
}

void tst_LibraryCheck::repairPutsAsideAndCleansUpThenTheLibraryIsClean()
{
    Library library;
    // The next file, already in lost+found, has the same name, so moving this one there under its
    // own name would destroy what was put aside earlier.
    library.writeStored(QStringLiteral("20100101000000.txt"), "a teacher's work");
    library.world.writeFile(QStringLiteral("lib/Attachment/lost+found/20100101000000.txt"),
                            "put aside before");
    library.writeStored(QStringLiteral(".20110305140004.mp4.part-4711-9f3a"), "half");
    library.writeStored(QStringLiteral(".20110305140001.ppt.migrating"), "half");
    // The exit code tells the state after the repair, which the tool checks again before it ends;
    // the line that follows is that second result.
    const ToolRun repair = library.check({QStringLiteral("--repair")});
    QCOMPARE(repair.exitCode, 0);
    QVERIFY2(repair.out.contains(QStringLiteral("修复后:积件库完好:3 条记录,3 个存储文件")),
             qPrintable(repair.out));

    // The unnamed file is kept whole, beside what was put aside before.
    const QDir lost(library.folder + QStringLiteral("/lost+found"));
    // The newcomer gets the prefix "2-". It sorts first because a hyphen comes before the digit 0.
    QCOMPARE(lost.entryList(QDir::Files, QDir::Name),
             QStringList({"2-20100101000000.txt", "20100101000000.txt"}));
    QFile kept(lost.filePath(QStringLiteral("2-20100101000000.txt")));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("a teacher's work"));
    // QDir::Hidden is needed to see the temporary copies, whose names begin with a dot. The
    // lost+found folder is no file and so is not listed.
    QCOMPARE(QDir(library.folder).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             QStringList({"20110305140001.ppt", "20110305140002.png", "20110305140003.doc"}));

    // What lies in lost+found must not be reported as a file without a row, or a repaired library
    // would never pass.
    const ToolRun again = library.check();
    QCOMPARE(again.exitCode, 0);
}

void tst_LibraryCheck::repairListsRowsWithMissingFilesAndKeepsThem()
{
    Library library;
    QVERIFY(QFile::remove(library.folder + QStringLiteral("/20110305140003.doc")));
    // Repair cannot bring back a lost file, so the exit code stays 1 and the row is listed for a
    // person to deal with.
    const ToolRun repair = library.check({QStringLiteral("--repair")});
    QCOMPARE(repair.exitCode, 1);
    QVERIFY2(repair.out.contains(QStringLiteral("以下 1 条记录的存储文件不存在")),
             qPrintable(repair.out));
    QVERIFY(repair.out.contains(QStringLiteral("  “电路.doc”(存储文件“20110305140003.doc”)")));
    // The row is the last record of what the file was and where it came from, so repair must not
    // drop it.
    QCOMPARE(CurrentDb().OpenRecordset(QStringLiteral("tblAttachment")).RecordCount(), 3);
    QCOMPARE(library.check().exitCode, 1);
}

void tst_LibraryCheck::repairLeavesFreshFilesUnlessTheirWriterHasEnded_data()
{
    // An import reserves its stored name and copies under a temporary name before its row is
    // written: taking either away while it runs would leave a row without its file. A
    // temporary name that carries its writer's process id tells when that writer has ended.
    QTest::addColumn<QString>("file"); // under the test's world; %own and %dead are process ids
    // The options decide how repair treats fresh files: --include-recent is the caller's word that
    // nothing is running.
    QTest::addColumn<QStringList>("options");
    // True means gone from its path, whether deleted or put aside. Repair then ends with 0,
    // otherwise with 1.
    QTest::addColumn<bool>("removed");
    QTest::addColumn<bool>("onNetwork");

    const QStringList repair{QStringLiteral("--repair")};
    // The name carries no process id and the file is fresh, so nothing tells whether its import
    // has ended: it stays.
    QTest::newRow("a stored name an import has reserved")
        << QStringLiteral("lib/Attachment/20110305140009.png") << repair << false << false;
    // %own becomes the id of the test itself, which is sure to be running during the check.
    QTest::newRow("an import's copy while its writer runs")
        << QStringLiteral("lib/Attachment/.store-%own-9f3a.part") << repair << false << false;
    QTest::newRow("an import's copy whose writer has ended")
        << QStringLiteral("lib/Attachment/.store-%dead-9f3a.part") << repair << true << false;
    QTest::newRow("an earlier version's copy whose writer has ended")
        << QStringLiteral("lib/Attachment/.20110305140009.png.part-%dead-9f3a") << repair << true
        << false;
    // On a network folder the writer may be on another computer, where the same id means another
    // process. An id unknown here therefore proves nothing, and the file stays.
    QTest::newRow("a copy whose writer has ended, on a network folder")
        << QStringLiteral("lib/Attachment/.store-%dead-9f3a.part") << repair << false << true;
    QTest::newRow("a migration's copy names no writer")
        << QStringLiteral("lib/Attachment/.20110305140001.ppt.migrating") << repair << false
        << false;
    QTest::newRow("a fresh file when the person says nothing runs")
        << QStringLiteral("lib/Attachment/20110305140009.png")
        << QStringList{QStringLiteral("--repair"), QStringLiteral("--include-recent")} << true
        << false;
    // These files lie beside a library kept as a file, so the rows do not apply on a server.
    if (!TestOnServer()) {
        QTest::newRow("a database being made while its writer runs")
            << QStringLiteral("lib/Data.mdb.creating-%own") << repair << false << false;
        // The id is followed by the ending that SQLite gives its journal, and it must still be
        // read as the id alone.
        QTest::newRow("a database whose maker has ended")
            << QStringLiteral("lib/Data.mdb.creating-%dead-journal") << repair << true << false;
        QTest::newRow("a database being restored")
            << QStringLiteral("lib/Data.mdb.restoring") << repair << false << false;
        QTest::newRow("an Access conversion when the person says nothing runs")
            << QStringLiteral("lib/Data.mdb.converting")
            << QStringList{QStringLiteral("--repair"), QStringLiteral("--include-recent")} << true
            << false;
    }
}

void tst_LibraryCheck::repairLeavesFreshFilesUnlessTheirWriterHasEnded()
{
    QFETCH(QString, file);
    QFETCH(QStringList, options);
    QFETCH(bool, removed);
    QFETCH(bool, onNetwork);
    // A process that has ended, its id not yet taken again.
    QProcess ended;
    // The id is taken between start and end because QProcess no longer gives it once the process
    // has finished. Waiting for the end also collects the child, which could otherwise still look
    // alive to a test of its id.
    ended.start(QStringLiteral("true"), {});
    QVERIFY(ended.waitForStarted());
    const qint64 dead = ended.processId();
    QVERIFY(ended.waitForFinished());
    file.replace(QStringLiteral("%own"), QString::number(QCoreApplication::applicationPid()))
        .replace(QStringLiteral("%dead"), QString::number(dead));

    Library library;
    // Written without age(), so the file counts as recent. That is the condition each row depends
    // on.
    const QString path = library.world.writeFile(file, "half");
    if (onNetwork) {
        // The tool inherits the variable, which names the world's root and so covers the library
        // and its attachments.
        qputenv("KELVASTRA_TREAT_AS_NETWORK", QFile::encodeName(library.world.path({})));
    }
    // A check without --repair names the file in every row, fresh or not, and ends with 1; only
    // repair weighs whether it may be touched.
    const ToolRun check = library.check();
    QCOMPARE(check.exitCode, 1);
    QVERIFY2(check.out.contains(QFileInfo(path).fileName()), qPrintable(check.out));
    const ToolRun repair = library.check(options);
    qunsetenv("KELVASTRA_TREAT_AS_NETWORK");
    QCOMPARE(repair.exitCode, removed ? 0 : 1);
    QCOMPARE(QFileInfo::exists(path), !removed);
    // A file left alone has to be listed with the reason, so that the person knows why the exit
    // code is still 1.
    if (!removed) {
        QVERIFY2(repair.out.contains(QStringLiteral("刚写入不久,可能正在导入,未处理:")),
                 qPrintable(repair.out));
    }
}

void tst_LibraryCheck::unrecordedCopyGoesWithItsEndedImport_data()
{
    // An import names its copies before it records them and keeps their temporary names until
    // the rows are in: killed in between, it leaves a stored name that no row names, the same
    // file as a temporary name that says which process wrote it.
    QTest::addColumn<bool>("writerEnded");
    // As above, a process id proves nothing on a network folder, so there the pair stays even if
    // the id is unknown.
    QTest::addColumn<bool>("onNetwork");
    QTest::addColumn<bool>("removed");
    QTest::newRow("its writer has ended") << true << false << true;
    QTest::newRow("its writer runs") << false << false << false;
    QTest::newRow("its writer has ended, on a network folder") << true << true << false;
}

void tst_LibraryCheck::unrecordedCopyGoesWithItsEndedImport()
{
    QFETCH(bool, writerEnded);
    QFETCH(bool, onNetwork);
    QFETCH(bool, removed);
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    QVERIFY(ended.waitForStarted());
    // Both ids are real ones. The helper process is run in each row, though only the rows with an
    // ended writer use its id.
    const qint64 pid = writerEnded ? ended.processId() : QCoreApplication::applicationPid();
    QVERIFY(ended.waitForFinished());

    Library library;
    // Fresh on purpose: age cannot justify a removal here, only the ended writer can.
    const QString stored =
        library.world.writeFile(QStringLiteral("lib/Attachment/20110305140009.png"), "copy");
    const QString temporary = library.folder + QStringLiteral("/.store-%1-9f3a.part").arg(pid);
    // A second name of the same file, as the import's copy has.
    QCOMPARE(
        ::link(QFile::encodeName(stored).constData(), QFile::encodeName(temporary).constData()), 0);
    if (onNetwork) {
        qputenv("KELVASTRA_TREAT_AS_NETWORK", QFile::encodeName(library.world.path({})));
    }
    // The message is the same in all rows, also while the writer runs, because it rests on the
    // shared file and not on the state of the process.
    const ToolRun check = library.check();
    QCOMPARE(check.exitCode, 1);
    QVERIFY2(check.out.contains(
                 QStringLiteral("中断的导入留下的、没有记录的存储文件:“20110305140009.png”")),
             qPrintable(check.out));
    const ToolRun repair = library.check({QStringLiteral("--repair")});
    qunsetenv("KELVASTRA_TREAT_AS_NETWORK");
    // Both names go or both stay. With the temporary name gone alone, nothing would link the
    // stored name to its writer any more.
    QCOMPARE(repair.exitCode, removed ? 0 : 1);
    QCOMPARE(QFileInfo::exists(stored), !removed);
    QCOMPARE(QFileInfo::exists(temporary), !removed);
    // Never put aside as a file of its own while its import may still record it.
    QVERIFY(!QFileInfo::exists(library.folder + QStringLiteral("/lost+found/20110305140009.png")));
}

void tst_LibraryCheck::aDamagedPageIsFound_data()
{
    QTest::addColumn<QString>("object");
    // Where in the page the damage begins: 1000 and 2000 spoil bytes 1000 to 2999, among the
    // entries, while 0 and 8 spoil the head.
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("reported");
    // The rows of a damaged index still read whole: only the engine's full check sees it.
    QTest::newRow("records of the items table")
        << QStringLiteral("tblAttachment") << 1000 << 2000
        << QStringLiteral("数据库已损坏:表“tblAttachment”的数据页损坏");
    QTest::newRow("entries of an index of the items")
        << QStringLiteral("tblAttachment_save") << 1000 << 2000
        << QStringLiteral("数据库已损坏:索引“tblAttachment_save”");
    // With the head spoilt the engine cannot go on reading, so the report says that the check
    // stopped instead of naming the index.
    QTest::newRow("the head of an index page, where the check stops")
        << QStringLiteral("tblAttachment_save") << 0 << 8
        << QStringLiteral("数据库已损坏:完整性检查读到损坏的地方无法继续");
}

void tst_LibraryCheck::aDamagedPageIsFound()
{
    if (TestOnServer()) {
        QSKIP("pages of a library file");
    }
    QFETCH(QString, object);
    QFETCH(int, offset);
    QFETCH(int, length);
    QFETCH(QString, reported);
    Library library;
    // Gives the table and its index far more entries than the three items would, and so pages with
    // content at the damaged offsets.
    QVERIFY(AddManyItemRows(2000));
    // Closes the connection before the file is changed beneath it, so that no page held in memory
    // stands in for the damaged one.
    Shared().currentDb.reset();
    // Returns an empty text on success and otherwise the reason, which the next line prints.
    const QString damaged = DamageSqlitePage(library.address, object, offset, length);
    QVERIFY2(damaged.isEmpty(), qPrintable(damaged));
    const ToolRun run = library.check();
    QCOMPARE(run.exitCode, 1);
    // The report has to begin a line, either the first or one after a line break; the words inside
    // another message do not count.
    QVERIFY2(run.out.startsWith(reported) || run.out.contains(u'\n' + reported),
             qPrintable(run.out.left(2000)));
    QVERIFY(run.out.contains(QStringLiteral("数据库损坏后请不要再往这个积件库里导入或修改")));
    QVERIFY(!run.out.contains(QStringLiteral("积件库完好")));
    // Repair moves no file by rows read from a damaged database.
    const ToolRun repair = library.check({QStringLiteral("--repair")});
    // Still 1: the damage stays and the stored files are left as they are.
    QCOMPARE(repair.exitCode, 1);
    QVERIFY2(repair.out.contains(QStringLiteral("数据库已损坏,没有修复存储文件")),
             qPrintable(repair.out.right(2000)));
}

void tst_LibraryCheck::theServerCheckSaysWhatItCouldNotRun_data()
{
    QTest::addColumn<bool>("amcheck");
    // Counted from the start of the page: 0 hits its head, 6000 the entries further in.
    QTest::addColumn<int>("damagedAt"); // where in an index page bytes are overwritten; -1 none
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("told");
    // A missing extension is no damage: the exit code stays 0, but the output has to say that the
    // deeper check was left out.
    QTest::newRow("without amcheck, every index read in full")
        << false << -1 << 0 << QStringLiteral("没有这个角色可以使用的 amcheck 扩展");
    QTest::newRow("with amcheck") << true << -1 << 0 << QString();
    // The index is named in small letters because PostgreSQL folds names written without quotes. A
    // broken head already shows when the index is read in full, without amcheck.
    QTest::newRow("a damaged page head, without amcheck")
        << false << 0 << 1 << QStringLiteral("数据库已损坏:索引“tblattachment_save”无法完整读取");
    QTest::newRow("damaged entries, with amcheck")
        << true << 6000 << 1 << QStringLiteral("数据库已损坏:索引“tblattachment_save”与表里的记录");
}

void tst_LibraryCheck::theServerCheckSaysWhatItCouldNotRun()
{
    if (!TestOnServer()) {
        QSKIP("what a database server offers");
    }
    QFETCH(bool, amcheck);
    QFETCH(int, damagedAt);
    QFETCH(int, exitCode);
    QFETCH(QString, told);
    Library library;
    if (amcheck) {
        // The test server's role is a superuser: it may install and use the extension.
        QVERIFY(CurrentDb().Execute(QStringLiteral("CREATE EXTENSION IF NOT EXISTS amcheck")));
    }
    if (damagedAt >= 0) {
        QVERIFY(AddManyItemRows(2000));
        QString file;
        // pg_relation_filepath gives a path relative to the data directory, so the two are joined.
        // The file is opened directly below, which requires a server on this computer.
        QVERIFY(CurrentDb().ReadRows(
            QStringLiteral("SELECT current_setting('data_directory') || '/' || "
                           "pg_relation_filepath('tblattachment_save')"),
            {}, [&](const QSqlQuery& q) { file = q.value(0).toString(); }));
        // Writes the changed pages out, so that the index file holds the new entries before bytes
        // in it are overwritten.
        QVERIFY(CurrentDb().Execute(QStringLiteral("CHECKPOINT")));
        Shared().currentDb.reset();
        // Stopped while the file is changed, so that the server reads the page from it again.
        QVERIFY(PgServer::instance()->goAway());
        {
            // The block closes f, and so writes the bytes out, before the server comes back.
            QFile f(file);
            QVERIFY2(f.open(QIODevice::ReadWrite), qPrintable(file));
            // Pages are 8192 bytes, and the first page of a B-tree index holds its own data, not
            // entries. For 6000 the writing starts at byte 14192.
            QVERIFY(f.seek(8192 + damagedAt)); // the first leaf page
            // 24 bytes are the length of a PostgreSQL page header; 400 bytes further in hit
            // entries and leave the head readable.
            f.write(QByteArray(damagedAt == 0 ? 24 : 400, '\x5a'));
        }
        QVERIFY(PgServer::instance()->comeBack());
    }
    const ToolRun run = library.check();
    QCOMPARE(run.exitCode, exitCode);
    // An empty text marks the row where amcheck runs and finds nothing, so standard error must not
    // mention it.
    if (told.isEmpty()) {
        QVERIFY2(!run.err.contains(QStringLiteral("amcheck")), qPrintable(run.err));
    } else {
        QVERIFY2((run.out + run.err).contains(told), qPrintable(run.err + run.out.left(2000)));
    }
    // The one index of another kind is named among what could not be checked.
    QVERIFY2(run.err.contains(QStringLiteral("以下索引无法检查:")) &&
                 run.err.contains(QStringLiteral("(gin 索引)")),
             qPrintable(run.err));
}

void tst_LibraryCheck::progressRisesToTheWhole()
{
    Library library;
    // Rows without files, each with its own name, so they add 1200 missing files and no
    // duplicates.
    for (int i = 0; i < 1200; ++i) {
        library.addRow(QStringLiteral("f%1.txt").arg(i), QStringLiteral("s%1.txt").arg(i));
    }
    QList<qint64> seen;
    qint64 whole = 0;
    LibraryCheckReport report;
    // Calls the check directly and not through the tool, to receive each progress step.
    QVERIFY(CheckLibrary(CurrentDb(), library.folder, report, [&](qint64 done, qint64 total) {
                seen << done;
                whole = total;
            }).ok());
    // Rows and stored files both count as work: 1200 + 3 rows and 3 files make 1206.
    QCOMPARE(whole, qint64(1203 + 3));
    QCOMPARE(seen.constLast(), whole);
    // At least three steps, so that progress does not jump from nothing to the end. The order
    // check allows equal neighbours but no step back.
    QVERIFY(seen.size() >= 3);
    QVERIFY(std::is_sorted(seen.begin(), seen.end()));
    QCOMPARE(report.missingFiles.size(), 1200);
}

void tst_LibraryCheck::theWritersTemporaryNamesAreRecognised_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("unfinished");
    // The name comes from the function that makes it, so a change to its form that the recogniser
    // does not follow fails here. The earlier form is written out as text.
    QTest::newRow("an import's copy") << StoreCopyName() << true;
    QTest::newRow("an import's copy left by an earlier version")
        << QStringLiteral(".2011030514070939.ppt.part-1234-9f3a") << true;
    QTest::newRow("a migration's copy")
        << MigrationCopyName(QStringLiteral("2011030514070939.ppt")) << true;
    // Added "~" signs must not hide the ending, however many there are in this row.
    QTest::newRow("a migration's copy beside a stored name like it")
        << MigrationCopyName(QStringLiteral("a.doc")) + QStringLiteral("~~") << true;
    QTest::newRow("a stored name") << QStringLiteral("2011030514070939.ppt") << false;
    // Has the ".part-" piece but no leading dot, so it is an ordinary stored name that must not be
    // cleaned up.
    QTest::newRow("a stored name with a part in it")
        << QStringLiteral("2011030514070939.part-1-a") << false;
    // The reverse case: a leading dot alone does not make a file an unfinished copy.
    QTest::newRow("a hidden file of a person") << QStringLiteral(".notes.txt") << false;
}

void tst_LibraryCheck::theWritersTemporaryNamesAreRecognised()
{
    QFETCH(QString, name);
    QFETCH(bool, unfinished);
    QCOMPARE(IsUnfinishedCopyName(name), unfinished);
}

QTEST_GUILESS_MAIN(tst_LibraryCheck)
#include "tst_librarycheck.moc"
