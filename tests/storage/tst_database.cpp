/*
 * Tests the storage layer end to end, on a PostgreSQL server when TestOnServer says so and on an
 * SQLite file otherwise. A test builds its own TestWorld, opens a library from it through
 * DatabaseConnection, and works on rows through a Recordset or a RecordsetModel laid over one.
 * Results are then read back with a fresh query or a second connection, so that a change seen only
 * in memory does not pass. Error boxes land in world.dialogs, where their number and text are
 * checked; answers to them must be queued before the call that asks. The later tests pit a
 * recordset read earlier against rows that another connection has since changed.
 */
#include "storage/DatabaseAddress.h"
#include "storage/DatabaseConnection.h"
#include "storage/RecordsetModel.h"
#include "storage/SharedState.h"
#include "support/PgServer.h"
#include "support/TestWorld.h"

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

namespace {

// Run in this order, since the last statement fills the first table. The Date column has no
// default here, so a row gets a date only when the INSERT names one.
const char* const kPlainTables[] = {
    "CREATE TABLE tblUser (UserName VARCHAR(50), Password VARCHAR(200), UserLevel INTEGER, UserID "
    "INTEGER)",
    "CREATE TABLE tblAttachment (FileName VARCHAR(255), SaveFileName VARCHAR(255), FolderName "
    "VARCHAR(255), "
    "tblFileKind INTEGER, title VARCHAR(50), CurrentUser VARCHAR(50), Date TIMESTAMP)",
    "CREATE TABLE 使用时间 (登陆时间 TIMESTAMP, 离开时间 TIMESTAMP, 使用分钟 INTEGER, 用户名 "
    "VARCHAR(50))",
    "INSERT INTO tblUser VALUES ('admin', 'secret', 1, 1)",
};

// A library made with nothing but the plain tables, written in plain SQL: no collations,
// indexes, defaults or keys of ours.
QString makeHandMadeLibrary(TestWorld& world)
{
    // Failures below end the run with qFatal because QVERIFY returns without a value and so cannot
    // stand in a function that returns a QString.
    QString where;
    const QString connection = QStringLiteral("handmade");
    {
        // The handle and the query live in this inner block so that both are gone when
        // removeDatabase runs; Qt warns that the connection is still in use if a copy of it
        // survives.
        QSqlDatabase db;
        if (TestOnServer()) {
            where = TestWorld::newServerDatabase();
            db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
            if (!ConfigureServerConnection(db, where)) {
                qFatal("cannot address the hand-made library");
            }
            // Registered before the tables are made, together with an attachment folder beside
            // where the file variant would lie.
            world.rememberServerLibrary(where, world.path(QStringLiteral("handmade/Attachment")));
        } else {
            where = world.path(QStringLiteral("handmade/Data.mdb"));
            // SQLite creates a missing file but not a missing folder, so the folder has to exist
            // before open.
            QDir().mkpath(world.path(QStringLiteral("handmade")));
            db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(where);
        }
        if (!db.open()) {
            qFatal("cannot make the hand-made library");
        }
        QSqlQuery q(db);
        for (const char* sql : kPlainTables) {
            if (!q.exec(QString::fromUtf8(sql))) {
                qFatal("hand-made library: %s: %s", sql, qPrintable(q.lastError().text()));
            }
        }
        // Closed here so that the library is next opened only by the connection under test.
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return where;
}

// Any kind other than "handmade" gets the library of makeLibrary, so a misspelt kind in a data row
// would quietly test that one.
QString libraryOfKind(TestWorld& world, const QString& kind)
{
    return kind == QStringLiteral("handmade") ? makeHandMadeLibrary(world) : world.makeLibrary();
}

// The conflict message begins with this text; tests that add a newline to it also check that it
// stands alone on the first line.
const QString kConflict = QStringLiteral("这条记录已被别人修改或删除");

// The level is stored as the UserID too, so users of one level share an ID and it cannot tell them
// apart. A failing QVERIFY here leaves only this helper: the test is marked as failed, but its
// caller runs on.
void addUser(DatabaseConnection& db, const QString& name, const QString& password, int level)
{
    QVERIFY(db.Execute(QStringLiteral("INSERT INTO tblUser (UserName, Password, UserLevel, "
                                      "UserID) VALUES (?, ?, ?, ?)"),
                       {name, password, level, level}));
}

// Puts the recordset on the first row of that user name; false when there is none.
bool moveTo(Recordset& rs, const QString& userName)
{
    // The comparison is exact, letter case included. When no row matches, the recordset is left
    // past its last row, so a caller must check the result before writing.
    for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) {
        if (rs.Fields(QStringLiteral("UserName")).toString() == userName) {
            return true;
        }
    }
    return false;
}

// "name:password:level" of every user, by name: what a table or a recordset holds.
QStringList usersIn(Recordset rs)
{
    // The walk sees only the rows the recordset lets through, so a filter set on it narrows the
    // list.
    QStringList out;
    for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) {
        out << rs.Fields(QStringLiteral("UserName")).toString() + u':' +
                   rs.Fields(QStringLiteral("Password")).toString() + u':' +
                   rs.Fields(QStringLiteral("UserLevel")).toString();
    }
    // Sorted because a table read without ORDER BY has no promised order; two lists can then be
    // compared directly, with "admin:secret:1" ahead of "t4:p4:3".
    out.sort();
    return out;
}

// Opens the table anew, so the list comes from the database and not from rows that some recordset
// holds.
QStringList usersIn(DatabaseConnection& db)
{
    return usersIn(db.OpenRecordset(QStringLiteral("tblUser")));
}

