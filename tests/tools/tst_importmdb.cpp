/*
 * Runs the import-mdb tool against scratch folders and checks its exit code, its messages and what
 * it leaves on disk or on a PostgreSQL server. Each test lays out an old library, sometimes swaps
 * in damaged or unsuitable input, and calls RunTool. A good conversion is read back as text lines
 * and compared with a fixed list, so a file target and a server target are held to the same
 * result. A failed one must leave no partial target behind. The server tests need PgServer to
 * start and the fixtures are found through the TESTDATA variable.
 */
#include "core/PasswordHash.h"
#include "storage/DatabaseConnection.h"
#include "support/DamagedAccess.h"
#include "support/LibraryContents.h"
#include "support/NamedPipe.h"
#include "support/PgServer.h"
#include "support/TestWorld.h"
#include "tools/ToolRun.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

namespace {

// The first program's stored files for legacy-library.mdb: every item's but the third's, and
// one that no item names.
const QStringList kStoredFiles = {"2011030514070939.ppt", "2011030514071039.jpg",
                                  "2012121208000012.", "2010010101010111.txt"};

// An old library as the first program left it: Data.mdb with the Attachment folder beside it.
QString oldLibrary(TestWorld& world,
                   const QString& attachmentFolder = QStringLiteral("old/Attachment"))
{
    const QString mdb = world.path(QStringLiteral("old/Data.mdb"));
    // QFile::copy does not create folders, so the target folder has to exist first.
    QDir().mkpath(world.path(QStringLiteral("old")));
    QFile::copy(qEnvironmentVariable("TESTDATA") + QStringLiteral("/access/legacy-library.mdb"),
                mdb);
    for (const QString& name : kStoredFiles) {
        // Each stored file holds "content of " and its own name. digestOf builds the same bytes,
        // so a change to this text must be made in both places, and in the "elsewhere" copies of
        // the server run.
        world.writeFile(attachmentFolder + u'/' + name, "content of " + name.toUtf8());
    }
    return mdb;
}

// A fixture that cannot be opened gives an empty array, not a failure, which is why the
// damaged-file rows test for emptiness before they are built.
QByteArray legacyFixture()
{
    QFile f(qEnvironmentVariable("TESTDATA") + QStringLiteral("/access/legacy-library.mdb"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// libmdb's own words, which never reach the user: what it prints as it reads a damaged
// file ("offset 20480 is beyond EOF", "mdb_read_table: Unable to read page 6", ...).
bool holdsLibmdbLines(const QString& text)
{
    // The match is on fragments, so the tool's own messages must avoid them too: "Error:" or "page
    // 6" would fail a test. A path such as old/Data.mdb passes, because mdb_ needs the underscore.
    static const QRegularExpression libmdb(
        QStringLiteral("EOF|Unable|[Ww]arning|[Ee]rror:|mdb_|[Pp]age \\d|Oops|Couldn't"));
    return text.contains(libmdb);
}

// Writes the same bytes under another file name, so the expected digest rests on content alone.
QString digestOf(const QString& name)
{
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("f")));
    f.open(QIODevice::WriteOnly);
    f.write("content of " + name.toUtf8());
    // Closing flushes the buffered bytes; FileDigest opens the file by name and could otherwise
    // read it short.
    f.close();
    return FileDigest(f.fileName());
}

QStringList expectedLibrary()
{
    // An item's line ends with the digest of its stored file. The third item names
    // 201103051407103911.doc, which is not in kStoredFiles, so its line stops at the space before
    // the digest. In the first usage line, 08:00 to 09:30 gives 90 minutes; the second has no end,
    // so both last values are null.
    QStringList lines{
        "user admin 1 1 hash",
        "user student 3 3 hash",
        "user 张老师 2 2 hash",
        "user 李明 3 3 hash",
        "item 牛顿第一定律.ppt 2011030514070939.ppt D:\\教学\\力学 1 力学知识 张老师 "
        "2011-03-05T14:07:09 " +
            digestOf("2011030514070939.ppt"),
        "item lens.jpg 2011030514071039.jpg D:\\pictures 3 导入图片 admin 2011-03-05T14:07:10 " +
            digestOf("2011030514071039.jpg"),
        "item 电路图.doc 201103051407103911.doc E: 6 电学知识 张老师 null ",
        "item readme 2012121208000012. C:\\Documents and Settings\\teacher\\My Documents 2 "
        "导入文本 admin 2012-12-12T08:00:00 " +
            digestOf("2012121208000012."),
        "usage 张老师 2011-03-05T08:00:00 2011-03-05T09:30:00 90",
        "usage admin 2011-03-06T13:15:00 null null",
    };
    // The lines are grouped by kind above for reading, but the list comparison depends on order.
    lines.sort();
    return lines;
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data supplies the rows
// for the slot of the same name and runs before it.
class tst_ImportMdb : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void oldLibraryBecomesTheSameLibraryOnBothEngines();
    void refusesATargetThatHoldsALibrary();
    void saysWhatItNeeds_data();
    void saysWhatItNeeds();
    void damagedFileConvertsWholeOrLeavesNothing_data();
    void damagedFileConvertsWholeOrLeavesNothing();
    void damagedFileLeavesTheServerAsItWas();
};

void tst_ImportMdb::oldLibraryBecomesTheSameLibraryOnBothEngines()
{
    TestWorld world;
    const QString mdb = oldLibrary(world);
    // The server's library takes its files from a copy of the folder named on the command line.
    for (const QString& name : kStoredFiles) {
        world.writeFile(QStringLiteral("elsewhere/") + name, "content of " + name.toUtf8());
    }
    // Taken before either run, so the checks at the end show that converting twice changed neither
    // the old database nor its folder.
    const QString mdbDigest = FileDigest(mdb);
    const QStringList oldState = FolderState(world.path(QStringLiteral("old/Attachment")));

    const QString file = world.path(QStringLiteral("new/Data.mdb"));
    // With no folder options, the files come from the Attachment folder beside the old database
    // and go to one beside the new.
    const ToolRun toFile = RunTool({QStringLiteral("import-mdb"), mdb, file});
    QVERIFY2(toFile.exitCode == 0, qPrintable(toFile.err));
    // Four files lie in the old folder, but one belongs to no item, so three are copied. The
    // fourth item's file is the one counted as missing.
    QVERIFY2(toFile.out.contains(QStringLiteral("4 个用户,4 个积件,2 条使用记录,3 个存储文件")),
             qPrintable(toFile.out));
    QVERIFY2(toFile.out.contains(QStringLiteral("缺少 1 个,没有积件使用的文件 1 个")),
             qPrintable(toFile.out));
    // These are warnings on a run that still exits with 0: the missing file, the unused file, and
    // the two users whose password is empty in the table below.
    for (const QString& named :
         QStringList{"“201103051407103911.doc”", "“2010010101010111.txt”", "“student”", "“李明”"}) {
        QVERIFY2(toFile.err.contains(named), qPrintable(toFile.err));
    }

    PgServer* server = PgServer::instance();
    QVERIFY2(server, qPrintable(PgServer::startError()));
    const QString address = server->createDatabase();
    const QString serverFolder = world.path(QStringLiteral("shared/Attachment"));
    const ToolRun toServer =
        RunTool({QStringLiteral("import-mdb"), mdb, address, QStringLiteral("--attachments"),
                 world.path(QStringLiteral("elsewhere")), QStringLiteral("--to-attachments"),
                 serverFolder});
    QVERIFY2(toServer.exitCode == 0, qPrintable(toServer.err));

    const QStringList fileLibrary =
        LibraryContents(file, world.path(QStringLiteral("new/Attachment")), true);
    QCOMPARE(fileLibrary, expectedLibrary());
    QCOMPARE(LibraryContents(address, serverFolder, true), fileLibrary);
    // Listed in name order to match QDir::Name. The .txt file that no item uses must not be
    // carried over.
    const QStringList copied{"2011030514070939.ppt", "2011030514071039.jpg", "2012121208000012."};
    QCOMPARE(QDir(world.path(QStringLiteral("new/Attachment"))).entryList(QDir::Files, QDir::Name),
             copied);
    QCOMPARE(QDir(serverFolder).entryList(QDir::Files, QDir::Name), copied);

    // Everyone logs in with the old password, on either engine.
    const QList<std::pair<QString, QString>> passwords = {
        {"admin", "admin123"}, {"张老师", "物理2011"}, {"student", ""}, {"李明", ""}};
    for (const QString& library : QStringList{file, address}) {
        DatabaseConnection db(library);
        for (const auto& [name, password] : passwords) {
            Recordset rs = db.OpenRecordset(QStringLiteral("SELECT Password FROM tblUser WHERE "
                                                           "UserName = ?"),
                                            {name});
            // Exactly one row per name: a lost user or a duplicate fails here, before the field is
            // read.
            QCOMPARE(rs.RecordCount(), 1);
            const QString stored = rs.Fields(QStringLiteral("Password")).toString();
            // Checked apart from the password itself, so that an old password stored as plain text
            // cannot pass. Empty passwords must be hashed as well.
            QVERIFY(IsPasswordHash(stored));
            QVERIFY2(VerifyPassword(stored, password), qPrintable(name));
        }
    }

    QCOMPARE(FileDigest(mdb), mdbDigest);
    QCOMPARE(FolderState(world.path(QStringLiteral("old/Attachment"))), oldState);
}

void tst_ImportMdb::refusesATargetThatHoldsALibrary()
{
    TestWorld world;
    const QString mdb = oldLibrary(world);
    const QString target = world.makeLibrary(QStringLiteral("new/Data.mdb"));
    const QStringList before =
        LibraryContents(target, world.path(QStringLiteral("new/Attachment")));
    const ToolRun run = RunTool({QStringLiteral("import-mdb"), mdb, target});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QStringLiteral("不是空的")), qPrintable(run.err));
    QCOMPARE(LibraryContents(target, world.path(QStringLiteral("new/Attachment"))), before);
    // The old library has files to copy, so an empty folder shows that the refusal came before any
    // copying.
    QVERIFY(QDir(world.path(QStringLiteral("new/Attachment"))).isEmpty());
}

