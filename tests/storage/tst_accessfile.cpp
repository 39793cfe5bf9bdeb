/*
 * Checks the reader of Access databases against two fixture files, then against small files
 * written on the spot. Each test opens its own AccessFile, so no state passes from one test to the
 * next. The reading tests ask for a table by name, check that the optional result holds one
 * (printing the reader's error if not) and then look at cells by row number and column name. The
 * refusal tests write their files through a TestWorld instead and check that the reader says no
 * without crashing.
 */
#include "storage/access/AccessFile.h"
#include "support/TestWorld.h"

#include <QDateTime>
#include <QTest>

namespace {

QString fixture(const QString& name)
{
    // With TESTDATA unset the path starts at "/access/", so the tests that read fixtures fail at
    // their first check and print the reader's error.
    return qEnvironmentVariable("TESTDATA") + QStringLiteral("/access/") + name;
}

} // namespace

class tst_AccessFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listsTheUserTablesOnly();
    void readsEveryRowWithItsTypes_data();
    void readsEveryRowWithItsTypes();
    void findsTablesAndColumnsIgnoringLetterCase();
    void readsNullsAndDatesOfTheFilesOwnCatalog();
    void readsTheFirstProgramsTables();
    void recognisesAnAccessFileByItsHeader_data();
    void recognisesAnAccessFileByItsHeader();
    void refusesWhatIsNoAccessFile();
};

void tst_AccessFile::listsTheUserTablesOnly()
{
    AccessFile file(fixture(QStringLiteral("node-adodb.mdb")));
    QVERIFY2(file.isOpen(), qPrintable(file.error()));
    // The whole list is compared, so this also shows that MSysObjects is left out, although the
    // same file gives that table when asked for it by name.
    QCOMPARE(file.tableNames(), QStringList{QStringLiteral("Users")});
}

void tst_AccessFile::readsEveryRowWithItsTypes_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("sex");
    QTest::addColumn<QDateTime>("birthday");
    QTest::addColumn<bool>("married");
    QTest::newRow("latin text, yes")
        << 0 << 1 << "Nuintun"
        << "Male" << QDateTime(QDate(1989, 1, 25), QTime(0, 0)) << true;
    QTest::newRow("latin text, no")
        << 1 << 2 << "Angela"
        << "Female" << QDateTime(QDate(1988, 12, 18), QTime(0, 0)) << false;
    QTest::newRow("Chinese text") << 2 << 3 << "张三"
                                  << "男" << QDateTime(QDate(1986, 12, 18), QTime(0, 0)) << true;
}

void tst_AccessFile::readsEveryRowWithItsTypes()
{
    QFETCH(int, row);
    AccessFile file(fixture(QStringLiteral("node-adodb.mdb")));
    const std::optional<TableRows> users = file.readTable(QStringLiteral("Users"));
    // The optional is dereferenced from here on, which needs a value. QVERIFY2 leaves the test
    // function when there is none.
    QVERIFY2(users, qPrintable(file.error()));
    QCOMPARE(users->columns,
             (QStringList{"UserId", "UserName", "UserSex", "UserBirthday", "UserMarried"}));
    // The data rows use row numbers 0 to 2, so the count is settled before a row is taken by
    // number.
    QCOMPARE(users->rows.size(), 3);

    const QVariant id = users->value(row, QStringLiteral("UserId"));
    // The type is checked apart from the value, because toInt() would turn the text "1" into 1 as
    // well and hide a column read as text.
    QCOMPARE(id.typeId(), QMetaType::Int);
    QTEST(id.toInt(), "id");
    const QVariant name = users->value(row, QStringLiteral("UserName"));
    QCOMPARE(name.typeId(), QMetaType::QString);
    QTEST(name.toString(), "name");
    QTEST(users->value(row, QStringLiteral("UserSex")).toString(), "sex");
    const QVariant birthday = users->value(row, QStringLiteral("UserBirthday"));
    QCOMPARE(birthday.typeId(), QMetaType::QDateTime);
    QTEST(birthday.toDateTime(), "birthday");
    const QVariant married = users->value(row, QStringLiteral("UserMarried"));
    // An integer 1 would also pass toBool(), so the stored type has to be compared too.
    QCOMPARE(married.typeId(), QMetaType::Bool);
    QTEST(married.toBool(), "married");
    for (const QVariant& v : users->rows.at(row)) {
        QVERIFY(!v.isNull()); // every value of this file is set
    }
}