// Changes the current row of the recordset the way the user window does.
bool write(Recordset& rs, const QString& change)
{
    // Any word but "delete" and "password" sets the level. The fixed values "mine" and 3 must
    // differ from what the row holds, or a test could not tell a write that worked from one that
    // did nothing.
    if (change == QLatin1String("delete")) {
        return rs.Delete();
    }
    if (change == QLatin1String("password")) {
        rs.setField(QStringLiteral("Password"), QStringLiteral("mine"));
    } else {
        rs.setField(QStringLiteral("UserLevel"), 3);
    }
    return rs.Update();
}

} // namespace

// Qt Test calls a slot once for each row that the slot of the same name ending in _data has added,
// and once if there is none. No state is kept between tests, so they can run alone or in any
// order.
class tst_Database : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void nameLookupIgnoresLetterCase_data();
    void nameLookupIgnoresLetterCase();
    void likeUsesPercentAndUnderscoreIgnoringCase();
    void semicolonsLeaveTheStatementButNotTheValues();
    void bareTableNameReadsEveryRow();
    void addNewStoresTheRowAndTheDatabaseFillsTheDate();
    void updateAndDeleteReachTheTable_data();
    void updateAndDeleteReachTheTable();
    void filterNarrowsAndCloneSeesAllRows();
    void emptyResultHasBothEofAndBof();
    void failedStatementIsReportedAndYieldsNoRows();
    void lockHeldElsewhereIsReportedAsBusyAndMayBeRetried();
    void fileThatIsNoDatabaseIsReportedNotCrashed();
    void missingDatabaseIsReported();
    void readOnlyResultRefusesChanges();
    void tableModelEditsReachTheTable();
    void tableModelTellsWhatChanged_data();
    void tableModelTellsWhatChanged();
    void staleWriteNeverReachesARowThatTookItsPlace_data();
    void staleWriteNeverReachesARowThatTookItsPlace();
    void staleWriteAfterAChangeBehindItsBackIsRefused_data();
    void staleWriteAfterAChangeBehindItsBackIsRefused();
    void ofIdenticalRowsExactlyOneIsChanged_data();
    void ofIdenticalRowsExactlyOneIsChanged();
    void rowsWithDatesCanBeChangedAndDeleted_data();
    void rowsWithDatesCanBeChangedAndDeleted();
    void refusedGridEditShowsTheRowsAsTheyAre();
};

// The names "admins" and "adm" are one longer and one shorter than the stored "admin": they must
// find nothing, which rules out a match by prefix in either direction.
void tst_Database::nameLookupIgnoresLetterCase_data()
{
    QTest::addColumn<QString>("library");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("rows");
    QTest::newRow("ours, same case") << "ours"
                                     << "admin" << 1;
    QTest::newRow("ours, other case") << "ours"
                                      << "ADMIN" << 1;
    QTest::newRow("ours, other name") << "ours"
                                      << "admins" << 0;
    QTest::newRow("hand-made, other case") << "handmade"
                                           << "AdMiN" << 1;
    QTest::newRow("hand-made, other name") << "handmade"
                                           << "adm" << 0;
}

void tst_Database::nameLookupIgnoresLetterCase()
{
    QFETCH(QString, library);
    QFETCH(QString, typed);
    QFETCH(int, rows);
    TestWorld world;
    DatabaseConnection db(libraryOfKind(world, library));
    QVERIFY2(db.isOpen(), qPrintable(db.openError()));
    // The condition from textEquals must hold exactly one placeholder, as one value is bound to
    // it.
    Recordset rs = db.OpenRecordset(QStringLiteral("SELECT * FROM tblUser WHERE ") +
                                        db.dialect().textEquals(QStringLiteral("UserName")),
                                    {typed});
    QCOMPARE(rs.RecordCount(), rows);
    // Without a match there is no current row whose fields could be compared.
    if (rows) {
        QCOMPARE(rs.Fields(QStringLiteral("UserName")).toString(), QStringLiteral("admin"));
        QCOMPARE(rs.Fields(QStringLiteral("userlevel")).toInt(), 1); // field names ignore case too
    }
    // Finding nobody is an ordinary result and must not raise a box.
    QVERIFY(world.dialogs.shown.isEmpty());
}

void tst_Database::likeUsesPercentAndUnderscoreIgnoringCase()
{
    TestWorld world;
    DatabaseConnection db(world.makeLibrary());
    // The names differ in letter case, in the number of characters before the dot and in script,
    // so each pattern below picks out its own set.
    for (const char* name : {"Lens.png", "lens_2.png", "mirror.PNG", "透镜成像.doc"}) {
        QVERIFY(db.Execute(QStringLiteral("INSERT INTO tblAttachment (FileName) VALUES (?)"),
                           {QString::fromUtf8(name)}));
    }
    const QString where = QStringLiteral("SELECT FileName FROM tblAttachment WHERE ") +
                          db.dialect().textLike(QStringLiteral("FileName"));
    // Matches Lens.png and lens_2.png.
    QCOMPARE(db.OpenRecordset(where, {QStringLiteral("%LENS%")}).RecordCount(), 2);
    // Matches all but the .doc file; mirror.PNG counts because case is ignored.
    QCOMPARE(db.OpenRecordset(where, {QStringLiteral("%.png")}).RecordCount(), 3);
    // One underscore stands for exactly one character, while Lens.png has none between "lens" and
    // the dot and lens_2.png has two.
    QCOMPARE(db.OpenRecordset(where, {QStringLiteral("lens_.png")}).RecordCount(), 0);
    // Two underscores fit the "_2" of lens_2.png and nothing else.
    QCOMPARE(db.OpenRecordset(where, {QStringLiteral("lens__.png")}).RecordCount(), 1);
    QCOMPARE(db.OpenRecordset(where, {QStringLiteral("%成像%")}).RecordCount(), 1);
}

