#include "storage/DatabaseAddress.h"
#include "storage/DatabaseConnection.h"
#include "storage/RecordsetModel.h"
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
    QString where;
    const QString connection = QStringLiteral("handmade");
    {
        QSqlDatabase db;
        if (TestOnServer()) {
            where = TestWorld::newServerDatabase();
            db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
            ConfigureServerConnection(db, where);
            world.rememberServerLibrary(where, world.path(QStringLiteral("handmade/Attachment")));
        } else {
            where = world.path(QStringLiteral("handmade/Data.mdb"));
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
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return where;
}

QString libraryOfKind(TestWorld& world, const QString& kind)
{
    return kind == QStringLiteral("handmade") ? makeHandMadeLibrary(world) : world.makeLibrary();
}

} // namespace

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
    void fileThatIsNoDatabaseIsReportedNotCrashed();
    void missingDatabaseIsReported();
    void readOnlyResultRefusesChanges();
    void tableModelEditsReachTheTable();
    void tableModelTellsWhatChanged_data();
    void tableModelTellsWhatChanged();
};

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
    Recordset rs = db.OpenRecordset(QStringLiteral("SELECT * FROM tblUser WHERE ") +
                                        db.dialect().textEquals(QStringLiteral("UserName")),
                                    {typed});
    QCOMPARE(rs.RecordCount(), rows);
    if (rows) {
        QCOMPARE(rs.Fields(QStringLiteral("UserName")).toString(), QStringLiteral("admin"));
        QCOMPARE(rs.Fields(QStringLiteral("userlevel")).toInt(), 1); // field names ignore case too
    }
    QVERIFY(world.dialogs.shown.isEmpty());
}

void tst_Database::likeUsesPercentAndUnderscoreIgnoringCase()
{
    TestWorld world;
    DatabaseConnection db(world.makeLibrary());
    for (const char* name : {"Lens.png", "lens_2.png", "mirror.PNG", "透镜成像.doc"}) {
        QVERIFY(db.Execute(QStringLiteral("INSERT INTO tblAttachment (FileName) VALUES (?)"),
                           {QString::fromUtf8(name)}));
    }
    const QString where = QStringLiteral("SELECT FileName FROM tblAttachment WHERE ") +
                          db.dialect().textLike(QStringLiteral("FileName"));
    QCOMPARE(db.OpenRecordset(where, {QStringLiteral("%LENS%")}).RecordCount(), 2);
    QCOMPARE(db.OpenRecordset(where, {QStringLiteral("%.png")}).RecordCount(), 3);
    QCOMPARE(db.OpenRecordset(where, {QStringLiteral("lens_.png")}).RecordCount(), 0);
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
    QCOMPARE(rs.RecordCount(), 1);
    QCOMPARE(rs.Fields(QStringLiteral("v")).toString(), QStringLiteral("ab"));
    QCOMPARE(rs.Fields(QStringLiteral("w")).toString(), QStringLiteral("c;d"));

    // An action statement runs and yields no rows.
    Recordset del = db.OpenRecordset(QStringLiteral("DELETE FROM tblUser WHERE UserName = ?;"),
                                     {QStringLiteral("admin")});
    QCOMPARE(del.State(), int(adStateClosed));
    QCOMPARE(db.OpenRecordset(QStringLiteral("tblUser")).RecordCount(), 0);
}

void tst_Database::bareTableNameReadsEveryRow()
{
    TestWorld world;
    DatabaseConnection db(world.makeLibrary());
    QVERIFY(db.Execute(QStringLiteral("INSERT INTO 使用时间 (用户名, 使用分钟) VALUES (?, ?)"),
                       {QStringLiteral("张老师"), 42}));
    Recordset rs = db.OpenRecordset(QStringLiteral("使用时间"));
    QCOMPARE(rs.State(), int(adStateOpen));
    QCOMPARE(rs.columns(), QStringList({QStringLiteral("登陆时间"), QStringLiteral("离开时间"),
                                        QStringLiteral("使用分钟"), QStringLiteral("用户名")}));
    QCOMPARE(rs.Fields(QStringLiteral("用户名")).toString(), QStringLiteral("张老师"));
    QVERIFY(rs.isEditable());
}