void tst_AccessFile::findsTablesAndColumnsIgnoringLetterCase()
{
    AccessFile file(fixture(QStringLiteral("node-adodb.mdb")));
    const std::optional<TableRows> users = file.readTable(QStringLiteral("USERS"));
    QVERIFY2(users, qPrintable(file.error()));
    QCOMPARE(users->value(2, QStringLiteral("username")).toString(), QStringLiteral("张三"));
    // An unknown column gives a null value, while an unknown table gives no result at all and an
    // error that names it.
    QVERIFY(users->value(0, QStringLiteral("NoSuchColumn")).isNull());
    QVERIFY(!file.readTable(QStringLiteral("tblUser")));
    QVERIFY(file.error().contains(QStringLiteral("tblUser")));
}

void tst_AccessFile::readsNullsAndDatesOfTheFilesOwnCatalog()
{
    // Access itself wrote this table: the row describing the Users table.
    AccessFile file(fixture(QStringLiteral("node-adodb.mdb")));
    const std::optional<TableRows> catalog = file.readTable(QStringLiteral("MSysObjects"));
    QVERIFY2(catalog, qPrintable(file.error()));
    // The place of the row in the catalog is not assumed: -1 means not found, and the check after
    // the loop stops the test before it is used as a row number.
    int users = -1;
    for (int r = 0; r < catalog->rows.size(); ++r) {
        if (catalog->value(r, QStringLiteral("Name")).toString() == QStringLiteral("Users")) {
            users = r;
        }
    }
    QVERIFY(users >= 0);
    QCOMPARE(catalog->value(users, QStringLiteral("Id")).toInt(), 25);
    QCOMPARE(catalog->value(users, QStringLiteral("Type")).toInt(), 1);
    QCOMPARE(catalog->value(users, QStringLiteral("DateCreate")).toDateTime(),
             QDateTime(QDate(2017, 6, 9), QTime(14, 49, 43)));
    QCOMPARE(catalog->value(users, QStringLiteral("DateUpdate")).toDateTime(),
             QDateTime(QDate(2017, 6, 9), QTime(15, 0, 7)));
    // Nulls have to arrive as null variants, not as empty text or zero. The column name is the
    // failure message, so the loop tells which one went wrong.
    for (const char* column : {"Database", "Connect", "ForeignName"}) {
        const QVariant v = catalog->value(users, QString::fromLatin1(column));
        QVERIFY2(v.isNull(), column);
    }
}