void tst_Database::semicolonsLeaveTheStatementButNotTheValues()
{
    TestWorld world;
    DatabaseConnection db(world.makeLibrary());
    // Every ";" goes from the text, even inside a quoted constant; bound values keep theirs.
    Recordset rs =
        db.OpenRecordset(QStringLiteral("  SELECT 'a;b' AS v, CAST(? AS VARCHAR(10)) AS w;  "),
                         {QStringLiteral("c;d")});
    // The constant 'a;b' comes back as "ab" because it is part of the statement text, while the
    // bound "c;d" never passes through that text. Values that may hold a semicolon must therefore
    // be bound.
    QCOMPARE(rs.RecordCount(), 1);
    QCOMPARE(rs.Fields(QStringLiteral("v")).toString(), QStringLiteral("ab"));
    QCOMPARE(rs.Fields(QStringLiteral("w")).toString(), QStringLiteral("c;d"));

    // An action statement runs and yields no rows.
    Recordset del = db.OpenRecordset(QStringLiteral("DELETE FROM tblUser WHERE UserName = ?;"),
                                     {QStringLiteral("admin")});
    // A closed state also stands for a failed statement, so it does not prove that the row went;
    // the count on the next line does. The new library holds only the admin, which leaves the
    // table empty.
    QCOMPARE(del.State(), int(adStateClosed));
    QCOMPARE(db.OpenRecordset(QStringLiteral("tblUser")).RecordCount(), 0);
}

void tst_Database::bareTableNameReadsEveryRow()
{
    TestWorld world;
    DatabaseConnection db(world.makeLibrary());
    // The two time columns are left out and stay null, which must not keep the row from being
    // read.
    QVERIFY(db.Execute(QStringLiteral("INSERT INTO 使用时间 (用户名, 使用分钟) VALUES (?, ?)"),
                       {QStringLiteral("张老师"), 42}));
    Recordset rs = db.OpenRecordset(QStringLiteral("使用时间"));
    QCOMPARE(rs.State(), int(adStateOpen));
    // The columns come in the order in which the table declares them, not in that of the INSERT.
    QCOMPARE(rs.columns(), QStringList({QStringLiteral("登陆时间"), QStringLiteral("离开时间"),
                                        QStringLiteral("使用分钟"), QStringLiteral("用户名")}));
    QCOMPARE(rs.Fields(QStringLiteral("用户名")).toString(), QStringLiteral("张老师"));
    // A bare name reads whole rows of one table, so they can be written back, unlike the DISTINCT
    // result in readOnlyResultRefusesChanges.
    QVERIFY(rs.isEditable());
}

void tst_Database::addNewStoresTheRowAndTheDatabaseFillsTheDate()
{
    TestWorld world;
    DatabaseConnection db(world.makeLibrary());
    // The query finds nothing on purpose: an empty result still knows its table and columns, which
    // is all AddNew needs.
    Recordset rs = db.OpenRecordset(
        QStringLiteral("SELECT * FROM tblAttachment WHERE FileName = ?"), {QStringLiteral("none")});
    QVERIFY(rs.Eof());
    rs.AddNew();
    rs.setField(QStringLiteral("FileName"), QStringLiteral("凸透镜.png"));
    rs.setField(QStringLiteral("SaveFileName"), QStringLiteral("201103051407939.png"));
    rs.setField(QStringLiteral("tblFileKind"), 3);
    QVERIFY(rs.Update());
    // The new row stays in the recordset although its name does not meet the WHERE clause, which
    // was applied only when the rows were read.
    QCOMPARE(rs.RecordCount(), 1);
    // No date was set above, so the value can only come from the database, and Update must have
    // fetched it into the open recordset.
    const QDateTime stored =
        QDateTime::fromString(rs.Fields(QStringLiteral("Date")).toString(), Qt::ISODate);
    QVERIFY2(stored.isValid(), qPrintable(rs.Fields(QStringLiteral("Date")).toString()));
    // The text carries no offset and is read as local time, so a date stored in UTC would be hours
    // off in most time zones. Two minutes allow for a slow run and for fractions of a second that
    // were dropped.
    QVERIFY(qAbs(stored.secsTo(QDateTime::currentDateTime())) < 120);

    Recordset again = db.OpenRecordset(QStringLiteral("tblAttachment"));
    QCOMPARE(again.RecordCount(), 1);
    QCOMPARE(again.Fields(QStringLiteral("FileName")).toString(), QStringLiteral("凸透镜.png"));
    QCOMPARE(again.Fields(QStringLiteral("tblFileKind")).toInt(), 3);
}

void tst_Database::updateAndDeleteReachTheTable_data()
{
    QTest::addColumn<QString>("library");
    QTest::newRow("ours") << "ours";
    QTest::newRow("hand-made") << "handmade";
}

