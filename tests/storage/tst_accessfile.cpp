#include "storage/access/AccessFile.h"
#include "support/TestWorld.h"

#include <QDateTime>
#include <QTest>

namespace {

QString fixture(const QString& name)
{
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
    void recognisesAnAccessFileByItsHeader_data();
    void recognisesAnAccessFileByItsHeader();
    void refusesWhatIsNoAccessFile();
};

void tst_AccessFile::listsTheUserTablesOnly()
{
    AccessFile file(fixture(QStringLiteral("node-adodb.mdb")));
    QVERIFY2(file.isOpen(), qPrintable(file.error()));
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
    QVERIFY2(users, qPrintable(file.error()));
    QCOMPARE(users->columns,
             (QStringList{"UserId", "UserName", "UserSex", "UserBirthday", "UserMarried"}));
    QCOMPARE(users->rows.size(), 3);

    const QVariant id = users->value(row, QStringLiteral("UserId"));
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
    QVERIFY(users->value(0, QStringLiteral("NoSuchColumn")).isNull());
    QVERIFY(!file.readTable(QStringLiteral("tblUser")));
    QVERIFY(file.error().contains(QStringLiteral("tblUser")));
}

void tst_AccessFile::recognisesAnAccessFileByItsHeader_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<bool>("access");
    const QByteArray zero4("\0\1\0\0", 4);
    QTest::newRow("Jet") << zero4 + "Standard Jet DB" + QByteArray(200, '\0') << true;
    QTest::newRow("ACE") << zero4 + "Standard ACE DB" + QByteArray(200, '\0') << true;
    QTest::newRow("SQLite") << QByteArray("SQLite format 3") + QByteArray(200, '\0') << false;
    QTest::newRow("signature elsewhere") << "Standard Jet DB" + QByteArray(200, '\0') << false;
    QTest::newRow("too short") << zero4 + "Standard Jet" << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void tst_AccessFile::recognisesAnAccessFileByItsHeader()
{
    QFETCH(QByteArray, header);
    TestWorld world;
    QTEST(AccessFile::HasJetSignature(world.writeFile(QStringLiteral("Data.mdb"), header)),
          "access");
}

void tst_AccessFile::refusesWhatIsNoAccessFile()
{
    TestWorld world;
    AccessFile library(world.makeLibrary());
    QVERIFY(!library.isOpen());
    QVERIFY(!library.error().isEmpty());
    QVERIFY(library.tableNames().isEmpty());
    QVERIFY(!library.readTable(QStringLiteral("tblUser")));
    AccessFile missing(world.path(QStringLiteral("none.mdb")));
    QVERIFY(!missing.isOpen());
}

QTEST_GUILESS_MAIN(tst_AccessFile)
#include "tst_accessfile.moc"
