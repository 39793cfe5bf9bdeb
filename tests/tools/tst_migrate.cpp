/*
 * Drives the create, import and migrate commands through RunTool, then checks the exit code, the
 * printed text and what is left in the database and the attachment folder. Each test builds its
 * libraries inside its own TestWorld, and those that need PostgreSQL take a new database from the
 * one shared PgServer. For migrations the yardstick is LibraryContents of the source, read before
 * the run: the copy must give the same list. Source libraries are set up directly or by an import,
 * so a migration starts from known rows and files.
 */
#include "core/PasswordHash.h"
#include "storage/DatabaseConnection.h"
#include "storage/Migration.h"
#include "storage/NewLibrary.h"
#include "storage/SharedState.h"
#include "support/LibraryContents.h"
#include "support/PgServer.h"
#include "support/TestWorld.h"
#include "tools/ToolRun.h"
#include "users/LocateDatabase.h"
#include "users/LoginCheck.h"

#include <QDir>
#include <QTest>

namespace {

// A file library holding one item per stored name (its file holding its name), written
// directly: no import makes names like these, libraries of other programs do.
QString libraryWithItems(TestWorld& world, const QStringList& storedNames,
                         const QStringList& missing = {})
{
    // Stored files go to the Attachment folder beside this database file; migrate is given no
    // folder option for a file library and must find them there.
    const QString file = world.path(QStringLiteral("lib/Data.mdb"));
    if (!CreateLibrary(file, QStringLiteral("admin"), HashPassword(QStringLiteral("secret")))
             .ok()) {
        return {};
    }
    DatabaseConnection db(file);
    // Names in both lists get a row, but those in missing get no file. Six names and one missing
    // name give seven rows and six files.
    for (const QString& name : storedNames + missing) {
        // The stored name is bound as a parameter and goes into SaveFileName unchanged, spaces
        // included. FileName holds the same name in brackets, so the two columns differ.
        if (!db.Execute(QStringLiteral("INSERT INTO tblAttachment (FileName, SaveFileName, "
                                       "FolderName, tblFileKind, CurrentUser) "
                                       "VALUES (?, ?, ?, 2, ?)"),
                        {QStringLiteral("[%1].txt").arg(name), name, QStringLiteral("/src"),
                         QStringLiteral("admin")})) {
            return {};
        }
        if (!missing.contains(name)) {
            // The content repeats the name, so two files swapped because their names differ only
            // in a space or in case would show up when contents are compared.
            world.writeFile(QStringLiteral("lib/Attachment/") + name, name.toUtf8());
        }
    }
    return file;
}

// Lists hidden files too, which QDir leaves out by default, so a leftover with a hidden name
// cannot escape an exact comparison. The second sort gives plain case-sensitive order, the order
// that QStringList::sort gives the expected lists.
QStringList filesIn(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    return names;
}

} // namespace

// A slot ending in _data fills the table for the slot of the same name, which then runs once per
// row. The tests share the server but no database, so none depends on the rows of another.
class tst_Migrate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void createOnAServerSaysWhatWasMadeWhere();
    void importOnAServerAsksForTheUsersPassword_data();
    void importOnAServerAsksForTheUsersPassword();
    void fileLibraryMovesToTheServerAndBack();
    void everyStoredNameTravelsExactly();
    void stoppedRunIsCompletedByTheNextRun_data();
    void stoppedRunIsCompletedByTheNextRun();
};