void tst_Database::updateAndDeleteReachTheTable()
{
    QFETCH(QString, library);
    TestWorld world;
    DatabaseConnection db(libraryOfKind(world, library));
    for (const char* name : {"t1", "t2", "t3"}) {
        QVERIFY(db.Execute(QStringLiteral("INSERT INTO tblUser (UserName, Password, UserLevel, "
                                          "UserID) VALUES (?, 'x', 2, 2)"),
                           {QString::fromLatin1(name)}));
    }
    Recordset rs = db.OpenRecordset(QStringLiteral("tblUser"));
    // The admin that both kinds of library start with, and the three users added above.
    QCOMPARE(rs.RecordCount(), 4);
    // Counts on the rows coming back as they were inserted: admin, t1, t2, t3. A new recordset
    // stands on the first of them.
    rs.MoveNext(); // t1
    rs.setField(QStringLiteral("Password"), QStringLiteral("new"));
    QVERIFY(rs.Update());
    // Works only if Update has left the recordset on t1; had it gone back to the first row, this
    // step would reach t1 again and delete the wrong user.
    rs.MoveNext(); // t2
    QVERIFY(rs.Delete());
    QCOMPARE(rs.RecordCount(), 3);

    Recordset fresh = db.OpenRecordset(
        QStringLiteral("SELECT UserName, Password FROM tblUser ORDER BY UserName"));
    QStringList names;
    // No MoveFirst is needed, as the recordset has only just been opened.
    for (; !fresh.Eof(); fresh.MoveNext()) {
        names << fresh.Fields(QStringLiteral("UserName")).toString();
        if (names.last() == QStringLiteral("t1")) {
            QCOMPARE(fresh.Fields(QStringLiteral("Password")).toString(), QStringLiteral("new"));
        }
    }
    // The exact list shows both that t2 is gone and that no neighbour went with it.
    QCOMPARE(names,
             QStringList({QStringLiteral("admin"), QStringLiteral("t1"), QStringLiteral("t3")}));
}

void tst_Database::filterNarrowsAndCloneSeesAllRows()
{
    TestWorld world;
    DatabaseConnection db(world.makeLibrary());
    for (const char* name : {"李明", "Wang", "wang2"}) {
        QVERIFY(
            db.Execute(QStringLiteral("INSERT INTO tblUser (UserName, UserLevel) VALUES (?, 3)"),
                       {QString::fromUtf8(name)}));
    }
    Recordset rs = db.OpenRecordset(QStringLiteral("tblUser"));
    // The filter compares the whole value and ignores case: "WANG" lets Wang through but not
    // wang2.
    rs.setFilter(QStringLiteral("UserName"), QStringLiteral("WANG"));
    QCOMPARE(rs.RecordCount(), 1);
    QCOMPARE(rs.Fields(QStringLiteral("UserName")).toString(), QStringLiteral("Wang"));
    // The clone does not take over the filter, so it holds the admin and the three users added
    // above.
    Recordset all = rs.Clone();
    QCOMPARE(all.RecordCount(), 4);

    // A row deleted through the filtered view is gone from the clone too.
    QVERIFY(rs.Delete());
    // The only row that passed the filter is gone, so the view is empty while two other users and
    // the admin remain beneath it.
    QCOMPARE(rs.RecordCount(), 0);
    QVERIFY(rs.Eof() && rs.Bof());
    QCOMPARE(all.RecordCount(), 3);
    rs.clearFilter();
    // Lifting the filter brings back the remaining rows without a new query: four less the deleted
    // Wang.
    QCOMPARE(rs.RecordCount(), 3);
}

void tst_Database::emptyResultHasBothEofAndBof()
{
    TestWorld world;
    DatabaseConnection db(world.makeLibrary());
    Recordset rs = db.OpenRecordset(QStringLiteral("SELECT * FROM tblAttachment"));
    QVERIFY(rs.Eof());
    QVERIFY(rs.Bof());
    QCOMPARE(rs.RecordCount(), 0);
    // Reading a field without a current row gives an invalid value instead of failing, so callers
    // may read first and test afterwards.
    QVERIFY(!rs.Fields(QStringLiteral("FileName")).isValid());
}

void tst_Database::failedStatementIsReportedAndYieldsNoRows()
{
    TestWorld world;
    const QString file = world.makeLibrary();
    DatabaseConnection db(file);
    Recordset rs = db.OpenRecordset(QStringLiteral("SELECT Missing FROM tblNowhere"));
    QCOMPARE(rs.State(), int(adStateClosed));
    QVERIFY(rs.Eof() && rs.Bof());
    QCOMPARE(world.dialogs.shown.size(), 1);
    const auto& box = world.dialogs.last();
    QCOMPARE(box.buttons, 16);
    // The box has to say which library failed, in the path style of the platform.
    QVERIFY(box.prompt.contains(QDir::toNativeSeparators(file)));
    // Case is ignored because PostgreSQL folds unquoted names to lower case and may report
    // tblnowhere.
    QVERIFY2(box.prompt.contains(QStringLiteral("tblNowhere"), Qt::CaseInsensitive),
             qPrintable(box.prompt));
    // Execute reports its own failures in the same way, which brings the boxes from one to two.
    QVERIFY(!db.Execute(QStringLiteral("INSERT INTO tblUser (NoSuchColumn) VALUES (1)")));
    QCOMPARE(world.dialogs.shown.size(), 2);
}

