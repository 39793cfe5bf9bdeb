// The database role every computer of a school holds the password of: kelvastra-db create
// makes it with the rights to read and write rows and nothing else. With it, the program
// does its work; a student who has it and a database client cannot drop or change a table.

#include "library/ImportFile.h"
#include "library/LibraryQueries.h"
#include "storage/DatabaseConnection.h"
#include "storage/FolderLists.h"
#include "storage/ProgramRole.h"
#include "storage/SharedState.h"
#include "support/PgServer.h"
#include "support/TestWorld.h"
#include "tools/ToolRun.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QUrl>

namespace {

// The name is also written out in the ownership statement and in the pg_authid query below, so a
// change here must be made there too.
const QString kRole = QStringLiteral("kelvastra_app");
// Unusual enough that finding it in the tool's output can only mean that the password was printed.
const QString kRolePassword = QStringLiteral("Tafel-Kreide-9");

// Connects as the address says with the password given (none: libpq's own sources only).
struct Connection
{
    // A failed connection is not fatal: opened and error keep the outcome, because some tests
    // expect to be turned away.
    Connection(const QString& address, const QString& password)
    {
        const QUrl url(address);
        // Qt keeps connections in a registry by name, and adding a name again replaces the earlier
        // connection. The unique name lets an owner's and a role's connection be open side by
        // side.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(url.host());
        db.setPort(url.port());
        db.setUserName(url.userName());
        db.setPassword(password);
        // The path of the address starts with a slash, so "/school_1" becomes "school_1".
        db.setDatabaseName(url.path().mid(1));
        opened = db.open();
        error = db.lastError().text();
    }
    ~Connection()
    {
        {
            // The handle lives in an inner block because removeDatabase must not be called while a
            // QSqlDatabase for that name still exists. The false keeps a closed connection from
            // being opened again here.
            QSqlDatabase db = QSqlDatabase::database(name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    // Gives back the error of the statement: type NoError if the server accepted it, isValid()
    // true if it did not. Rows are not returned; tests that need them make their own query on the
    // connection's name.
    QSqlError run(const QString& statement)
    {
        QSqlQuery q(QSqlDatabase::database(name, false));
        q.exec(statement);
        return q.lastError();
    }

    // Counts the connections made in this process. The name is initialised before the
    // constructor's body uses it, so the first object is "role-test-1".
    inline static int s_made = 0;
    QString name = QStringLiteral("role-test-%1").arg(++s_made);
    bool opened = false;
    QString error;
};

} // namespace

// The first tests share one library, made once by initTestCase and reached through two addresses
// that differ in the user. The last two make databases of their own.
class tst_ProgramRole : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before the other slots and skips them if it fails, so they can rely on
    // both addresses being set.
    void initTestCase();
    void theProgramRoleCannotChangeTheSchema_data();
    void theProgramRoleCannotChangeTheSchema();
    void theProgramDoesItsWorkAsTheProgramRole();
    void thePasswordReachesTheServerOnlyAsAVerifier();
    void aRoleThatCouldDropTheTablesIsRefused();
    void theReadmesServerStepsWork_data();
    void theReadmesServerStepsWork();

private:
    QString m_owner;   // the library's address, as its owner
    QString m_program; // the same library, as the program's role
};

void tst_ProgramRole::initTestCase()
{
    PgServer* server = PgServer::instance();
    QVERIFY2(server, qPrintable(PgServer::startError()));
    // Asked for before the role exists: create makes the role later, and its connections must then
    // need a password. The owner still connects without one.
    QVERIFY(server->requirePassword(kRole));
    m_owner = server->createDatabase();
    // Standard input carries two lines in a fixed order, the administrator's password and then the
    // role's.
    const ToolRun create =
        RunTool({QStringLiteral("create"), m_owner, QStringLiteral("--password-stdin"),
                 QStringLiteral("--program-role"), kRole},
                ("secret\n" + kRolePassword + u'\n').toUtf8());
    QVERIFY2(create.exitCode == 0, qPrintable(create.out + create.err));
    // Only the user name is replaced; the address carries no password.
    QUrl program(m_owner);
    program.setUserName(kRole);
    m_program = program.toString();
    // Where each password goes is said, and neither is printed.
    QVERIFY(create.out.contains(QStringLiteral("各台计算机上的程序用这个地址:") + m_program));
    QVERIFY(create.out.contains(QStringLiteral("~/.pgpass")));
    QVERIFY(!(create.out + create.err).contains(kRolePassword));
    QVERIFY(!(create.out + create.err).contains(QStringLiteral("secret")));
    // The server has read its new rule: a wrong password is turned away.
    QTRY_VERIFY(!Connection(m_program, QStringLiteral("wrong")).opened);
}

void tst_ProgramRole::theProgramRoleCannotChangeTheSchema_data()
{
    QTest::addColumn<QString>("statement");
    // PostgreSQL folds unquoted names to lower case, so tblAttachment is written tblattachment
    // here.
    QTest::newRow("drop a table") << QStringLiteral("DROP TABLE tblattachment");
    QTest::newRow("add a column") << QStringLiteral("ALTER TABLE tbluser ADD COLUMN x integer");
    QTest::newRow("rename a table")
        << QStringLiteral("ALTER TABLE \"使用时间\" RENAME TO old_usage");
    QTest::newRow("empty a table at once") << QStringLiteral("TRUNCATE tblattachment");
    QTest::newRow("make a table") << QStringLiteral("CREATE TABLE public.mine (x integer)");
    QTest::newRow("drop an index") << QStringLiteral("DROP INDEX tblattachment_save");
    // Uses a trigger function that PostgreSQL brings along, so the refusal concerns the right to
    // put a trigger on the table and not a missing function.
    QTest::newRow("a trigger") << QStringLiteral(
        "CREATE TRIGGER t BEFORE INSERT ON tblattachment FOR EACH ROW "
        "EXECUTE FUNCTION suppress_redundant_updates_trigger()");
    // Not a schema change but a plain write. The role's own imports keep these lists current, yet
    // it may not write them directly.
    QTest::newRow("write a folder list other than through the items")
        << QStringLiteral("UPDATE tblattachment_kindfolders SET items = 0");
    QTest::newRow("take a table over")
        << QStringLiteral("ALTER TABLE tblattachment OWNER TO kelvastra_app");
}

void tst_ProgramRole::theProgramRoleCannotChangeTheSchema()
{
    QFETCH(QString, statement);
    // A new connection for each row, so no statement runs in a session left over from another.
    Connection program(m_program, kRolePassword);
    QVERIFY2(program.opened, qPrintable(program.error));
    // The error code is checked as well as the failure: a misspelt table would fail too, but with
    // a code other than 42501.
    const QSqlError error = program.run(statement);
    QVERIFY2(error.isValid(), "the program's role was allowed to do it");
    // insufficient_privilege, or must be owner (also 42501)
    QCOMPARE(error.nativeErrorCode(), QStringLiteral("42501"));
    // Everything stands as the owner made it.
    Connection owner(m_owner, QString());
    // LIMIT 0 fetches no rows, but the server still has to resolve the table and column names. The
    // statement therefore fails exactly when one of them is gone.
    QCOMPARE(owner.run(QStringLiteral("SELECT filename FROM tblattachment LIMIT 0")).type(),
             QSqlError::NoError);
    // The error is wanted here: column x must not have been added.
    QVERIFY(owner.run(QStringLiteral("SELECT x FROM tbluser LIMIT 0")).isValid());
    QVERIFY(owner.run(QStringLiteral("SELECT 1 FROM \"使用时间\" LIMIT 0")).type() ==
            QSqlError::NoError);
}

// Goes through the program's own functions instead of a bare Connection, so the rights are tested
// against the statements the program really sends.
void tst_ProgramRole::theProgramDoesItsWorkAsTheProgramRole()
{
    TestWorld world;
    // The password where libpq looks for it on each computer.
    const QUrl url(m_program);
    // One line in libpq's format, host:port:database:user:password. The last three values are
    // filled in by one call, so a percent sign in one of them would not be taken for a place
    // marker.
    const QString passfile = world.writeFile(QStringLiteral("config/pgpass"),
                                             QStringLiteral("%1:%2:%3:%4:%5\n")
                                                 .arg(url.host())
                                                 .arg(url.port())
                                                 .arg(url.path().mid(1), kRole, kRolePassword)
                                                 .toUtf8());
    // On Unix, libpq ignores a password file that the group or others can read.
    QFile::setPermissions(passfile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Must be set before CurrentDb() connects, since libpq looks for the password while
    // connecting.
    qputenv("PGPASSFILE", QFile::encodeName(passfile));
    const QString folder = world.path(QStringLiteral("Attachment"));
    world.rememberServerLibrary(m_program, folder);
    // The shared state is filled in by hand in place of a login. The folder is stored with its
    // closing slash.
    Shared().DatabasePath = m_program;
    Shared().AttachmentFolder = folder + u'/';
    Shared().CurrentUserName = QStringLiteral("admin");

    DatabaseConnection& db = CurrentDb();
    QVERIFY2(db.isOpen(), qPrintable(db.openError()));
    const QString source = world.writeFile(QStringLiteral("src/a.txt"), "a");
    for (int i = 0; i < 2; ++i) { // the second time, the duplicate test finds the first row
        // The answer Overwrite is given if the import finds a duplicate. The second pass thus
        // replaces the first item, and one row remains after two imports.
        const ImportOutcome out =
            ImportNativeFileEx(CurrentLibrary(), QFile::encodeName(source), 2,
                               QStringLiteral("导入文本"), [](const DuplicateQuestion&) {
                                   return DuplicateAnswer{DuplicateAnswer::Overwrite, {}};
                               });
        QVERIFY2(out.result == ImportOutcome::Recorded, qPrintable(out.error));
    }
    QCOMPARE(db.OpenRecordset(QStringLiteral("tblAttachment")).RecordCount(), 1);
    // Browse reads the folder lists that the role's own imports kept.
    QVERIFY(FolderLists::isPresent(db));
    QStringList folders;
    // Asks for kind 2, the kind used for the imports above.
    const ItemQuery list = FolderListQuery(CurrentDb(), {2, {}});
    QVERIFY(db.ReadRows(list.sql, list.params,
                        [&folders](const QSqlQuery& row) { folders << row.value(0).toString(); }));
    // Both passes took the same source, so its folder is listed once.
    QCOMPARE(folders, QStringList({QFileInfo(source).absolutePath()}));
    // From here on, plain updates, inserts and deletes show that the role can write rows in the
    // three tables.
    QVERIFY(
        db.Execute(QStringLiteral("UPDATE tblAttachment SET title = ?"), {QStringLiteral("习题")}));
    QVERIFY(db.Execute(QStringLiteral("INSERT INTO tblUser (UserName, Password, UserLevel, UserID) "
                                      "VALUES (?, ?, 3, 3)"),
                       {QStringLiteral("学生"), QStringLiteral("x")}));
    QVERIFY(db.Execute(QStringLiteral("INSERT INTO 使用时间 (用户名, 使用分钟) VALUES (?, 5)"),
                       {QStringLiteral("admin")}));
    QVERIFY(db.Execute(QStringLiteral("DELETE FROM 使用时间")));
    QVERIFY(db.Execute(QStringLiteral("DELETE FROM tblAttachment")));
    // Drops the shared connection, which belongs to this library and this role, so that nothing
    // later picks it up.
    Shared().currentDb.reset();
    qunsetenv("PGPASSFILE");
}

void tst_ProgramRole::thePasswordReachesTheServerOnlyAsAVerifier()
{
    // pg_authid can be read only by a superuser, which the test server's own role is.
    Connection owner(m_owner, QString());
    // Made after owner and so destroyed before it: the query must be gone when the connection is
    // removed.
    QSqlQuery q(QSqlDatabase::database(owner.name, false));
    QVERIFY(q.exec(QStringLiteral("SELECT rolpassword, rolsuper, rolcreaterole, rolcreatedb "
                                  "FROM pg_authid WHERE rolname = 'kelvastra_app'")));
    QVERIFY(q.next());
    // The stored form starts with the method and its iteration count, here 4096. It holds a salt
    // and derived keys, from which the server can check a password without having it.
    QVERIFY(q.value(0).toString().startsWith(QStringLiteral("SCRAM-SHA-256$4096:")));
    QVERIFY(!q.value(0).toString().contains(kRolePassword));
    // The role may not be a superuser, create roles or create databases; the first would bypass
    // the table rights altogether.
    QCOMPARE(q.value(1).toBool(), false);
    QCOMPARE(q.value(2).toBool(), false);
    QCOMPARE(q.value(3).toBool(), false);
    // The verifier made here is the one the server proves the password against.
    QVERIFY(Connection(m_program, kRolePassword).opened);
}

void tst_ProgramRole::aRoleThatCouldDropTheTablesIsRefused()
{
    // The owner itself, and a superuser (the test server's own role owns the tables).
    const QString address = PgServer::instance()->createDatabase();
    // The library has to exist first, as its tables are what makes their owner unfit to be the
    // program's role.
    QCOMPARE(
        RunTool({QStringLiteral("create"), address, QStringLiteral("--password-stdin")}, "secret\n")
            .exitCode,
        0);
    const ToolRun owner = RunTool({QStringLiteral("grant"), address, QStringLiteral("kelvastra")});
    QCOMPARE(owner.exitCode, 1);
    QVERIFY2(owner.err.contains(QStringLiteral("拥有积件库的表")), qPrintable(owner.err));
    {
        Connection server(address, QString());
        // Roles belong to the whole server and this one is not dropped, so a second CREATE ROLE
        // with the same name would fail.
        QCOMPARE(server.run(QStringLiteral("CREATE ROLE boss SUPERUSER")).type(),
                 QSqlError::NoError);
    }
    const ToolRun boss = RunTool({QStringLiteral("grant"), address, QStringLiteral("boss")});
    QCOMPARE(boss.exitCode, 1);
    QVERIFY2(boss.err.contains(QStringLiteral("超级用户")), qPrintable(boss.err));
    // A double quote ends a quoted SQL identifier, so this name would split the statement if it
    // were pasted in. It has to be refused.
    const ToolRun odd = RunTool({QStringLiteral("grant"), address, QStringLiteral("x\"; DROP")});
    QCOMPARE(odd.exitCode, 1);
}

void tst_ProgramRole::theReadmesServerStepsWork_data()
{
    // The owner as the README has it made (`sudo -u postgres createuser ...`), then its
    // database, then kelvastra-db create from another computer, the owner's password in its
    // ~/.pgpass.
    QTest::addColumn<QStringList>("createuser");
    QTest::addColumn<bool>("programRole");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("told");
    const QStringList readme{QStringLiteral("--createrole"), QStringLiteral("--pwprompt")};
    const QStringList withoutCreateRole{QStringLiteral("--pwprompt")};
    QTest::newRow("as the README says") << readme << false << 0 << QString();
    QTest::newRow("as the README says, with the program's role")
        << readme << true << 0 << QStringLiteral("各台计算机上的程序用这个地址:");
    // CREATEROLE is needed only when a program role is asked for; without one, the same owner
    // succeeds.
    QTest::newRow("an owner without CREATEROLE") << withoutCreateRole << false << 0 << QString();
    QTest::newRow("an owner without CREATEROLE, with the program's role")
        << withoutCreateRole << true << 1
        << QStringLiteral("没有建立角色的权限(CREATEROLE),不能建立程序使用的角色");
}

void tst_ProgramRole::theReadmesServerStepsWork()
{
    QFETCH(QStringList, createuser);
    QFETCH(bool, programRole);
    QFETCH(int, exitCode);
    QFETCH(QString, told);
    // Roles belong to the whole server: each row has names of its own. ("kelvastra", the
    // README's name, is the test server's superuser.)
    static int s_row = 0;
    ++s_row;
    const QString owner = QStringLiteral("school_owner_%1").arg(s_row);
    const QString database = QStringLiteral("school_%1").arg(s_row);
    const QString role = QStringLiteral("school_app_%1").arg(s_row);
    const QString ownerPassword = QStringLiteral("Owner-Pass-%1").arg(s_row);
    PgServer* server = PgServer::instance();
    QString out;
    // With --pwprompt, createuser asks for the password and then for its repetition, so it is sent
    // twice.
    QVERIFY2(server->runClient(QStringLiteral("createuser"), createuser + QStringList{owner},
                               (ownerPassword + u'\n' + ownerPassword + u'\n').toUtf8(), out),
             qPrintable(out));
    // Owning the database is what lets an ordinary role create the library in it.
    QVERIFY2(server->runClient(QStringLiteral("createdb"),
                               {QStringLiteral("--owner"), owner, database}, {}, out),
             qPrintable(out));
    QVERIFY(server->requirePassword(owner));
    // The role does not exist yet, and in rows without a program role it never will.
    QVERIFY(server->requirePassword(role));
    const QString address = QStringLiteral("postgresql://%1@127.0.0.1:%2/%3")
                                .arg(owner)
                                .arg(server->port())
                                .arg(database);
    // Waits until the new rule is in force, so that the tool's login below depends on the password
    // file.
    QTRY_VERIFY(!Connection(address, QStringLiteral("wrong")).opened);

    TestWorld world;
    // Holds the owner's password only. The role's password is handed to its Connection directly
    // further down.
    const QString passfile =
        world.writeFile(QStringLiteral("config/pgpass"), QStringLiteral("127.0.0.1:%1:%2:%3:%4\n")
                                                             .arg(server->port())
                                                             .arg(database, owner, ownerPassword)
                                                             .toUtf8());
    QFile::setPermissions(passfile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    qputenv("PGPASSFILE", QFile::encodeName(passfile));
    QStringList command{QStringLiteral("create"), address, QStringLiteral("--admin"),
                        QStringLiteral("admin"), QStringLiteral("--password-stdin")};
    QByteArray input = "secret\n";
    // The role's password follows the administrator's as a second line, the order that
    // initTestCase uses too.
    if (programRole) {
        command << QStringLiteral("--program-role") << role;
        input += kRolePassword.toUtf8() + '\n';
    }
    const ToolRun create = RunTool(command, input);
    // The owner checks its new library; it is no superuser, and the server has no amcheck
    // for it: the check reads what it may and says what it could not check.
    QVERIFY(QDir().mkpath(world.path(QStringLiteral("Attachment"))));
    const ToolRun check =
        RunTool({QStringLiteral("check"), address, QStringLiteral("--attachments"),
                 world.path(QStringLiteral("Attachment"))});
    // Both tool runs are finished and nothing has been judged yet, so the variable is removed
    // whichever way the checks below turn out.
    qunsetenv("PGPASSFILE");
    QVERIFY2(create.exitCode == exitCode, qPrintable(create.out + create.err));
    // Both streams are searched, so one column can hold either a message of success or a reason
    // for refusal.
    QVERIFY2((create.out + create.err).contains(told), qPrintable(create.out + create.err));
    if (exitCode == 0) {
        // A check that had to leave out the amcheck part still ends with 0, but says so on the
        // error stream.
        QVERIFY2(check.exitCode == 0 && check.out.contains(QStringLiteral("积件库完好:0 条记录")) &&
                     check.err.contains(QStringLiteral("没有这个角色可以使用的 amcheck 扩展")),
                 qPrintable(check.out + check.err));
    }

    // The password is passed explicitly, since the password file is no longer announced to libpq.
    Connection asOwner(address, ownerPassword);
    QVERIFY2(asOwner.opened, qPrintable(asOwner.error));
    QSqlQuery q(QSqlDatabase::database(asOwner.name, false));
    QVERIFY(q.exec(QStringLiteral("SELECT tableowner FROM pg_tables WHERE tablename = "
                                  "'tblattachment'")));
    if (exitCode != 0) {
        // Refused before anything was made.
        QVERIFY(!q.next());
        return;
    }
    QVERIFY(q.next());
    // The tables must belong to the owner even when a program role was made, because an owner can
    // drop its tables.
    QCOMPARE(q.value(0).toString(), owner);
    if (programRole) {
        Connection program(AddressForRole(address, role), kRolePassword);
        QVERIFY2(program.opened, qPrintable(program.error));
        // Reading succeeds and dropping fails on the same connection, so the failure comes from
        // the role's rights and not from the login.
        QCOMPARE(program.run(QStringLiteral("SELECT count(*) FROM tblattachment")).type(),
                 QSqlError::NoError);
        QVERIFY(program.run(QStringLiteral("DROP TABLE tblattachment")).isValid());
    }
}

QTEST_GUILESS_MAIN(tst_ProgramRole)
#include "tst_programrole.moc"