void tst_ImportMdb::saysWhatItNeeds_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");
    // Exit code 2 goes with arguments that do not make a complete command, 1 with a conversion
    // that was refused.
    QTest::newRow("no target") << QStringList{"old/Data.mdb"} << 2 << "用法";
    QTest::newRow("server without a folder")
        << QStringList{"old/Data.mdb", "postgresql://u@127.0.0.1:1/x"} << 2 << "--to-attachments";
    QTest::newRow("not an Access file")
        << QStringList{"old/Attachment/2010010101010111.txt", "new/Data.mdb"} << 1
        << "不是 Access 数据库文件";
    // The two paths differ as text but lead to one file, so comparing the strings would not be
    // enough to catch it.
    QTest::newRow("target is the old file")
        << QStringList{"old/Data.mdb", "old/../old/Data.mdb"} << 1 << "旧数据库";
    QTest::newRow("Access file of another program")
        << QStringList{"other.mdb", "new/Data.mdb"} << 1 << "tblUser";
    // Both locked rows expect this whole sentence with its line end, so nothing can be added in
    // the middle or straight after it.
    const QString locked =
        QStringLiteral("转换失败:这个Access数据库有密码或已加密,请先在Access里去掉密码再转换\n");
    QTest::newRow("database password") << QStringList{"locked.mdb", "new/Data.mdb"} << 1 << locked;
    QTest::newRow("encrypted .accdb") << QStringList{"locked.accdb", "new/Data.mdb"} << 1 << locked;
    QTest::newRow("named pipe") << QStringList{"pipe.mdb", "new/Data.mdb"} << 1
                                << "它是命名管道,不是普通文件";
    QTest::newRow("device") << QStringList{"/dev/null", "new/Data.mdb"} << 1
                            << "它是设备,不是普通文件";
}

