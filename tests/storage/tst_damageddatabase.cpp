// A Data.mdb that is no library, or a damaged one, found where the program looks for its
// library: each gives the user a clear message, nothing crashes, and the file is left
// exactly as it was (whatever it holds may still be rescued).

#include "core/PasswordHash.h"
#include "storage/DatabaseConnection.h"
#include "storage/NewLibrary.h"
#include "storage/SharedState.h"
#include "support/TestWorld.h"
#include "users/LocateDatabase.h"
#include "users/LoginCheck.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

namespace {

// An empty array also stands for a file that could not be opened.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A library made by the program, with rows, written through to its main file.
QByteArray libraryBytes(const QString& scratch)
{
    // Several calls share one scratch path, so the library left by the call before has to go
    // first.
    QFile::remove(scratch);
    if (!CreateLibrary(scratch, QStringLiteral("admin"), HashPassword(QStringLiteral("secret")))
             .ok()) {
        return {};
    }
    {
        // The inner block ends the life of the query and the database handle before
        // removeDatabase(), which Qt requires; otherwise it warns that the connection is still in
        // use.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        db.setDatabaseName(scratch);
        db.open();
        db.transaction();
        QSqlQuery q(db);
        // Enough rows to spread the library over many pages, so that the truncated cases really
        // lose data. One arg() fills both places: i = 7 gives f7.txt and s7.txt.
        for (int i = 0; i < 400; ++i) {
            q.exec(QStringLiteral("INSERT INTO tblAttachment (FileName, SaveFileName, FolderName, "
                                  "tblFileKind, title, CurrentUser) VALUES ('f%1.txt', "
                                  "'s%1.txt', '/x', 2, '导入文本', 'admin')")
                       .arg(i));
        }
        db.commit();
        // In WAL mode committed rows may still sit in the -wal file. The checkpoint moves them
        // into the main file, the only one whose bytes are read below.
        q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
    return readAll(scratch);
}

// A library whose schema someone changed by hand.
QByteArray alteredLibraryBytes(const QString& scratch, const QString& statement)
{
    libraryBytes(scratch);
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("alter"));
        db.setDatabaseName(scratch);
        db.open();
        QSqlQuery q(db);
        // The statements are run one at a time, so the text is split at every semicolon; a
        // semicolon inside a quoted value would be cut as well.
        QStringList statements = statement.split(u';');
        // A column goes only once nothing of the library's own refers to it: its indexes
        // and the triggers that keep the search and folder lists in step.
        if (statement.contains(QStringLiteral("DROP COLUMN"))) {
            QStringList drops;
            // Indexes that SQLite makes by itself for UNIQUE or PRIMARY KEY have no SQL text and
            // cannot be dropped, so they are left out.
            q.exec(QStringLiteral("SELECT type, name FROM sqlite_master WHERE tbl_name = "
                                  "'tblAttachment' AND type IN ('index', 'trigger') AND sql "
                                  "IS NOT NULL"));
            while (q.next()) {
                // The names are only collected here: running a DROP on q would end the SELECT it
                // is still stepping through.
                drops << QStringLiteral("DROP %1 %2")
                             .arg(q.value(0).toString().toUpper(), q.value(1).toString());
            }
            // The drops go first, or the DROP COLUMN after them would fail on an index or trigger
            // that still uses the column.
            statements = drops + statements;
        }
        for (const QString& s : statements) {
            if (!q.exec(s)) {
                // A failed statement is reported but does not stop the rest, so look for this
                // warning when a case unexpectedly finds a healthy library.
                qWarning() << s << q.lastError().text();
            }
        }
        // Leaving WAL mode brings the log into the main file, so the bytes returned are complete
        // without a second file.
        q.exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("alter"));
    return readAll(scratch);
}

} // namespace

class tst_DamagedDatabase : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void loginTellsWhatIsWrongAndChangesNothing_data();
    void loginTellsWhatIsWrongAndChangesNothing();
    void importToolRefusesWithTheSameReason_data();
    void importToolRefusesWithTheSameReason();
    void checkToolFindsItWrongAndChangesNothing_data();
    void checkToolFindsItWrongAndChangesNothing();

private:
    // Shared by the three data-driven tests and printed at the end: 7 cases run 3 times make 21.
    int m_cases = 0;
};

void tst_DamagedDatabase::initTestCase() {}

void tst_DamagedDatabase::cleanupTestCase()
{
    qInfo().noquote()
        << QStringLiteral("cases tried: %1 damaged or foreign databases").arg(m_cases);
}