void tst_AccessFile::readsTheFirstProgramsTables()
{
    AccessFile file(fixture(QStringLiteral("legacy-library.mdb")));
    QVERIFY2(file.isOpen(), qPrintable(file.error()));
    // Lists compare by position, so the order of the tables counts as well as their names.
    QCOMPARE(file.tableNames(), (QStringList{"tblUser", "tblAttachment", "使用时间"}));

    const std::optional<TableRows> users = file.readTable(QStringLiteral("tblUser"));
    QVERIFY2(users, qPrintable(file.error()));
    QCOMPARE(users->rows.size(), 4);
    QCOMPARE(users->value(0, QStringLiteral("Password")).toString(), QStringLiteral("admin123"));
    QCOMPARE(users->value(1, QStringLiteral("UserName")).toString(), QStringLiteral("张老师"));
    QCOMPARE(users->value(1, QStringLiteral("Password")).toString(), QStringLiteral("物理2011"));
    QCOMPARE(users->value(1, QStringLiteral("UserLevel")).typeId(), QMetaType::Int);
    QCOMPARE(users->value(1, QStringLiteral("UserLevel")).toInt(), 2);
    // Empty text is a value; a null is none.
    const QVariant empty = users->value(2, QStringLiteral("Password"));
    // A null QString equals an empty one, so the comparison with QString() could not tell the two
    // apart. The null check and the type check do that.
    QVERIFY(!empty.isNull());
    QCOMPARE(empty.typeId(), QMetaType::QString);
    QCOMPARE(empty.toString(), QString());
    QVERIFY(users->value(3, QStringLiteral("Password")).isNull());

    const std::optional<TableRows> items = file.readTable(QStringLiteral("tblAttachment"));
    QVERIFY2(items, qPrintable(file.error()));
    QCOMPARE(items->rows.size(), 4);
    QCOMPARE(items->value(0, QStringLiteral("FileName")).toString(),
             QStringLiteral("牛顿第一定律.ppt"));
    // A memo whose text mixes the compressed form with UCS-2.
    QCOMPARE(items->value(0, QStringLiteral("FolderName")).toString(),
             QStringLiteral("D:\\教学\\力学"));
    // A path of plain Latin letters, to go with the mixed text of row 0.
    QCOMPARE(items->value(3, QStringLiteral("FolderName")).toString(),
             QStringLiteral("C:\\Documents and Settings\\teacher\\My Documents"));
    QCOMPARE(items->value(0, QStringLiteral("Date")).toDateTime(),
             QDateTime(QDate(2011, 3, 5), QTime(14, 7, 9)));
    // The date of row 2 is null but its tblFileKind still reads 6: a null in one column must not
    // disturb the others.
    QVERIFY(items->value(2, QStringLiteral("Date")).isNull());
    QCOMPARE(items->value(2, QStringLiteral("tblFileKind")).toInt(), 6);

    const std::optional<TableRows> usage = file.readTable(QStringLiteral("使用时间"));
    QVERIFY2(usage, qPrintable(file.error()));
    QCOMPARE(usage->columns, (QStringList{"登陆时间", "离开时间", "使用分钟", "用户名"}));
    QCOMPARE(usage->value(0, QStringLiteral("离开时间")).toDateTime(),
             QDateTime(QDate(2011, 3, 5), QTime(9, 30)));
    QCOMPARE(usage->value(0, QStringLiteral("使用分钟")).toInt(), 90);
    // Two nulls side by side, with the user name after them still read from its own place.
    QVERIFY(usage->value(1, QStringLiteral("离开时间")).isNull());
    QVERIFY(usage->value(1, QStringLiteral("使用分钟")).isNull());
    QCOMPARE(usage->value(1, QStringLiteral("用户名")).toString(), QStringLiteral("admin"));
}

void tst_AccessFile::recognisesAnAccessFileByItsHeader_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<bool>("access");
    // The length is given because the text begins with a zero byte. Without it QByteArray would
    // stop there and be empty.
    const QByteArray zero4("\0\1\0\0", 4);
    // The signature starts at byte 4 and is 15 characters long. With the 200 zero bytes the file
    // has 219 bytes, so its length is no reason to refuse it.
    QTest::newRow("Jet") << zero4 + "Standard Jet DB" + QByteArray(200, '\0') << true;
    QTest::newRow("ACE") << zero4 + "Standard ACE DB" + QByteArray(200, '\0') << true;
    QTest::newRow("SQLite") << QByteArray("SQLite format 3") + QByteArray(200, '\0') << false;
    // The same signature at byte 0 does not count: the position is part of the test.
    QTest::newRow("signature elsewhere") << "Standard Jet DB" + QByteArray(200, '\0') << false;
    // These 16 bytes end before the signature does, which would need 19.
    QTest::newRow("too short") << zero4 + "Standard Jet" << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void tst_AccessFile::recognisesAnAccessFileByItsHeader()
{
    QFETCH(QByteArray, header);
    TestWorld world;
    // Each row is written under the name Data.mdb, so the contents decide and not the file name.
    QTEST(AccessFile::HasJetSignature(world.writeFile(QStringLiteral("Data.mdb"), header)),
          "access");
}

void tst_AccessFile::refusesWhatIsNoAccessFile()
{
    TestWorld world;
    AccessFile library(world.makeLibrary());
    // A refused file leaves an object that can still be asked: it has an error text, no tables,
    // and no result for a table.
    QVERIFY(!library.isOpen());
    QVERIFY(!library.error().isEmpty());
    QVERIFY(library.tableNames().isEmpty());
    QVERIFY(!library.readTable(QStringLiteral("tblUser")));
    AccessFile missing(world.path(QStringLiteral("none.mdb")));
    QVERIFY(!missing.isOpen());
}

QTEST_GUILESS_MAIN(tst_AccessFile)
#include "tst_accessfile.moc"