void tst_ImportMdb::saysWhatItNeeds()
{
    QFETCH(QStringList, arguments);
    TestWorld world;
    // Every row gets the full set of inputs, though it uses only its own, so rows need nothing
    // beyond file names.
    oldLibrary(world);
    QFile::copy(qEnvironmentVariable("TESTDATA") + QStringLiteral("/access/node-adodb.mdb"),
                world.path(QStringLiteral("other.mdb")));
    world.writeFile(QStringLiteral("locked.mdb"),
                    DamagedAccess::WithPassword(legacyFixture(), QStringLiteral("物理"), 40608.59));
    world.writeFile(QStringLiteral("locked.accdb"),
                    DamagedAccess::AsEncryptedAccdb(legacyFixture()));
    // Opening a pipe for reading normally blocks until a writer comes, so the tool has to look at
    // the file's type before it opens it.
    NamedPipe pipe(world.path(QStringLiteral("pipe.mdb")));
    QVERIFY(pipe.made());
    QStringList args{QStringLiteral("import-mdb")};
    for (const QString& a : arguments) {
        // Row paths are relative to the scratch folder; server addresses and absolute paths such
        // as /dev/null go through unchanged.
        args << (a.contains(QStringLiteral("://")) || a.startsWith(u'/') ? a : world.path(a));
    }
    const ToolRun run = RunTool(args, {}, {}, 30000);
    QTEST(run.exitCode, "exitCode");
    QFETCH(QString, says);
    QVERIFY2(run.err.contains(says), qPrintable(run.err));
    QVERIFY2(!holdsLibmdbLines(run.err), qPrintable(run.err));
    QVERIFY2(!pipe.fired(), "the named pipe was opened and waited on");
    QVERIFY(!QFileInfo::exists(world.path(QStringLiteral("new/Data.mdb"))));
    // Compared with the fixture itself, which matters most in the row where the target is the old
    // file.
    QCOMPARE(FileDigest(world.path(QStringLiteral("old/Data.mdb"))),
             FileDigest(qEnvironmentVariable("TESTDATA") +
                        QStringLiteral("/access/legacy-library.mdb")));
}