void tst_DamagedDatabase::loginTellsWhatIsWrongAndChangesNothing_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("told");

    QTemporaryDir scratch;
    const QString file = scratch.filePath(QStringLiteral("Data.mdb"));
    QByteArray random(64 * 1024, Qt::Uninitialized);
    // The fixed seed gives the same bytes on every run, so a failure can be repeated. The range is
    // counted in 32-bit numbers: 65536 / 4 = 16384.
    QRandomGenerator(13).fillRange(reinterpret_cast<quint32*>(random.data()), random.size() / 4);
    const QByteArray whole = libraryBytes(file);
    // Guards the truncated cases below: if the library could not be made or were tiny, cutting it
    // would prove nothing.
    QVERIFY(whole.size() > 16 * 1024);

    QTest::newRow("random bytes") << random << QStringLiteral("不是本程序能读的数据库");
    // SQLite takes an empty file for a database without tables, so the complaint is about a
    // missing table and not about an unreadable file.
    QTest::newRow("zero bytes") << QByteArray() << QStringLiteral("缺少表 tblUser");
    // Only a general word is expected for the two truncated files, while the other cases name the
    // exact complaint.
    QTest::newRow("truncated to its first page") << whole.left(4096) << QStringLiteral("数据库");
    QTest::newRow("truncated in the middle")
        << whole.left(whole.size() / 2) << QStringLiteral("数据库");
    // This overwrites the scratch file, which does no harm to the rows above: they hold their
    // bytes in memory.
    QTest::newRow("another program's database")
        << alteredLibraryBytes(file,
                               QStringLiteral("DROP TABLE tblUser;DROP TABLE tblAttachment;"
                                              "DROP TABLE 使用时间;CREATE TABLE notes (t TEXT);"
                                              "INSERT INTO notes VALUES ('keep me')"))
        << QStringLiteral("缺少表 tblUser");
    QTest::newRow("a library without its users")
        << alteredLibraryBytes(file, QStringLiteral("DROP TABLE tblUser"))
        << QStringLiteral("缺少表 tblUser");
    QTest::newRow("a library without a column")
        << alteredLibraryBytes(file,
                               QStringLiteral("ALTER TABLE tblAttachment DROP COLUMN FolderName"))
        << QStringLiteral("表 tblAttachment 缺少列 FolderName");
}

void tst_DamagedDatabase::loginTellsWhatIsWrongAndChangesNothing()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, told);
    ++m_cases;

    TestWorld world;
    const QString path = world.writeFile(QStringLiteral("program/Data.mdb"), contents);
    QCOMPARE(LocateDatabase(), path);
    // These are the name and password the libraries were made with, so where the user table
    // survives, a refusal cannot be put down to a wrong password.
    const LoginResult result =
        CheckLogin(CurrentDb(), QStringLiteral("admin"), QStringLiteral("secret"));
    QVERIFY(!result.accepted);
    QVERIFY2(!world.dialogs.shown.isEmpty(), "nobody was told");
    const QString prompt = world.dialogs.shown.first().prompt;
    QVERIFY2(prompt.contains(told), qPrintable(prompt));
    QVERIFY2(prompt.contains(QStringLiteral("Data.mdb")), qPrintable(prompt)); // which file
    // The file is compared only after the reset, so anything written to it during the reset would
    // be noticed too.
    ResetSharedState();
    QCOMPARE(readAll(path), contents);
}

void tst_DamagedDatabase::importToolRefusesWithTheSameReason_data()
{
    // Takes over the login cases with their expected words, so a case added there is tried on the
    // tool as well and must be refused for the same reason.
    loginTellsWhatIsWrongAndChangesNothing_data();
}

void tst_DamagedDatabase::importToolRefusesWithTheSameReason()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, told);
    ++m_cases;

    TestWorld world;
    const QString path = world.writeFile(QStringLiteral("lib/Data.mdb"), contents);
    const QString source = world.writeFile(QStringLiteral("src/a.txt"), "a");
    // The folder exists beforehand, so finding it empty at the end means that the refused import
    // left no copy of a.txt behind.
    QDir().mkpath(world.path(QStringLiteral("lib/Attachment")));
    QProcess tool;
    tool.start(qEnvironmentVariable("KELVASTRA_DB_TOOL"),
               {QStringLiteral("import"), QStringLiteral("--database"), path,
                QStringLiteral("--user"), QStringLiteral("admin"), QStringLiteral("--kind"),
                QStringLiteral("2"), source});
    QVERIFY(tool.waitForFinished(60000));
    // Checked before the exit code, which has no meaning after a crash.
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit); // no crash
    QCOMPARE(tool.exitCode(), 1);
    const QString err = QString::fromUtf8(tool.readAllStandardError());
    QVERIFY2(err.contains(told), qPrintable(err));
    QCOMPARE(readAll(path), contents);
    QVERIFY(QDir(world.path(QStringLiteral("lib/Attachment"))).isEmpty());
}

void tst_DamagedDatabase::checkToolFindsItWrongAndChangesNothing_data()
{
    loginTellsWhatIsWrongAndChangesNothing_data();
}

void tst_DamagedDatabase::checkToolFindsItWrongAndChangesNothing()
{
    // None of these is a sound library: the check cannot read it (2) or finds it damaged (1),
    // says what is wrong in the same words, never "all well", and the file stays as it is for
    // whoever rescues it.
    QFETCH(QByteArray, contents);
    QFETCH(QString, told);
    ++m_cases;

    TestWorld world;
    const QString path = world.writeFile(QStringLiteral("lib/Data.mdb"), contents);
    QDir().mkpath(world.path(QStringLiteral("lib/Attachment")));
    QProcess tool;
    tool.start(qEnvironmentVariable("KELVASTRA_DB_TOOL"), {QStringLiteral("check"), path});
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit); // no crash
    const QString out = QString::fromUtf8(tool.readAllStandardOutput());
    const QString err = QString::fromUtf8(tool.readAllStandardError());
    QVERIFY2(tool.exitCode() == 1 || tool.exitCode() == 2, qPrintable(out + err));
    // The reason may stand in either stream, depending on how far the check got, so both are
    // searched. The cut to 500 characters only keeps the failure message short.
    QVERIFY2((out + err).contains(told), qPrintable(out.left(500) + err));
    // Code 2 means that the check could not be carried out, and the message then has to name the
    // library by its full path.
    if (tool.exitCode() == 2) {
        QVERIFY2(err.contains(QStringLiteral("无法检查积件库")) && err.contains(path),
                 qPrintable(err));
    }
    QVERIFY(!out.contains(QStringLiteral("完好")));
    QCOMPARE(readAll(path), contents);
}

QTEST_GUILESS_MAIN(tst_DamagedDatabase)
#include "tst_damageddatabase.moc"