void tst_Migrate::createOnAServerSaysWhatWasMadeWhere()
{
    TestWorld world;
    PgServer* server = PgServer::instance();
    QVERIFY2(server, qPrintable(PgServer::startError()));
    const QString address = server->createDatabase();
    // The password arrives on standard input, ended by a newline. The administrator's name is not
    // ASCII, so it must survive both the command line and the database.
    const ToolRun run = RunTool({QStringLiteral("create"), address, QStringLiteral("--admin"),
                                 QStringLiteral("校长"), QStringLiteral("--password-stdin")},
                                "secret\n");
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY2(run.out.startsWith(QStringLiteral("新的积件库已建在数据库服务器上:") + address),
             qPrintable(run.out));
    QVERIFY2(run.out.contains(QStringLiteral("积件文件夹没有建立")), qPrintable(run.out));
    // Not a path of this computer: nothing was made in the current folder.
    QVERIFY2(!run.out.contains(QDir::currentPath()), qPrintable(run.out));
    // The connection is a temporary that ends with this statement; the rows are read from the
    // Recordset afterwards.
    Recordset admin =
        DatabaseConnection(address).OpenRecordset(QStringLiteral("SELECT * FROM tblUser"));
    // The name given with --admin belongs to the only user, not to a second one beside a default.
    QCOMPARE(admin.RecordCount(), 1);
    QCOMPARE(admin.Fields(QStringLiteral("UserName")).toString(), QStringLiteral("校长"));
}

void tst_Migrate::importOnAServerAsksForTheUsersPassword_data()
{
    QTest::addColumn<QByteArray>("input"); // standard input for --password-stdin
    // Serves as the whole expectation: 1 means exit code 0, one row and one copied file; 0 means
    // exit code 1, no row and no file.
    QTest::addColumn<int>("rows");
    QTest::newRow("right password") << QByteArray("secret\n") << 1;
    QTest::newRow("wrong password") << QByteArray("guess\n") << 0;
    // An empty line is an empty password, while the next row ends the input without any line. Both
    // must be refused.
    QTest::newRow("empty password") << QByteArray("\n") << 0;
    QTest::newRow("no password at all") << QByteArray() << 0;
}

void tst_Migrate::importOnAServerAsksForTheUsersPassword()
{
    QFETCH(QByteArray, input);
    QFETCH(int, rows);
    TestWorld world;
    PgServer* server = PgServer::instance();
    QVERIFY2(server, qPrintable(PgServer::startError()));
    const QString address = server->createDatabase();
    QVERIFY(CreateLibrary(address, QStringLiteral("admin"), HashPassword(QStringLiteral("secret")))
                .ok());
    // A server library has no folder beside it, so the import is told where the attachments are.
    const QString folder = world.path(QStringLiteral("share/Attachment"));
    QDir().mkpath(folder);
    const ToolRun run = RunTool({QStringLiteral("import"), QStringLiteral("--database"), address,
                                 QStringLiteral("--attachments"), folder, QStringLiteral("--user"),
                                 QStringLiteral("admin"), QStringLiteral("--password-stdin"),
                                 QStringLiteral("--kind"), QStringLiteral("2"),
                                 world.writeFile(QStringLiteral("src/a.txt"), "a")},
                                input);
    QCOMPARE(run.exitCode, rows ? 0 : 1);
    if (!rows) {
        QVERIFY2(run.err.contains(QStringLiteral("密码")), qPrintable(run.err));
    }
    // A refused import may leave neither a row here nor a file in the folder, so both are counted.
    QCOMPARE(
        DatabaseConnection(address).OpenRecordset(QStringLiteral("tblAttachment")).RecordCount(),
        rows);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), rows);
}

