#include "core/PasswordHash.h"
#include "storage/DatabaseConnection.h"
#include "storage/LegacyImport.h"
#include "support/DamagedAccess.h"
#include "support/LibraryContents.h"
#include "support/NamedPipe.h"
#include "support/PgServer.h"
#include "support/TestWorld.h"

#include <QDir>
#include <QRegularExpression>
#include <QTest>

// Lets QTest keep a TableRows in a data column and QFETCH take it out again; it has to stand
// before the first such use.
Q_DECLARE_METATYPE(TableRows)

namespace {

// Cells in a row follow this order. The password check at the end of the import test relies on it:
// cell 0 is the name, cell 1 the old password.
const QStringList kUserColumns = {"UserName", "Password", "UserLevel", "UserID"};
// There is no ID column here: items are told apart by their other values.
const QStringList kItemColumns = {"FileName", "SaveFileName", "FolderName", "tblFileKind",
                                  "title",    "CurrentUser",  "Date"};
const QStringList kUsageColumns = {"登陆时间", "离开时间", "使用分钟", "用户名"};

QDateTime at(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

TableRows table(const QStringList& columns, const QList<QVariantList>& rows)
{
    return TableRows{columns, rows};
}

// The new library: a file of its own, or an empty database on the test server.
QString newTarget(TestWorld& world)
{
    return TestOnServer() ? TestWorld::newServerDatabase()
                          : world.path(QStringLiteral("new/Data.mdb"));
}

QByteArray legacyFixture()
{
    QFile f(qEnvironmentVariable("TESTDATA") + QStringLiteral("/access/legacy-library.mdb"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The old library of legacy-library.mdb: the given bytes as old/Data.mdb, the stored
// files in old/Attachment.
QString oldAccessLibrary(TestWorld& world, const QByteArray& bytes)
{
    for (const char* name : {"2011030514070939.ppt", "2011030514071039.jpg", "2012121208000012."}) {
        world.writeFile(QStringLiteral("old/Attachment/") + QString::fromLatin1(name), name);
    }
    return world.writeFile(QStringLiteral("old/Data.mdb"), bytes);
}

// What a refused conversion may leave in its target: nothing. No file and no folder where
// there was none (new/ held neither), and on a server not one row.
QString leftBehind(TestWorld& world, const QString& target)
{
    const QDir made(world.path(QStringLiteral("new")));
    if (made.exists()) {
        return QStringLiteral("new/ was left, holding: ") +
               made.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).join(u' ');
    }
    if (TestOnServer()) {
        DatabaseConnection db(target);
        for (const QString& table : db.conn().tables()) {
            Recordset rs = db.OpenRecordset(QStringLiteral("SELECT count(*) AS n FROM ") +
                                            db.dialect().quote(table));
            if (rs.Fields(QStringLiteral("n")).toInt() != 0) {
                return QStringLiteral("rows were left in ") + table;
            }
        }
    }
    return {};
}

// A refusal in the program's own words: Chinese, with no engine's or libmdb's English.
bool saidInChinese(const QString& error)
{
    static const QRegularExpression chinese(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));
    static const QRegularExpression foreign(
        QStringLiteral("syntax|near \"|EOF|Unable|warning|mdb_|[Pp]age \\d"));
    // The names quoted in the message are the test's own temporary folders, whose random
    // letters may spell anything ("…-oAEOFS/…"): only the program's own words are looked at.
    static const QRegularExpression quoted(QStringLiteral("“[^”]*”"));
    const QString own = QString(error).remove(quoted);
    return error.contains(chinese) && !own.contains(foreign);
}
} // namespace

class tst_LegacyImport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void oldLibraryComesOverWhole_data();
    void oldLibraryComesOverWhole();
    void refusesATargetThatIsNotEmpty();
    void refusesAnAccessFileWithoutTheLibraryTables();
    void damagedAccessFileComesOverWholeOrLeavesNothing_data();
    void damagedAccessFileComesOverWholeOrLeavesNothing();
    void refusesAFileItCannotConvert_data();
    void refusesAFileItCannotConvert();
    void refusesRowsWithoutTheLibrarysColumnsByTheTablesName();
};

void tst_LegacyImport::oldLibraryComesOverWhole_data()
{
    QTest::addColumn<TableRows>("users");
    QTest::addColumn<TableRows>("items");
    QTest::addColumn<TableRows>("usage");
    QTest::addColumn<QStringList>("oldFiles"); // in the old library folder, each holding its name
    // One line for each row of the new library: "user name level id hash", "item" with its seven
    // fields and then its file, "usage user start end minutes". The word hash stands in the
    // password's place, and a null shows as null.
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("missing");
    QTest::addColumn<QStringList>("orphans");
    QTest::addColumn<QStringList>("blankPasswords");

    const QString admin = QStringLiteral("admin");
    const TableRows oneAdmin = table(kUserColumns, {{admin, "secret", 1, 1}});
    const TableRows noUsage = table(kUsageColumns, {});
    const QString a = QStringLiteral("2011030514070939.ppt");

    QTest::newRow("normal")
        << oneAdmin
        << table(kItemColumns,
                 {{"a.ppt", a, "D:\\教学", 6, "导入Office软件", admin, at(2011, 3, 5, 14, 7, 9)}})
        << table(kUsageColumns, {{at(2011, 3, 5, 8, 0, 0), at(2011, 3, 5, 9, 30, 0), 90, admin}})
        << QStringList{a}
        << QStringList{"user admin 1 1 hash",
                       "item a.ppt " + a + " D:\\教学 6 导入Office软件 admin 2011-03-05T14:07:09 " +
                           a,
                       "usage admin 2011-03-05T08:00:00 2011-03-05T09:30:00 90"}
        << QStringList{} << QStringList{} << QStringList{};
    // The item comes over although its file is absent. Its line ends in a blank with nothing after
    // it, where a digest would stand, and the count of files is 1 - 1 = 0.
    QTest::newRow("missing file") << oneAdmin
                                  << table(kItemColumns,
                                           {{"b.txt", "20110305140709393.txt", "D:", 2, "导入文本",
                                             admin, at(2011, 3, 5, 14, 7, 9)}})
                                  << noUsage << QStringList{}
                                  << QStringList{"user admin 1 1 hash",
                                                 "item b.txt 20110305140709393.txt D: 2 导入文本 "
                                                 "admin 2011-03-05T14:07:09 "}
                                  << QStringList{"20110305140709393.txt"} << QStringList{}
                                  << QStringList{};
    // A file that no item names is reported and left behind, so the new folder must hold no files.
    QTest::newRow("orphan file") << oneAdmin << table(kItemColumns, {}) << noUsage
                                 << QStringList{"2010010101010111.doc"}
                                 << QStringList{"user admin 1 1 hash"} << QStringList{}
                                 << QStringList{"2010010101010111.doc"} << QStringList{};
    // Nulls must stay null: the item's date, and the end and minutes of a session that was never
    // closed, must not turn into empty text or 0.
    QTest::newRow("null Date")
        << oneAdmin
        << table(kItemColumns, {{"c.jpg", "c.jpg", "E:", 3, "导入图片", admin, QVariant()}})
        << table(kUsageColumns, {{at(2012, 1, 2, 3, 4, 5), QVariant(), QVariant(), admin}})
        << QStringList{"c.jpg"}
        << QStringList{"user admin 1 1 hash", "item c.jpg c.jpg E: 3 导入图片 admin null c.jpg",
                       "usage admin 2012-01-02T03:04:05 null null"}
        << QStringList{} << QStringList{} << QStringList{};
    // Empty and null passwords both become a hash of the empty string, and both users are
    // reported. The report keeps the order of the rows, student before nobody, while the expected
    // lines are sorted.
    QTest::newRow("empty password")
        << table(kUserColumns,
                 {{admin, "secret", 1, 1}, {"student", "", 3, 3}, {"nobody", QVariant(), 3, 3}})
        << table(kItemColumns, {}) << noUsage << QStringList{}
        << QStringList{"user admin 1 1 hash", "user nobody 3 3 hash", "user student 3 3 hash"}
        << QStringList{} << QStringList{} << QStringList{"student", "nobody"};
    // Names outside ASCII in each place they can occur: user, item, folder, usage row, and the
    // orphan file's name on disk.
    QTest::newRow("Chinese names")
        << table(kUserColumns, {{"张老师", "物理", 2, 2}})
        << table(kItemColumns, {{"牛顿第一定律.ppt", "2011030514070939.ppt", "D:\\教学\\力学", 1,
                                 "力学知识", "张老师", at(2011, 3, 5, 14, 7, 9)}})
        << table(kUsageColumns, {{at(2011, 3, 5, 8, 0, 0), at(2011, 3, 5, 8, 1, 0), 1, "张老师"}})
        << QStringList{"2011030514070939.ppt", "说明.txt"}
        << QStringList{"user 张老师 2 2 hash",
                       "item 牛顿第一定律.ppt 2011030514070939.ppt D:\\教学\\力学 1 力学知识 "
                       "张老师 "
                       "2011-03-05T14:07:09 2011030514070939.ppt",
                       "usage 张老师 2011-03-05T08:00:00 2011-03-05T08:01:00 1"}
        << QStringList{} << QStringList{"说明.txt"} << QStringList{};
}

void tst_LegacyImport::oldLibraryComesOverWhole()
{
    QFETCH(TableRows, users);
    QFETCH(TableRows, items);
    QFETCH(TableRows, usage);
    QFETCH(QStringList, oldFiles);
    QFETCH(QStringList, expected);
    TestWorld world;
    const QString oldFolder = world.path(QStringLiteral("old/Attachment"));
    QDir().mkpath(oldFolder);
    for (const QString& name : oldFiles) {
        world.writeFile(QStringLiteral("old/Attachment/") + name, name.toUtf8());
    }
    const QStringList oldState = FolderState(oldFolder);
    // Each stored file holds its own name: the expected lines name it where its digest goes.
    for (QString& line : expected) {
        for (const QString& name : oldFiles) {
            if (line.endsWith(u' ' + name)) {
                line = line.left(line.size() - name.size()) + FileDigest(oldFolder + u'/' + name);
            }
        }
    }
    expected.sort();

    const QString target = newTarget(world);
    const QString newFolder = world.path(QStringLiteral("new/Attachment"));
    LegacyImportReport report;
    const Result<> imported =
        ImportLegacyLibrary({users, items, usage}, oldFolder, target, newFolder, report);
    QVERIFY2(imported, qPrintable(imported.error()));

    QCOMPARE(LibraryContents(target, newFolder, true), expected);
    QTEST(report.missingNames, "missing");
    QTEST(report.orphanNames, "orphans");
    QTEST(report.blankPasswordUsers, "blankPasswords");
    QCOMPARE(report.users, users.rows.size());
    QCOMPARE(report.items, items.rows.size());
    QCOMPARE(report.usageRows, usage.rows.size());
    QCOMPARE(report.files, items.rows.size() - report.missingNames.size());
    // Only the files items name are in the new folder; the old folder is as it was.
    QStringList copied = QDir(newFolder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    QStringList named;
    for (const QString& name : oldFiles) {
        if (!report.orphanNames.contains(name)) {
            named << name;
        }
    }
    named.sort();
    QCOMPARE(copied, named);
    QCOMPARE(FolderState(oldFolder), oldState);

    // Every old password still logs its user in, now checked against a hash.
    DatabaseConnection db(target);
    Recordset stored = db.OpenRecordset(QStringLiteral("SELECT * FROM tblUser"));
    QCOMPARE(stored.RecordCount(), users.rows.size());
    for (const QVariantList& old : users.rows) {
        stored.setFilter(QStringLiteral("UserName"), old.at(0));
        QCOMPARE(stored.RecordCount(), 1);
        const QString hash = stored.Fields(QStringLiteral("Password")).toString();
        QVERIFY(IsPasswordHash(hash));
        QVERIFY(VerifyPassword(hash, old.at(1).toString()));
        QVERIFY(!VerifyPassword(hash, old.at(1).toString() + u'x'));
        stored.clearFilter();
    }
}

void tst_LegacyImport::refusesATargetThatIsNotEmpty()
{
    TestWorld world;
    const QString target = world.makeLibrary(QStringLiteral("new/Data.mdb"));
    const QStringList before =
        LibraryContents(target, world.path(QStringLiteral("new/Attachment")));
    world.writeFile(QStringLiteral("old/Attachment/a.txt"), "a");
    LegacyImportReport report;
    const Result<> imported = ImportLegacyLibrary(
        {table(kUserColumns, {{"张老师", "x", 1, 1}}),
         table(kItemColumns, {{"a.txt", "a.txt", "D:", 2, "导入文本", "张老师", QVariant()}}),
         table(kUsageColumns, {})},
        world.path(QStringLiteral("old/Attachment")), target,
        world.path(QStringLiteral("new/Attachment")), report);
    QVERIFY(!imported);
    QCOMPARE(LibraryContents(target, world.path(QStringLiteral("new/Attachment"))), before);
    QVERIFY(!QFileInfo::exists(world.path(QStringLiteral("new/Attachment/a.txt"))));
}

void tst_LegacyImport::refusesAnAccessFileWithoutTheLibraryTables()
{
    const Result<LibraryRows> rows = ReadAccessLibrary(qEnvironmentVariable("TESTDATA") +
                                                       QStringLiteral("/access/node-adodb.mdb"));
    QVERIFY(!rows);
    QVERIFY2(rows.error().contains(QStringLiteral("tblUser")), qPrintable(rows.error()));
}

void tst_LegacyImport::damagedAccessFileComesOverWholeOrLeavesNothing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QVERIFY(!legacyFixture().isEmpty());
    for (const DamagedAccess& copy : DamagedAccess::CopiesOf(legacyFixture())) {
        QTest::newRow(qPrintable(copy.name)) << copy.bytes;
    }
}

void tst_LegacyImport::damagedAccessFileComesOverWholeOrLeavesNothing()
{
    QFETCH(QByteArray, bytes);
    TestWorld world;
    const QString mdb = oldAccessLibrary(world, bytes);
    const QString target = newTarget(world);
    LegacyImportReport report;
    const Result<> imported =
        ImportAccessLibrary(mdb, world.path(QStringLiteral("old/Attachment")), target,
                            world.path(QStringLiteral("new/Attachment")), report);
    if (imported) {
        // Whole, as the valid file comes over, or not at all.
        QCOMPARE(report.users, 4);
        QCOMPARE(report.items, 4);
        QCOMPARE(report.usageRows, 2);
        return;
    }
    QVERIFY2(saidInChinese(imported.error()), qPrintable(imported.error()));
    const QString left = leftBehind(world, target);
    QVERIFY2(left.isEmpty(), qPrintable(left));
}

void tst_LegacyImport::refusesAFileItCannotConvert_data()
{
    QTest::addColumn<QByteArray>("bytes"); // empty: a named pipe
    QTest::addColumn<QString>("says");
    const QString locked =
        QStringLiteral("这个Access数据库有密码或已加密,请先在Access里去掉密码再转换");
    QTest::newRow("password") << DamagedAccess::WithPassword(legacyFixture(), "物理", 40608.59)
                              << locked;
    QTest::newRow("encrypted .accdb") << DamagedAccess::AsEncryptedAccdb(legacyFixture()) << locked;
    QTest::newRow("named pipe") << QByteArray() << "命名管道,不是普通文件";
}

void tst_LegacyImport::refusesAFileItCannotConvert()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, says);
    TestWorld world;
    QString mdb = oldAccessLibrary(world, bytes);
    std::unique_ptr<NamedPipe> pipe;
    if (bytes.isEmpty()) {
        QFile::remove(mdb);
        pipe = std::make_unique<NamedPipe>(mdb);
        QVERIFY(pipe->made());
    }
    const QString target = newTarget(world);
    LegacyImportReport report;
    const Result<> imported =
        ImportAccessLibrary(mdb, world.path(QStringLiteral("old/Attachment")), target,
                            world.path(QStringLiteral("new/Attachment")), report);
    QVERIFY(!imported);
    const QString& error = imported.error();
    QVERIFY2(error.endsWith(says), qPrintable(error));
    QVERIFY2(bytes.isEmpty() || error == says, qPrintable(error)); // the one line, alone
    QVERIFY2(!pipe || !pipe->fired(), "the named pipe was opened and waited on");
    const QString left = leftBehind(world, target);
    QVERIFY2(left.isEmpty(), qPrintable(left));
}

void tst_LegacyImport::refusesRowsWithoutTheLibrarysColumnsByTheTablesName()
{
    TestWorld world;
    world.writeFile(QStringLiteral("old/Attachment/a.txt"), "a");
    const QString target = newTarget(world);
    LegacyImportReport report;
    const Result<> imported = ImportLegacyLibrary(
        {table(kUserColumns, {{"张老师", "x", 1, 1}}),
         table(kItemColumns, {{"a.txt", "a.txt", "D:", 2, "导入文本", "张老师", QVariant()}}),
         table({"登陆", "离开"}, {{at(2011, 3, 5, 8, 0, 0), QVariant()}})},
        world.path(QStringLiteral("old/Attachment")), target,
        world.path(QStringLiteral("new/Attachment")), report);
    QVERIFY(!imported);
    QVERIFY2(imported.error().contains(QStringLiteral("使用时间")), qPrintable(imported.error()));
    QVERIFY2(saidInChinese(imported.error()), qPrintable(imported.error()));
    const QString left = leftBehind(world, target);
    QVERIFY2(left.isEmpty(), qPrintable(left));
}

QTEST_GUILESS_MAIN(tst_LegacyImport)
#include "tst_legacyimport.moc"