void tst_Database::lockHeldElsewhereIsReportedAsBusyAndMayBeRetried()
{
    if (!TestOnServer()) {
        QSKIP("a file database waits for its lock for a fixed time and then fails");
    }
    TestWorld world;
    const QString library = world.makeLibrary();
    // The lock needs a connection of its own: a session is never blocked by locks that it holds
    // itself.
    DatabaseConnection other(library);
    QSqlQuery hold(other.conn());
    // Begun in plain SQL on the raw connection; the lock lasts until the ROLLBACK further down.
    QVERIFY(hold.exec(QStringLiteral("BEGIN")));
    // This is the one lock mode that stops even a plain SELECT.
    QVERIFY(hold.exec(QStringLiteral("LOCK TABLE tblAttachment IN ACCESS EXCLUSIVE MODE")));

    DatabaseConnection db(library);
    // Neither waiting for a lock nor a statement may last for ever.
    Recordset limits =
        db.OpenRecordset(QStringLiteral("SELECT current_setting('lock_timeout') AS l, "
                                        "current_setting('statement_timeout') AS s"));
    QCOMPARE(limits.Fields(QStringLiteral("l")).toString(), QStringLiteral("15s"));
    QCOMPARE(limits.Fields(QStringLiteral("s")).toString(), QStringLiteral("5min"));
    // Holds for this session only. Both attempts below then give up after about 50 ms each instead
    // of 15 seconds.
    QVERIFY(db.Execute(QStringLiteral("SET lock_timeout = '50ms'"))); // a quick test

    // Answers are used up in order: the first box is told to try again, which fails on the same
    // lock, and the second ends the attempt.
    world.dialogs.answer(Msg::Retry);
    world.dialogs.answer(Msg::Cancel);
    Recordset rs = db.OpenRecordset(QStringLiteral("SELECT * FROM tblAttachment"));
    QCOMPARE(rs.State(), int(adStateClosed));
    QCOMPARE(world.dialogs.shown.size(), 2); // asked again after the retry
    for (const auto& box : world.dialogs.shown) {
        QVERIFY2(box.prompt.startsWith(QStringLiteral("积件库正忙")), qPrintable(box.prompt));
        // The server's own words must be in the text as well, not just the general notice.
        QVERIFY2(box.prompt.contains(QStringLiteral("lock")), qPrintable(box.prompt));
        QCOMPARE(box.buttons, Msg::RetryCancel + Msg::Exclamation);
    }

    // Frees the table. The same connection that gave up must now be able to read it, without a
    // further box.
    QVERIFY(hold.exec(QStringLiteral("ROLLBACK")));
    QCOMPARE(db.OpenRecordset(QStringLiteral("SELECT * FROM tblAttachment")).State(),
             int(adStateOpen));
    QCOMPARE(world.dialogs.shown.size(), 2);
}

void tst_Database::fileThatIsNoDatabaseIsReportedNotCrashed()
{
    if (TestOnServer()) {
        QSKIP("a property of database files");
    }
    TestWorld world;
    // The length is given because the text holds zero bytes, at which a plain C string would end.
    // The 30 bytes are 15 of name, 3 zeros, 11 of text and the closing zero; repeated 200 times
    // they make a file of 6000 bytes.
    const QString file =
        world.writeFile(QStringLiteral("program/Data.mdb"),
                        QByteArray("Standard Jet DB\0\0\0 not sqlite", 30).repeated(200));
    DatabaseConnection db(file);
    QVERIFY(!db.isOpen());
    Recordset rs = db.OpenRecordset(QStringLiteral("tblUser"));
    // A recordset asked of a connection that never opened is empty but can still be used.
    QCOMPARE(rs.RecordCount(), 0);
    // One box in all for the failed opening and the query after it, so the user is not told twice.
    QCOMPARE(world.dialogs.shown.size(), 1);
    QVERIFY(world.dialogs.last().prompt.contains(QDir::toNativeSeparators(file)));
}

void tst_Database::missingDatabaseIsReported()
{
    if (TestOnServer()) {
        QSKIP("a property of database files");
    }
    TestWorld world;
    const QString file = world.path(QStringLiteral("gone/Data.mdb"));
    DatabaseConnection db(file);
    QVERIFY(!db.isOpen());
    QVERIFY(!QFileInfo::exists(file)); // opening never makes an empty database by accident
    // Execute on the closed connection returns false and must not add to the single box counted
    // below.
    QVERIFY(!db.Execute(QStringLiteral("DELETE FROM tblUser")));
    QCOMPARE(world.dialogs.shown.size(), 1);
}

void tst_Database::readOnlyResultRefusesChanges()
{
    TestWorld world;
    DatabaseConnection db(world.makeLibrary());
    // A DISTINCT row may stand for several stored rows, so there is no single one to write a
    // change to. With the admin alone there is one level and thus one row.
    Recordset rs = db.OpenRecordset(QStringLiteral("SELECT DISTINCT UserLevel FROM tblUser"));
    QCOMPARE(rs.RecordCount(), 1);
    QVERIFY(!rs.isEditable());
    // Its result is not looked at: what counts is that Update refuses and reports it once.
    rs.setField(QStringLiteral("UserLevel"), 2);
    QVERIFY(!rs.Update());
    QCOMPARE(world.dialogs.shown.size(), 1);
    // The admin still has level 1, so the refused value did not reach the table.
    QCOMPARE(
        db.OpenRecordset(QStringLiteral("SELECT * FROM tblUser WHERE UserLevel = 1")).RecordCount(),
        1);
}

void tst_Database::tableModelEditsReachTheTable()
{
    TestWorld world;
    DatabaseConnection db(world.makeLibrary());
    RecordsetModel model;
    model.setRecordset(db.OpenRecordset(QStringLiteral("tblUser")));
    // The model numbers its columns by this list: UserName is column 0 and UserLevel column 1,
    // wherever they stand in the table.
    model.setVisibleColumns({QStringLiteral("UserName"), QStringLiteral("UserLevel")});
    model.setHeaderCaption(QStringLiteral("UserName"), QStringLiteral("用户名"));
    model.setColumnEditable(QStringLiteral("UserLevel"), false);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.columnCount(), 2);
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("用户名"));
    // Column 1 was locked above, so the model itself turns the edit down.
    QVERIFY(!model.setData(model.index(0, 1), 3));
    // The edit is written at once: there is no later save, and the query below must already find
    // the new name.
    QVERIFY(model.setData(model.index(0, 0), QStringLiteral("校长")));
    QCOMPARE(db.OpenRecordset(QStringLiteral("SELECT * FROM tblUser WHERE UserName = ?"),
                              {QStringLiteral("校长")})
                 .RecordCount(),
             1);
}