void tst_Database::addNewStoresTheRowAndTheDatabaseFillsTheDate()
{
    TestWorld world;
    DatabaseConnection db(world.makeLibrary());
    Recordset rs = db.OpenRecordset(
        QStringLiteral("SELECT * FROM tblAttachment WHERE FileName = ?"), {QStringLiteral("none")});
    QVERIFY(rs.Eof());
    rs.AddNew();
    rs.setField(QStringLiteral("FileName"), QStringLiteral("凸透镜.png"));
    rs.setField(QStringLiteral("SaveFileName"), QStringLiteral("201103051407939.png"));
    rs.setField(QStringLiteral("tblFileKind"), 3);
    QVERIFY(rs.Update());
    QCOMPARE(rs.RecordCount(), 1);
    const QDateTime stored =
        QDateTime::fromString(rs.Fields(QStringLiteral("Date")).toString(), Qt::ISODate);
    QVERIFY2(stored.isValid(), qPrintable(rs.Fields(QStringLiteral("Date")).toString()));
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
    QCOMPARE(rs.RecordCount(), 4);
    rs.MoveNext(); // t1
    rs.setField(QStringLiteral("Password"), QStringLiteral("new"));
    QVERIFY(rs.Update());
    rs.MoveNext(); // t2
    QVERIFY(rs.Delete());
    QCOMPARE(rs.RecordCount(), 3);

    Recordset fresh = db.OpenRecordset(
        QStringLiteral("SELECT UserName, Password FROM tblUser ORDER BY UserName"));
    QStringList names;
    for (; !fresh.Eof(); fresh.MoveNext()) {
        names << fresh.Fields(QStringLiteral("UserName")).toString();
        if (names.last() == QStringLiteral("t1")) {
            QCOMPARE(fresh.Fields(QStringLiteral("Password")).toString(), QStringLiteral("new"));
        }
    }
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
    rs.setFilter(QStringLiteral("UserName"), QStringLiteral("WANG"));
    QCOMPARE(rs.RecordCount(), 1);
    QCOMPARE(rs.Fields(QStringLiteral("UserName")).toString(), QStringLiteral("Wang"));
    Recordset all = rs.Clone();
    QCOMPARE(all.RecordCount(), 4);

    // A row deleted through the filtered view is gone from the clone too.
    QVERIFY(rs.Delete());
    QCOMPARE(rs.RecordCount(), 0);
    QVERIFY(rs.Eof() && rs.Bof());
    QCOMPARE(all.RecordCount(), 3);
    rs.clearFilter();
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
    QVERIFY(box.prompt.contains(QDir::toNativeSeparators(file)));
    QVERIFY2(box.prompt.contains(QStringLiteral("tblNowhere"), Qt::CaseInsensitive),
             qPrintable(box.prompt));
    QVERIFY(!db.Execute(QStringLiteral("INSERT INTO tblUser (NoSuchColumn) VALUES (1)")));
    QCOMPARE(world.dialogs.shown.size(), 2);
}

void tst_Database::fileThatIsNoDatabaseIsReportedNotCrashed()
{
    if (TestOnServer()) {
        QSKIP("a property of database files");
    }
    TestWorld world;
    const QString file =
        world.writeFile(QStringLiteral("program/Data.mdb"),
                        QByteArray("Standard Jet DB\0\0\0 not sqlite", 30).repeated(200));
    DatabaseConnection db(file);
    QVERIFY(!db.isOpen());
    Recordset rs = db.OpenRecordset(QStringLiteral("tblUser"));
    QCOMPARE(rs.RecordCount(), 0);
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
    QVERIFY(!db.Execute(QStringLiteral("DELETE FROM tblUser")));
    QCOMPARE(world.dialogs.shown.size(), 1);
}

void tst_Database::readOnlyResultRefusesChanges()
{
    TestWorld world;
    DatabaseConnection db(world.makeLibrary());
    Recordset rs = db.OpenRecordset(QStringLiteral("SELECT DISTINCT UserLevel FROM tblUser"));
    QCOMPARE(rs.RecordCount(), 1);
    QVERIFY(!rs.isEditable());
    rs.setField(QStringLiteral("UserLevel"), 2);
    QVERIFY(!rs.Update());
    QCOMPARE(world.dialogs.shown.size(), 1);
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
    model.setVisibleColumns({QStringLiteral("UserName"), QStringLiteral("UserLevel")});
    model.setHeaderCaption(QStringLiteral("UserName"), QStringLiteral("用户名"));
    model.setColumnEditable(QStringLiteral("UserLevel"), false);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.columnCount(), 2);
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("用户名"));
    QVERIFY(!model.setData(model.index(0, 1), 3));
    QVERIFY(model.setData(model.index(0, 0), QStringLiteral("校长")));
    QCOMPARE(db.OpenRecordset(QStringLiteral("SELECT * FROM tblUser WHERE UserName = ?"),
                              {QStringLiteral("校长")})
                 .RecordCount(),
             1);
}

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
    QAbstractItemModelTester tester(&model);
    const QPersistentModelIndex c = model.index(2, 0);
    QStringList told; // the signals the model gave, in order
    const auto note = [&](const char* signal) { return [&told, signal] { told << signal; }; };
    connect(&model, &QAbstractItemModel::dataChanged, this, note("dataChanged"));
    connect(&model, &QAbstractItemModel::rowsRemoved, this, note("rowsRemoved"));
    connect(&model, &QAbstractItemModel::rowsInserted, this, note("rowsInserted"));
    connect(&model, &QAbstractItemModel::modelReset, this, note("modelReset"));

    Recordset all = students.Clone(); // admin, a, b, c
    auto rename = [&](int row, const QString& name) {
        all.Move(row);
        return all.setField(QStringLiteral("UserName"), name) && all.Update();
    };
    if (change == QLatin1String("edit name")) {
        QVERIFY(model.setData(model.index(1, 0), QStringLiteral("b2")));
    } else if (change == QLatin1String("edit level")) {
        QVERIFY(model.setData(model.index(1, 1), 2));
    } else if (change == QLatin1String("delete")) {
        all.Move(2);
        QVERIFY(all.Delete());
        model.reload();
    } else if (change == QLatin1String("add")) {
        all.AddNew();
        all.setField(QStringLiteral("UserName"), QStringLiteral("d"));
        all.setField(QStringLiteral("UserLevel"), 3);
        QVERIFY(all.Update());
        model.reload();
    } else {
        QVERIFY(rename(1, QStringLiteral("a2")));
        QVERIFY(rename(3, QStringLiteral("c2")));
        model.reload();
    }

    QStringList names;
    for (int r = 0; r < model.rowCount(); ++r) {
        names << model.index(r, 0).data().toString();
    }
    QCOMPARE(names, shown);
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

QTEST_GUILESS_MAIN(tst_Database)
#include "tst_database.moc"