void tst_Migrate::fileLibraryMovesToTheServerAndBack()
{
    TestWorld world;
    const QString file = world.path(QStringLiteral("lib/Data.mdb"));
    QVERIFY(
        CreateLibrary(file, QStringLiteral("admin"), HashPassword(QStringLiteral("secret"))).ok());
    {
        // The inner block destroys this connection before the tool opens the same file.
        DatabaseConnection db(file);
        // A second user with a different password, so that the logins after the migration test two
        // separate hashes. The statement names no columns and so relies on their order in the
        // table.
        QVERIFY(db.Execute(QStringLiteral("INSERT INTO tblUser VALUES (?, ?, 2, 2)"),
                           {QStringLiteral("李老师"), HashPassword(QStringLiteral("光学"))}));
        QVERIFY(db.Execute(QStringLiteral("INSERT INTO 使用时间 VALUES (?, ?, ?, ?)"),
                           {QStringLiteral("2011-03-05 14:00:00"),
                            QStringLiteral("2011-03-05 14:45:10"), 45, QStringLiteral("李老师")}));
    }
    world.writeFile(QStringLiteral("src/透镜.png"), QByteArray(70000, 'p'));
    world.writeFile(QStringLiteral("src/notes.txt"), "Snell");
    const ToolRun imported =
        RunTool({QStringLiteral("import"), QStringLiteral("--database"), file,
                 QStringLiteral("--user"), QStringLiteral("李老师"), QStringLiteral("--kind"),
                 QStringLiteral("3"), world.path(QStringLiteral("src"))});
    QVERIFY2(imported.exitCode == 0, qPrintable(imported.err));
    // Read after the import and before any migration; both directions are compared with this one
    // list.
    const QStringList before = LibraryContents(file, world.path(QStringLiteral("lib/Attachment")));
    // The sum fits two users, two imported files and one usage row. It also keeps the later
    // comparisons from passing on two empty lists.
    QCOMPARE(before.size(), 2 + 2 + 1);

    PgServer* server = PgServer::instance();
    QVERIFY2(server, qPrintable(PgServer::startError()));
    const QString address = server->createDatabase();
    // The test does not create this folder; the migration has to.
    const QString serverFolder = world.path(QStringLiteral("share/Attachment"));
    const ToolRun up = RunTool({QStringLiteral("migrate"), file, address,
                                QStringLiteral("--to-attachments"), serverFolder});
    QVERIFY2(up.exitCode == 0, qPrintable(up.err + up.out));
    QVERIFY2(up.out.contains(QStringLiteral("内容不一致 0")), qPrintable(up.out));
    QCOMPARE(LibraryContents(address, serverFolder), before);

    // The program opens it with the same users.
    world.rememberServerLibrary(address, serverFolder);
    QCOMPARE(LocateDatabase(), address);
    // The original passwords must still be accepted, which shows that the hashes arrived
    // unchanged.
    QVERIFY(CheckLogin(CurrentDb(), QStringLiteral("李老师"), QStringLiteral("光学")).accepted);
    QVERIFY(CheckLogin(CurrentDb(), QStringLiteral("admin"), QStringLiteral("secret")).accepted);
    ResetSharedState();

    // A target that already holds a library is refused and left as it was.
    const ToolRun again = RunTool({QStringLiteral("migrate"), file, address,
                                   QStringLiteral("--to-attachments"), serverFolder});
    QCOMPARE(again.exitCode, 1);
    QCOMPARE(LibraryContents(address, serverFolder), before);

    // On the way back the server library is the source, so its folder is passed with
    // --from-attachments. The new file library gets its files in the Attachment folder beside it.
    const QString back = world.path(QStringLiteral("back/Data.mdb"));
    const ToolRun down = RunTool({QStringLiteral("migrate"), address, back,
                                  QStringLiteral("--from-attachments"), serverFolder});
    QVERIFY2(down.exitCode == 0, qPrintable(down.err + down.out));
    // Compared with the original list and not with the server's, so a loss in either direction is
    // seen.
    QCOMPARE(LibraryContents(back, world.path(QStringLiteral("back/Attachment"))), before);
}

void tst_Migrate::everyStoredNameTravelsExactly()
{
    TestWorld world;
    // The names differ only in outer spaces or case. Trimming or folding would make some of them
    // collide, and the file system under the test must keep all six apart.
    const QStringList names{"L.txt", "L.txt ", " L.txt", " L.txt ", "L.txt  ", "L.TXT"};
    const QString file = libraryWithItems(world, names, {QStringLiteral(" gone.txt ")});
    QVERIFY(!file.isEmpty());
    const QStringList before = LibraryContents(file, world.path(QStringLiteral("lib/Attachment")));

    PgServer* server = PgServer::instance();
    QVERIFY2(server, qPrintable(PgServer::startError()));
    const QString address = server->createDatabase();
    const QString serverFolder = world.path(QStringLiteral("share/Attachment"));
    const QString back = world.path(QStringLiteral("back/Data.mdb"));
    const QString backFolder = world.path(QStringLiteral("back/Attachment"));
    // The order matters: the second run reads the database and folder that the first one filled.
    const QList<QStringList> runs{{QStringLiteral("migrate"), file, address,
                                   QStringLiteral("--to-attachments"), serverFolder},
                                  {QStringLiteral("migrate"), address, back,
                                   QStringLiteral("--from-attachments"), serverFolder}};
    for (const QStringList& args : runs) {
        const ToolRun run = RunTool(args);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err + run.out));
        // Seven rows, six files: a file missing from the source is counted and named, but the run
        // still ends with 0.
        QVERIFY2(run.out.contains(QStringLiteral("6 个存储文件(缺少 1 个")), qPrintable(run.out));
        QVERIFY2(run.err.contains(QStringLiteral("“ gone.txt ”")), qPrintable(run.err));
    }
    QStringList sorted = names;
    sorted.sort();
    // Exactly the six names, with nothing made for the missing one. In this order a space comes
    // before letters and "L.TXT" before "L.txt".
    QCOMPARE(filesIn(serverFolder), sorted);
    QCOMPARE(filesIn(backFolder), sorted);
    QCOMPARE(LibraryContents(address, serverFolder), before);
    QCOMPARE(LibraryContents(back, backFolder), before);
}