// All cases start from the rows a, b and c. A change to one row should be told as just that, so
// that a view can keep its selection and scroll position; only scattered changes may fall back to
// a reset.
void tst_Database::tableModelTellsWhatChanged_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("signal"); // the one signal expected
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("a value edited in the grid") << "edit name"
                                                << "dataChanged" << QStringList{"a", "b2", "c"};
    QTest::newRow("an edit that moves the row out of the filter")
        << "edit level"
        << "rowsRemoved" << QStringList{"a", "c"};
    QTest::newRow("a row deleted through another recordset")
        << "delete"
        << "rowsRemoved" << QStringList{"a", "c"};
    QTest::newRow("a row added through another recordset")
        << "add"
        << "rowsInserted" << QStringList{"a", "b", "c", "d"};
    QTest::newRow("rows changed all over") << "change two"
                                           << "modelReset" << QStringList{"a2", "b", "c2"};
}

void tst_Database::tableModelTellsWhatChanged()
{
    QFETCH(QString, change);
    QFETCH(QString, signal);
    QFETCH(QStringList, shown);
    TestWorld world;
    DatabaseConnection db(world.makeLibrary());
    for (const char* name : {"a", "b", "c"}) {
        QVERIFY(
            db.Execute(QStringLiteral("INSERT INTO tblUser (UserName, UserLevel) VALUES (?, 3)"),
                       {QString::fromLatin1(name)}));
    }
    // The students of the table: the admin's row is filtered out.
    Recordset students = db.OpenRecordset(QStringLiteral("tblUser"));
    students.setFilter(QStringLiteral("UserLevel"), 3);
    RecordsetModel model;
    model.setRecordset(students);
    model.setVisibleColumns({QStringLiteral("UserName"), QStringLiteral("UserLevel")});
    QCOMPARE(model.rowCount(), 3);
    // Follows the model's signals from here on and fails the test if they do not fit its row
    // counts and indexes.
    QAbstractItemModelTester tester(&model);
    // Taken before any change, to see later whether the model moves or drops indexes properly.
    const QPersistentModelIndex c = model.index(2, 0);
    QStringList told; // the signals the model gave, in order
    // Makes a slot without parameters for each signal; Qt lets a slot ignore the arguments a
    // signal carries. The name is captured by value as it would otherwise refer to a parameter
    // that is gone.
    const auto note = [&](const char* signal) { return [&told, signal] { told << signal; }; };
    connect(&model, &QAbstractItemModel::dataChanged, this, note("dataChanged"));
    connect(&model, &QAbstractItemModel::rowsRemoved, this, note("rowsRemoved"));
    connect(&model, &QAbstractItemModel::rowsInserted, this, note("rowsInserted"));
    connect(&model, &QAbstractItemModel::modelReset, this, note("modelReset"));

    // The clone is unfiltered, so its rows lie one further on than the model's: b is row 1 in the
    // model but row 2 here.
    Recordset all = students.Clone(); // admin, a, b, c
    auto rename = [&](int row, const QString& name) {
        all.Move(row);
        return all.setField(QStringLiteral("UserName"), name) && all.Update();
    };
    if (change == QLatin1String("edit name")) {
        // Edits made through the model are told by setData itself, with no reload.
        QVERIFY(model.setData(model.index(1, 0), QStringLiteral("b2")));
    } else if (change == QLatin1String("edit level")) {
        // Level 2 no longer meets the filter on 3, so b leaves the view although it stays in the
        // table.
        QVERIFY(model.setData(model.index(1, 1), 2));
    } else if (change == QLatin1String("delete")) {
        all.Move(2);
        QVERIFY(all.Delete());
        // The model does not notice changes made through another recordset by itself; reload
        // compares and tells them.
        model.reload();
    } else if (change == QLatin1String("add")) {
        all.AddNew();
        all.setField(QStringLiteral("UserName"), QStringLiteral("d"));
        all.setField(QStringLiteral("UserLevel"), 3);
        QVERIFY(all.Update());
        model.reload();
    } else {
        // Rows 1 and 3 are a and c, with the unchanged b between them, so the changes do not form
        // one block.
        QVERIFY(rename(1, QStringLiteral("a2")));
        QVERIFY(rename(3, QStringLiteral("c2")));
        model.reload();
    }

    QStringList names;
    for (int r = 0; r < model.rowCount(); ++r) {
        names << model.index(r, 0).data().toString();
    }
    QCOMPARE(names, shown);
    // Compares the whole list, so an extra signal fails as surely as a missing one.
    QCOMPARE(told, QStringList{signal});
    // Row c, which the change left alone, keeps its index; a reset forgets every index.
    if (signal == QLatin1String("modelReset")) {
        QVERIFY(!c.isValid());
    } else {
        QCOMPARE(c.data().toString(), QStringLiteral("c"));
    }
    model.reload();
    QCOMPARE(told, QStringList{signal}); // nothing more to tell
}

void tst_Database::staleWriteNeverReachesARowThatTookItsPlace_data()
{
    QTest::addColumn<QString>("library");
    QTest::addColumn<QString>("change");
    for (const char* library : {"ours", "handmade"}) {
        for (const char* change : {"delete", "password"}) {
            QTest::addRow("%s, %s", library, change) << library << change;
        }
    }
}

