// A library whose database lives on a PostgreSQL server: found by its address, its library
// folder asked for once, and no password ever kept in the settings.

#include "core/PasswordHash.h"
#include "storage/DatabaseConnection.h"
#include "storage/NetworkFileSystem.h"
#include "storage/NewLibrary.h"
#include "storage/Settings.h"
#include "storage/SharedState.h"
#include "support/PgServer.h"
#include "support/TestWorld.h"
#include "tools/ToolRun.h"
#include "users/LocateDatabase.h"

#include <QDir>
#include <QSqlQuery>
#include <QTest>

namespace {
const QString kPrompt = QStringLiteral("程序同一目录下没有对应数据库,请输入数据位置!");
}

// The tests share one server, but each that works on it calls createDatabase() for a database of
// its own, so a library made by one does not get in the way of another.
class tst_ServerLibrary : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void typedAddressIsRememberedAndTheFolderAskedOnce();
    void addressWithAPasswordIsRefused();
    void unreachableRememberedServerIsProposedAgain();
    void toolCreatesALibraryOnTheServer();
    void fileOnANetworkShareWarnsOnceAndAvoidsWal();

private:
    // Set in initTestCase() and only borrowed: nothing here deletes it.
    PgServer* m_server = nullptr;
};

void tst_ServerLibrary::initTestCase()
{
    // Qt Test runs this before the other slots and skips them if it fails, so the tests use
    // m_server without checking it for null.
    m_server = PgServer::instance();
    QVERIFY2(m_server, qPrintable(PgServer::startError()));
}

void tst_ServerLibrary::typedAddressIsRememberedAndTheFolderAskedOnce()
{
    TestWorld world;
    const QString address = m_server->createDatabase();
    // The library is created beforehand, so the questions to expect are only the address and then
    // the folder, with no offer of a new library.
    QVERIFY(CreateLibrary(address, QStringLiteral("admin"), HashPassword(QStringLiteral("secret")))
                .ok());
    const QString folder = world.path(QStringLiteral("share/Attachment"));
    QDir().mkpath(folder);
    world.dialogs.answerInput(address);
    world.dialogs.answerInput(
        world.path(QStringLiteral("share/missing"))); // no such folder: asked again
    world.dialogs.answerInput(folder);
    QCOMPARE(LocateDatabase(), address);
    QCOMPARE(world.dialogs.unexpected, 0);
    QVERIFY(world.dialogs.prompts().contains(
        QStringLiteral("文件夹“%1”不存在,请重新输入!")
            .arg(QDir::toNativeSeparators(world.path(QStringLiteral("share/missing"))))));
    // The folder is kept in two forms: with a closing slash in the shared state, ready for a file
    // name to be added, and as typed in the settings.
    QCOMPARE(Shared().AttachmentFolder, folder + u'/');
    QCOMPARE(ReadSetting(QStringLiteral("DataBaseFilePath")), address);
    QCOMPARE(ReadSetting(QStringLiteral("AttachmentFolder")), folder);

    // The next start asks nothing.
    const int shown = int(world.dialogs.shown.size());
    // Emptied so that the second call has to take the folder from the settings. No answers are
    // left in the queue, and the number of dialogs must not grow.
    Shared().AttachmentFolder.clear();
    QCOMPARE(LocateDatabase(), address);
    QCOMPARE(world.dialogs.shown.size(), shown);
    QCOMPARE(CurrentDb().OpenRecordset(QStringLiteral("tblUser")).RecordCount(), 1);
}