void tst_Migrate::stoppedRunIsCompletedByTheNextRun_data()
{
    // A run was stopped while copying: one stored file was complete and in place, the next
    // was half copied. The target database holds the library's tables without rows.
    QTest::addColumn<bool>("server");
    QTest::addColumn<bool>("placedFileDiffers"); // the file in place is not the source's
    QTest::newRow("file") << false << false;
    QTest::newRow("server") << true << false;
    QTest::newRow("a different file under a stored name") << false << true;
}

void tst_Migrate::stoppedRunIsCompletedByTheNextRun()
{
    QFETCH(bool, server);
    QFETCH(bool, placedFileDiffers);
    TestWorld world;
    // Already in sorted order (.png before .txt), so filesIn can be compared with this list
    // directly.
    const QStringList names{"2011030514070939.png", "2011030514070939.txt"};
    const QString file = libraryWithItems(world, names);
    QVERIFY(!file.isEmpty());
    const QStringList before = LibraryContents(file, world.path(QStringLiteral("lib/Attachment")));

    QString target = world.path(QStringLiteral("back/Data.mdb"));
    if (server) {
        PgServer* pg = PgServer::instance();
        QVERIFY2(pg, qPrintable(PgServer::startError()));
        target = pg->createDatabase();
    }
    // Makes the tables without a user. A target with a library in it would be refused, as the
    // round trip test shows, but one with empty tables must be accepted.
    QVERIFY(CreateLibraryTables(target).ok());
    const QString folder = world.path(QStringLiteral("back/Attachment"));
    // Source files contain their own name, so the name's bytes make this file identical to the
    // source's.
    const QByteArray placed = placedFileDiffers ? "something else" : names.at(0).toUtf8();
    world.writeFile(QStringLiteral("back/Attachment/") + names.at(0), placed);
    // The interrupted copy has the first 4 of the 20 bytes, under the name the migration itself
    // gives to unfinished copies.
    world.writeFile(QStringLiteral("back/Attachment/") + UnfinishedCopyName(names.at(1)), "2011");

    const ToolRun run = RunTool(
        {QStringLiteral("migrate"), file, target, QStringLiteral("--to-attachments"), folder});
    if (placedFileDiffers) {
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QStringLiteral("目标积件文件夹里已有同名的不同文件")),
                 qPrintable(run.err));
        // The differing file must be kept byte for byte, and the check below wants the user table
        // still empty.
        QFile kept(folder + u'/' + names.at(0));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), placed);
        DatabaseConnection db(target);
        QCOMPARE(db.OpenRecordset(QStringLiteral("tblUser")).RecordCount(), 0);
        return;
    }
    QVERIFY2(run.exitCode == 0, qPrintable(run.err + run.out));
    // An exact list: both files are in place and the unfinished copy is gone under its temporary
    // name.
    QCOMPARE(filesIn(folder), names);
    QCOMPARE(LibraryContents(target, folder), before);
}

QTEST_GUILESS_MAIN(tst_Migrate)
#include "tst_migrate.moc"