// Guards against finding a row again by its place alone: the recordset still remembers t3, but
// that place may now belong to t4.
void tst_Database::staleWriteNeverReachesARowThatTookItsPlace()
{
    QFETCH(QString, library);
    QFETCH(QString, change);
    TestWorld world;
    DatabaseConnection mine(libraryOfKind(world, library));
    addUser(mine, QStringLiteral("t3"), QStringLiteral("p3"), 3);
    Recordset rs = mine.OpenRecordset(QStringLiteral("tblUser"));
    // The row is read and chosen before the other connection acts, which is what makes the later
    // write stale.
    QVERIFY(moveTo(rs, QStringLiteral("t3")));

    // Another computer deletes t3 and adds t4, which the engine may put where t3 was.
    DatabaseConnection other(mine.databasePath());
    QVERIFY(other.Execute(QStringLiteral("DELETE FROM tblUser WHERE UserName = ?"),
                          {QStringLiteral("t3")}));
    // VACUUM cannot run inside a transaction, so this also needs Execute to send the statement on
    // its own.
    if (other.dialect().engine() == SqlDialect::PostgreSQL) {
        // Vacuumed, the server reuses the freed place for the next row.
        QVERIFY(other.Execute(QStringLiteral("VACUUM ") +
                              other.dialect().quote(QStringLiteral("tblUser"))));
    }
    addUser(other, QStringLiteral("t4"), QStringLiteral("p4"), 3);

    // If the place alone decided, this would delete t4 or give it the password "mine", and would
    // report success.
    QVERIFY(!write(rs, change));
    QCOMPARE(world.dialogs.shown.size(), 1);
    QVERIFY2(world.dialogs.last().prompt.startsWith(kConflict + u'\n'),
             qPrintable(world.dialogs.last().prompt));
    QCOMPARE(world.dialogs.last().buttons, int(Msg::Exclamation));
    const QStringList now = usersIn(other);
    QCOMPARE(now.size(), 2);
    QVERIFY(now.first().startsWith(QStringLiteral("admin:")));
    // Name, password and level are all as inserted: the newcomer was not touched.
    QCOMPARE(now.last(), QStringLiteral("t4:p4:3"));
    // The recordset has been read again: it shows what the table holds now.
    QCOMPARE(usersIn(rs), usersIn(other));
}

void tst_Database::staleWriteAfterAChangeBehindItsBackIsRefused_data()
{
    QTest::addColumn<QString>("theirs");
    QTest::addColumn<QString>("mine");
    const char* const changes[] = {"password", "level", "delete"};
    const char* const theirText[] = {"password changed", "level changed", "deleted"};
    const char* const myText[] = {"change the password", "change the level", "delete"};
    for (int t = 0; t < 3; ++t) {
        for (int m = 0; m < 3; ++m) {
            QTest::addRow("%s by another, then I %s", theirText[t], myText[m])
                << changes[t] << changes[m];
        }
    }
}

void tst_Database::staleWriteAfterAChangeBehindItsBackIsRefused()
{
    QFETCH(QString, theirs);
    QFETCH(QString, mine);
    TestWorld world;
    DatabaseConnection db(world.makeLibrary());
    // Level 2 is neither the 1 that the other side sets nor the 3 that write sets, so either
    // change shows.
    addUser(db, QStringLiteral("t3"), QStringLiteral("p3"), 2);
    Recordset rs = db.OpenRecordset(QStringLiteral("tblUser"));
    QVERIFY(moveTo(rs, QStringLiteral("t3")));

    // Opened by the shared path, which must lead to the library made above for the two connections
    // to meet.
    DatabaseConnection other(Shared().DatabasePath);
    const QString user = QStringLiteral("t3");
    if (theirs == QLatin1String("password")) {
        QVERIFY(other.Execute(QStringLiteral("UPDATE tblUser SET Password = 'theirs' WHERE "
                                             "UserName = ?"),
                              {user}));
    } else if (theirs == QLatin1String("level")) {
        QVERIFY(other.Execute(QStringLiteral("UPDATE tblUser SET UserLevel = 1 WHERE UserName = ?"),
                              {user}));
    } else {
        QVERIFY(other.Execute(QStringLiteral("DELETE FROM tblUser WHERE UserName = ?"), {user}));
    }
    // Taken before my attempt, so it holds their change and nothing of mine.
    const QStringList theirState = usersIn(other);

    // Refused even when the two changes touch different columns, such as their level and my
    // password: the decision was made on a row that no longer looks like that.
    QVERIFY(!write(rs, mine));
    QCOMPARE(world.dialogs.prompts().size(), 1);
    QVERIFY(world.dialogs.last().prompt.startsWith(kConflict + u'\n'));
    QCOMPARE(world.dialogs.last().buttons, int(Msg::Exclamation));
    QCOMPARE(usersIn(other), theirState); // their change stands
    QCOMPARE(usersIn(rs), theirState);    // and is what I see now

    // Deciding again on the row as it now is, the change goes through.
    if (theirs != QLatin1String("delete")) {
        // The rows were read again after the refusal, so the user is looked up anew instead of
        // trusting the old position.
        QVERIFY(moveTo(rs, user));
        QVERIFY(write(rs, mine));
        QCOMPARE(world.dialogs.shown.size(), 1);
        QCOMPARE(usersIn(other), usersIn(rs));
        QVERIFY(usersIn(other) != theirState);
    }
}

void tst_Database::ofIdenticalRowsExactlyOneIsChanged_data()
{
    QTest::addColumn<QString>("library");
    QTest::addColumn<QString>("change");
    for (const char* library : {"ours", "handmade"}) {
        for (const char* change : {"delete", "password"}) {
            QTest::addRow("%s, %s", library, change) << library << change;
        }
    }
}