void tst_ServerLibrary::addressWithAPasswordIsRefused()
{
    TestWorld world;
    const QString address = m_server->createDatabase();
    QString withPassword = address;
    // Turns kelvastra@ into kelvastra:hunter2@, the usual place for a password in such an address.
    withPassword.replace(QStringLiteral("kelvastra@"), QStringLiteral("kelvastra:hunter2@"));
    world.dialogs.answerInput(withPassword);
    world.dialogs.cancelInput();
    LocateDatabase();
    QVERIFY(world.platform.ended());
    // Dialog 0 is the question for the path and 1 the refusal; the cancelled input then answers
    // the question that follows.
    QVERIFY(world.dialogs.shown.at(1).prompt.contains(QStringLiteral("不能写密码")));
    // Passes if no settings file was written at all, or if the stored address does not contain the
    // password.
    QVERIFY(!QFile(SettingsFilePath()).exists() ||
            !ReadSetting(QStringLiteral("DataBaseFilePath")).contains(QStringLiteral("hunter2")));
    // The refusal must hold in the connection class too, so that an address that did not come
    // through the dialog is turned down as well.
    DatabaseConnection db(withPassword);
    QVERIFY(!db.isOpen());
}

void tst_ServerLibrary::unreachableRememberedServerIsProposedAgain()
{
    TestWorld world;
    // Normally nothing listens on port 1 of the local machine, so the connection is refused at
    // once; connect_timeout limits the wait in any case.
    const QString gone =
        QStringLiteral("postgresql://kelvastra@127.0.0.1:1/nowhere?connect_timeout=2");
    WriteSetting(QStringLiteral("DataBaseFilePath"), gone);
    world.dialogs.cancelInput();
    LocateDatabase();
    // The reason comes first, then the question with the unreachable address filled in, so that a
    // server that is down for a while does not cost the user the address.
    QCOMPARE(world.dialogs.shown.size(), 2);
    QCOMPARE(world.dialogs.shown.at(0).buttons, 48); // why it failed
    QCOMPARE(world.dialogs.shown.at(1).prompt, kPrompt);
    QCOMPARE(world.dialogs.shown.at(1).defaultText, gone);
}

void tst_ServerLibrary::toolCreatesALibraryOnTheServer()
{
    TestWorld world;
    const QString address = m_server->createDatabase();
    // The password goes in as a line on standard input and so does not appear among the arguments.
    const ToolRun run =
        RunTool({QStringLiteral("create"), address, QStringLiteral("--password-stdin")}, "pw-1\n");
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    DatabaseConnection db(address);
    QCOMPARE(db.OpenRecordset(QStringLiteral("tblUser")).RecordCount(), 1);
    // The address now holds the library of the first run, and creating another there must fail.
    const ToolRun again =
        RunTool({QStringLiteral("create"), address, QStringLiteral("--password-stdin")}, "pw-2\n");
    QCOMPARE(again.exitCode, 1);
}

void tst_ServerLibrary::fileOnANetworkShareWarnsOnceAndAvoidsWal()
{
    TestWorld world;
    const QString file = world.makeLibrary(QStringLiteral("share/Data.mdb"));
    // Has the folder treated as a network share. It is set only after the library has been made,
    // and before the connections that are to notice it.
    qputenv("KELVASTRA_TREAT_AS_NETWORK", world.path(QStringLiteral("share")).toUtf8());
    QVERIFY(IsOnNetworkFileSystem(file));
    {
        // Two connections show that the warning is not repeated. The block closes both before the
        // file is opened again below, since SQLite cannot change the journal mode while another
        // connection is using the database.
        DatabaseConnection first(file);
        DatabaseConnection second(file);
        QSqlQuery q(first.conn());
        QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next());
        // WAL relies on memory shared between the processes using the file, which does not work
        // across computers, so a share gets the rollback journal.
        QCOMPARE(q.value(0).toString(), QStringLiteral("delete"));
    }
    qunsetenv("KELVASTRA_TREAT_AS_NETWORK");
    QCOMPARE(world.dialogs.shown.size(), 1); // once per run
    QVERIFY(world.dialogs.last().prompt.contains(QStringLiteral("Several computers")));
    // The same file, no longer taken for a network one, goes over to WAL: the mode is chosen at
    // each opening and not fixed when the library is made.
    DatabaseConnection local(file);
    QSqlQuery q(local.conn());
    QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("wal"));
}

QTEST_GUILESS_MAIN(tst_ServerLibrary)
#include "tst_serverlibrary.moc"