void tst_ImportMdb::damagedFileConvertsWholeOrLeavesNothing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QVERIFY(!legacyFixture().isEmpty());
    for (const DamagedAccess& copy : DamagedAccess::CopiesOf(legacyFixture())) {
        QTest::newRow(qPrintable(copy.name)) << copy.bytes;
    }
}

// Two endings are allowed for each damaged copy: exit code 0 with every record present, or exit
// code 1 with nothing written. A conversion that quietly drops records fails the counts.
void tst_ImportMdb::damagedFileConvertsWholeOrLeavesNothing()
{
    QFETCH(QByteArray, bytes);
    TestWorld world;
    const QString mdb = oldLibrary(world);
    // QFile::copy also copies permissions, so a read-only fixture gives a read-only copy. Removing
    // it lets the damaged bytes go into a new file.
    QFile::remove(mdb);
    world.writeFile(QStringLiteral("old/Data.mdb"), bytes);
    const ToolRun run =
        RunTool({QStringLiteral("import-mdb"), mdb, world.path(QStringLiteral("new/Data.mdb"))});
    // Stands before the branch so that it covers both endings and both output streams.
    QVERIFY2(!holdsLibmdbLines(run.err + run.out), qPrintable(run.err + run.out));
    if (run.exitCode == 0) {
        QVERIFY2(run.out.contains(QStringLiteral("4 个用户,4 个积件,2 条使用记录")),
                 qPrintable(run.out));
        for (const char* table : {"tblUser:4 条", "tblAttachment:4 条", "使用时间:2 条"}) {
            QVERIFY2(run.out.contains(QString::fromUtf8(table)), qPrintable(run.out));
        }
        return;
    }
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.startsWith(QStringLiteral("转换失败:")), qPrintable(run.err));
    QVERIFY2(!run.out.contains(QStringLiteral("转换完成")), qPrintable(run.out));
    // The whole folder must be gone, not just the database, so a leftover Attachment folder or
    // working file counts as a failure and is listed.
    QVERIFY2(!QFileInfo::exists(world.path(QStringLiteral("new"))),
             qPrintable(QDir(world.path(QStringLiteral("new"))).entryList().join(u' ')));
}

void tst_ImportMdb::damagedFileLeavesTheServerAsItWas()
{
    TestWorld world;
    const QString mdb = oldLibrary(world);
    QFile::remove(mdb);
    // The items' data page past the end: the users read, the items do not.
    world.writeFile(QStringLiteral("old/Data.mdb"), legacyFixture().left(7 * 4096));
    PgServer* server = PgServer::instance();
    QVERIFY2(server, qPrintable(PgServer::startError()));
    const QString address = server->createDatabase();
    const QString folder = world.path(QStringLiteral("shared/Attachment"));
    const ToolRun run = RunTool(
        {QStringLiteral("import-mdb"), mdb, address, QStringLiteral("--to-attachments"), folder});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QStringLiteral("tblAttachment")), qPrintable(run.err));
    DatabaseConnection db(address);
    // The failure comes after the users could be read, so this shows that neither they nor any
    // table made for them stayed in the database.
    QVERIFY2(db.conn().tables().isEmpty(), qPrintable(db.conn().tables().join(u' ')));
    // Checks the parent of the requested folder, so even an empty path created early would be
    // noticed.
    QVERIFY(!QFileInfo::exists(world.path(QStringLiteral("shared"))));
}

// Runs without a GUI application, so no display is needed. The .moc include has to follow because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_ImportMdb)
#include "tst_importmdb.moc"