// Three rows alike in all columns cannot be told apart by their values, so a write that looked
// only at those would change all three or be refused.
void tst_Database::ofIdenticalRowsExactlyOneIsChanged()
{
    QFETCH(QString, library);
    QFETCH(QString, change);
    TestWorld world;
    DatabaseConnection db(libraryOfKind(world, library));
    for (int i = 0; i < 3; ++i) {
        addUser(db, QStringLiteral("twin"), QStringLiteral("same"), 3);
    }
    const QString twins = QStringLiteral("SELECT * FROM tblUser WHERE UserName = ?");
    Recordset rs = db.OpenRecordset(twins, {QStringLiteral("twin")});
    QCOMPARE(rs.RecordCount(), 3);

    // Indexed by step, with the untouched rows at 0. The lists are in the sorted order of usersIn,
    // where "twin:mine:3" comes before "twin:same:3".
    const QStringList expected[] = {
        {"twin:same:3", "twin:same:3", "twin:same:3"},
        change == QLatin1String("delete")
            ? QStringList{"twin:same:3", "twin:same:3"}
            : QStringList{"twin:mine:3", "twin:same:3", "twin:same:3"},
        change == QLatin1String("delete")
            ? QStringList{"twin:same:3"}
            : QStringList{"twin:mine:3", "twin:mine:3", "twin:same:3"},
    };
    for (int step = 1; step <= 2; ++step) {
        // After a deletion the next twin moves up to row 0, whereas a changed row stays where it
        // is, so the second password goes to row 1.
        rs.Move(change == QLatin1String("delete") ? 0 : step - 1);
        QVERIFY(write(rs, change));
        QCOMPARE(usersIn(db.OpenRecordset(twins, {QStringLiteral("twin")})), expected[step]);
        // The recordset has to agree with the table after each step, as the next Move counts its
        // rows.
        QCOMPARE(usersIn(rs), expected[step]);
    }
    QVERIFY(world.dialogs.shown.isEmpty());
}

void tst_Database::rowsWithDatesCanBeChangedAndDeleted_data()
{
    QTest::addColumn<QString>("library");
    QTest::addColumn<bool>("addedHere"); // else added by another program, with the time
    QTest::newRow("added here, the date by the database") << "ours" << true;
    QTest::newRow("added elsewhere, ours") << "ours" << false;
    // The server keeps fractions of a second there, finer than a date is read.
    QTest::newRow("added elsewhere, hand-made") << "handmade" << false;
}

// A row that seems to have changed since it was read is refused, so a date that reads back coarser
// than it is stored must not be mistaken for someone else's change.
void tst_Database::rowsWithDatesCanBeChangedAndDeleted()
{
    QFETCH(QString, library);
    QFETCH(bool, addedHere);
    TestWorld world;
    DatabaseConnection db(libraryOfKind(world, library));
    Recordset rs;
    if (addedHere) {
        rs = db.OpenRecordset(QStringLiteral("tblAttachment"));
        rs.AddNew();
        rs.setField(QStringLiteral("FileName"), QStringLiteral("凸透镜.png"));
        rs.setField(QStringLiteral("SaveFileName"), QStringLiteral("201103051407939.png"));
        QVERIFY(rs.Update());
    } else {
        // The column name is quoted by the dialect because Date is also the name of an SQL type.
        // The time is given outright, as the hand-made table has no default for it.
        QVERIFY(db.Execute(QStringLiteral("INSERT INTO tblAttachment (FileName, %1) VALUES "
                                          "(?, CURRENT_TIMESTAMP)")
                               .arg(db.dialect().quote(QStringLiteral("Date"))),
                           {QStringLiteral("凸透镜.png")}));
        rs = db.OpenRecordset(QStringLiteral("tblAttachment"));
    }
    QVERIFY(!rs.Fields(QStringLiteral("Date")).isNull());

    // The recordset is not reopened between the writes, so the second must start from the row as
    // the first one left it.
    rs.setField(QStringLiteral("SaveFileName"), QStringLiteral("x.png"));
    QVERIFY(rs.Update());
    rs.setField(QStringLiteral("FileName"), QStringLiteral("凹透镜.png"));
    QVERIFY(rs.Update());
    Recordset stored = db.OpenRecordset(QStringLiteral("tblAttachment"));
    QCOMPARE(stored.RecordCount(), 1);
    QCOMPARE(stored.Fields(QStringLiteral("FileName")).toString(), QStringLiteral("凹透镜.png"));
    QCOMPARE(stored.Fields(QStringLiteral("SaveFileName")).toString(), QStringLiteral("x.png"));
    // Deletes the row after two updates, once more without reading it anew.
    QVERIFY(rs.Delete());
    QCOMPARE(db.OpenRecordset(QStringLiteral("tblAttachment")).RecordCount(), 0);
    QVERIFY(world.dialogs.shown.isEmpty());
}

void tst_Database::refusedGridEditShowsTheRowsAsTheyAre()
{
    TestWorld world;
    DatabaseConnection db(world.makeLibrary());
    addUser(db, QStringLiteral("t3"), QStringLiteral("p3"), 3);
    RecordsetModel model;
    // The order matters here: admin is row 0 and t3 row 1, the row edited below.
    model.setRecordset(db.OpenRecordset(QStringLiteral("SELECT * FROM tblUser ORDER BY UserName")));
    model.setVisibleColumns({QStringLiteral("UserName"), QStringLiteral("Password")});
    QCOMPARE(model.rowCount(), 2);

    DatabaseConnection other(Shared().DatabasePath);
    QVERIFY(other.Execute(QStringLiteral("DELETE FROM tblUser WHERE UserName = 't3'")));
    // The password cell of t3, which the model still shows although the row has gone from the
    // table.
    QVERIFY(!model.setData(model.index(1, 1), QStringLiteral("new")));
    QCOMPARE(world.dialogs.prompts().size(), 1);
    QVERIFY(world.dialogs.last().prompt.startsWith(kConflict));
    // The refused edit alone has brought the model up to date: there is no reload here.
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("admin"));
}

// Runs with a core application only, so no window system is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(tst_Database)
#include "tst_database.moc"
