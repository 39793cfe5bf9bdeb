/*
 * Tests reading Access files, from recognising the signature to getting typed rows out of a table.
 * Two fixture files supply known contents, and the remaining inputs are made on the spot: short
 * headers, patched copies of a fixture, a library of the program's own, a pipe and a folder. An
 * AccessFile is opened by its constructor, so the tests look at isOpen(), isLocked() and error()
 * first and then ask for table names or rows. readTable() hands back a Result that is either the
 * whole table or an error text. Generated files are written into a TestWorld, which leaves the
 * fixtures themselves unchanged.
 */
#include "storage/access/AccessFile.h"
#include "storage/access/JetHeader.h"
#include "support/DamagedAccess.h"
#include "support/NamedPipe.h"
#include "support/TestWorld.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QtEndian>

namespace {

// Needs TESTDATA in the environment; without it the path starts at /access/ and the fixtures are
// not found.
QString fixture(const QString& name)
{
    return qEnvironmentVariable("TESTDATA") + QStringLiteral("/access/") + name;
}

// A fixture that cannot be read gives an empty array, so a caller that patches bytes at fixed
// offsets has to check for that first.
QByteArray fixtureBytes(const QString& name)
{
    QFile f(fixture(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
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
    void leavesOutADeletedRowAndStillReadsTheTableWhole();
    void tellsALockedFileFromOneThatIsNot_data();
    void tellsALockedFileFromOneThatIsNot();
    void refusesWhatIsNoRegularFileAtOnce_data();
    void refusesWhatIsNoRegularFileAtOnce();
};

void tst_AccessFile::listsTheUserTablesOnly()
{
    AccessFile file(fixture(QStringLiteral("node-adodb.mdb")));
    QVERIFY2(file.isOpen(), qPrintable(file.error()));
    // The file also holds MSysObjects, which a later test reads by its name, yet the list must not
    // show it.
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
    // The first number is the position in the result, counted from 0, and the second the stored
    // UserId, counted from 1. The test therefore also relies on the rows coming back in this
    // order.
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
    const Result<TableRows> users = file.readTable(QStringLiteral("Users"));
    QVERIFY2(users, qPrintable(users.error()));
    QCOMPARE(users->columns,
             (QStringList{"UserId", "UserName", "UserSex", "UserBirthday", "UserMarried"}));
    QCOMPARE(users->rows.size(), 3);

    const QVariant id = users->value(row, QStringLiteral("UserId"));
    // The type is checked before the value because QVariant converts freely: the text "1" would
    // pass toInt() as well.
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
    const Result<TableRows> users = file.readTable(QStringLiteral("USERS"));
    QVERIFY2(users, qPrintable(users.error()));
    QCOMPARE(users->value(2, QStringLiteral("username")).toString(), QStringLiteral("张三"));
    // An unknown column gives a null value, whereas an unknown table makes the whole read fail
    // with an error that names it. A misspelt column therefore looks just like a null in the data.
    QVERIFY(users->value(0, QStringLiteral("NoSuchColumn")).isNull());
    const Result<TableRows> missing = file.readTable(QStringLiteral("tblUser"));
    QVERIFY(!missing);
    QVERIFY(missing.error().contains(QStringLiteral("tblUser")));
}

void tst_AccessFile::readsNullsAndDatesOfTheFilesOwnCatalog()
{
    // Access itself wrote this table: the row describing the Users table.
    AccessFile file(fixture(QStringLiteral("node-adodb.mdb")));
    const Result<TableRows> catalog = file.readTable(QStringLiteral("MSysObjects"));
    QVERIFY2(catalog, qPrintable(catalog.error()));
    // Stays at -1 if no row is named Users, so the check after the loop stops the test before a
    // negative row is asked for.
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
    // Nulls in a row whose other columns hold values; the column name is the failure message, as
    // the loop would otherwise not tell which one failed.
    for (const char* column : {"Database", "Connect", "ForeignName"}) {
        const QVariant v = catalog->value(users, QString::fromLatin1(column));
        QVERIFY2(v.isNull(), column);
    }
}

void tst_AccessFile::readsTheFirstProgramsTables()
{
    AccessFile file(fixture(QStringLiteral("legacy-library.mdb")));
    QVERIFY2(file.isOpen(), qPrintable(file.error()));
    // The lists are compared in order, so this fixes the sequence of the tables as well as their
    // names, one of them not in Latin letters.
    QCOMPARE(file.tableNames(), (QStringList{"tblUser", "tblAttachment", "使用时间"}));

    const Result<TableRows> users = file.readTable(QStringLiteral("tblUser"));
    QVERIFY2(users, qPrintable(users.error()));
    QCOMPARE(users->rows.size(), 4);
    QCOMPARE(users->value(0, QStringLiteral("Password")).toString(), QStringLiteral("admin123"));
    QCOMPARE(users->value(1, QStringLiteral("UserName")).toString(), QStringLiteral("张老师"));
    QCOMPARE(users->value(1, QStringLiteral("Password")).toString(), QStringLiteral("物理2011"));
    QCOMPARE(users->value(1, QStringLiteral("UserLevel")).typeId(), QMetaType::Int);
    QCOMPARE(users->value(1, QStringLiteral("UserLevel")).toInt(), 2);
    // Empty text is a value; a null is none.
    const QVariant empty = users->value(2, QStringLiteral("Password"));
    QVERIFY(!empty.isNull());
    QCOMPARE(empty.typeId(), QMetaType::QString);
    // QString() equals an empty string as well as a null one, so this line alone could not tell
    // the two apart; the isNull() check above does that.
    QCOMPARE(empty.toString(), QString());
    QVERIFY(users->value(3, QStringLiteral("Password")).isNull());

    const Result<TableRows> items = file.readTable(QStringLiteral("tblAttachment"));
    QVERIFY2(items, qPrintable(items.error()));
    QCOMPARE(items->rows.size(), 4);
    QCOMPARE(items->value(0, QStringLiteral("FileName")).toString(),
             QStringLiteral("牛顿第一定律.ppt"));
    // A memo whose text mixes the compressed form with UCS-2.
    QCOMPARE(items->value(0, QStringLiteral("FolderName")).toString(),
             QStringLiteral("D:\\教学\\力学"));
    // A path in plain Latin letters, as a counterpart to the mixed text of row 0.
    QCOMPARE(items->value(3, QStringLiteral("FolderName")).toString(),
             QStringLiteral("C:\\Documents and Settings\\teacher\\My Documents"));
    QCOMPARE(items->value(0, QStringLiteral("Date")).toDateTime(),
             QDateTime(QDate(2011, 3, 5), QTime(14, 7, 9)));
    // The null date must not disturb its neighbours: the file kind of the same row still reads as
    // 6.
    QVERIFY(items->value(2, QStringLiteral("Date")).isNull());
    QCOMPARE(items->value(2, QStringLiteral("tblFileKind")).toInt(), 6);

    const Result<TableRows> usage = file.readTable(QStringLiteral("使用时间"));
    QVERIFY2(usage, qPrintable(usage.error()));
    QCOMPARE(usage->columns, (QStringList{"登陆时间", "离开时间", "使用分钟", "用户名"}));
    QCOMPARE(usage->value(0, QStringLiteral("离开时间")).toDateTime(),
             QDateTime(QDate(2011, 3, 5), QTime(9, 30)));
    QCOMPARE(usage->value(0, QStringLiteral("使用分钟")).toInt(), 90);
    // A row without a leaving time has no minutes either. Both must come back as null and not as 0
    // or some default date, while the user name beside them is still read.
    QVERIFY(usage->value(1, QStringLiteral("离开时间")).isNull());
    QVERIFY(usage->value(1, QStringLiteral("使用分钟")).isNull());
    QCOMPARE(usage->value(1, QStringLiteral("用户名")).toString(), QStringLiteral("admin"));
}

void tst_AccessFile::recognisesAnAccessFileByItsHeader_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<bool>("access");
    // The length is given because the literal contains zero bytes; without it QByteArray would
    // stop at the first one and be empty. The four bytes push the signature text to offset 4.
    const QByteArray zero4("\0\1\0\0", 4);
    QTest::newRow("Jet") << zero4 + "Standard Jet DB" + QByteArray(200, '\0') << true;
    QTest::newRow("ACE") << zero4 + "Standard ACE DB" + QByteArray(200, '\0') << true;
    QTest::newRow("SQLite") << QByteArray("SQLite format 3") + QByteArray(200, '\0') << false;
    // The right text at offset 0 instead of 4, so searching the file for the words is not enough.
    QTest::newRow("signature elsewhere") << "Standard Jet DB" + QByteArray(200, '\0') << false;
    // 4 + 12 = 16 bytes, ending before " DB"; the full signature would need 4 + 15 = 19.
    QTest::newRow("too short") << zero4 + "Standard Jet" << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void tst_AccessFile::recognisesAnAccessFileByItsHeader()
{
    QFETCH(QByteArray, header);
    TestWorld world;
    // Each case is written under the same name, Data.mdb, so the extension cannot decide the
    // answer.
    QTEST(AccessFile::HasJetSignature(world.writeFile(QStringLiteral("Data.mdb"), header)),
          "access");
}

void tst_AccessFile::refusesWhatIsNoAccessFile()
{
    TestWorld world;
    // A file that exists but has another format. After the refusal the object can still be asked:
    // it lists no tables, and readTable() returns an error.
    AccessFile library(world.makeLibrary());
    QVERIFY(!library.isOpen());
    QVERIFY(!library.error().isEmpty());
    QVERIFY(library.tableNames().isEmpty());
    QVERIFY(!library.readTable(QStringLiteral("tblUser")));
    AccessFile missing(world.path(QStringLiteral("none.mdb")));
    QVERIFY(!missing.isOpen());
}

void tst_AccessFile::leavesOutADeletedRowAndStillReadsTheTableWhole()
{
    // 李明 deleted in Access: his row stays on the page, flagged, and the table counts one
    // user less. That is a table read whole, not one that ended early.
    QByteArray bytes = fixtureBytes(QStringLiteral("legacy-library.mdb"));
    QVERIFY(!bytes.isEmpty());
    // Start of the fifth and sixth 4096-byte pages, 16384 and 20480: the first holds the user
    // count, the second the user rows. These positions belong to this fixture, so replacing it
    // with a file laid out differently means finding them again.
    const int users = 4 * 4096, userRows = 5 * 4096;
    // Lowers the stored count from 4 to 3. With the row flagged but the count left alone, the
    // table would claim one row more than can be read.
    qToLittleEndian<quint32>(3, bytes.data() + users + 16);
    // The page's row entries start at byte 14 and take two bytes each, so the fourth is at 20480 +
    // 14 + 6 = 20500.
    const int lastRow = userRows + 14 + 2 * 3;
    // The flag is combined with the old value by OR, because the entry's other bits must stay as
    // they were for the row to remain on the page.
    qToLittleEndian<quint16>(qFromLittleEndian<quint16>(bytes.constData() + lastRow) | 0x4000,
                             bytes.data() + lastRow);
    TestWorld world;
    AccessFile file(world.writeFile(QStringLiteral("Data.mdb"), bytes));
    const Result<TableRows> read = file.readTable(QStringLiteral("tblUser"));
    QVERIFY2(read, qPrintable(read.error()));
    QCOMPARE(read->rows.size(), 3);
    // Three rows alone would also be right if the wrong user had been left out, so the names are
    // checked too.
    for (int r = 0; r < 3; ++r) {
        QVERIFY(read->value(r, QStringLiteral("UserName")).toString() != QStringLiteral("李明"));
    }
}

void tst_AccessFile::tellsALockedFileFromOneThatIsNot_data()
{
    // No tool at hand makes a locked Access file: these set the password field and the
    // encrypted pages the way Access lays them out in a file.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("locked");
    const QByteArray valid = fixtureBytes(QStringLiteral("legacy-library.mdb"));
    const double created = 40608.59; // 2011-03-05 14:09
    QTest::newRow("password") << DamagedAccess::WithPassword(valid, "物理", 0) << true;
    QTest::newRow("password masked by the creation date")
        << DamagedAccess::WithPassword(valid, "secret", created) << true;
    // The counterpart of the case above: a creation date by itself must not be taken for a
    // password. The plain .accdb below does the same for encryption, since the newer format alone
    // does not mean a locked file.
    QTest::newRow("creation date without a password")
        << DamagedAccess::WithCreationDate(valid, created) << false;
    QTest::newRow("encrypted .accdb") << DamagedAccess::AsEncryptedAccdb(valid) << true;
    QTest::newRow("plain .accdb") << DamagedAccess::AsAccdb(valid) << false;
}

void tst_AccessFile::tellsALockedFileFromOneThatIsNot()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, locked);
    TestWorld world;
    const QString path = world.writeFile(QStringLiteral("Data.mdb"), bytes);
    // A locked file still carries the signature, so HasJetSignature() says only what kind of file
    // it is, not whether it can be read.
    QVERIFY(AccessFile::HasJetSignature(path));
    AccessFile file(path);
    QCOMPARE(file.isLocked(), locked);
    // A locked file counts as not open, and its error tells the user what to do. There are no rows
    // to compare, so the test ends here.
    if (locked) {
        QVERIFY(!file.isOpen());
        QCOMPARE(file.error(),
                 QStringLiteral("这个Access数据库有密码或已加密,请先在Access里去掉密码再转换"));
        return;
    }
    QVERIFY2(file.isOpen(), qPrintable(file.error()));
    const Result<TableRows> users = file.readTable(QStringLiteral("tblUser"));
    QVERIFY2(users, qPrintable(users.error()));
    // The unlocked variants must still yield all four users, which shows that the changed header
    // did not get in the way of the data.
    QCOMPARE(users->rows.size(), 4);
}

void tst_AccessFile::refusesWhatIsNoRegularFileAtOnce_data()
{
    QTest::addColumn<QString>("kind"); // where the file is, and what the refusal calls it
    QTest::addColumn<QString>("says");
    // "pipe" and "folder" are keywords for which the test makes the object itself; "/dev/null" is
    // already the path to use.
    QTest::newRow("named pipe") << "pipe"
                                << "命名管道";
    QTest::newRow("device") << "/dev/null"
                            << "设备";
    QTest::newRow("folder") << "folder"
                            << "文件夹";
}

void tst_AccessFile::refusesWhatIsNoRegularFileAtOnce()
{
    QFETCH(QString, kind);
    QFETCH(QString, says);
    TestWorld world;
    QString path = kind;
    // Stays null for the other kinds, which is why the last check tests the pointer first. It
    // lives to the end of the test, so the pipe is there for both attempts to look at it.
    std::unique_ptr<NamedPipe> pipe;
    if (kind == QStringLiteral("pipe")) {
        pipe = std::make_unique<NamedPipe>(world.path(QStringLiteral("Data.mdb")));
        QVERIFY(pipe->made());
        path = pipe->path();
    } else if (kind == QStringLiteral("folder")) {
        path = world.path(QStringLiteral("Data.mdb"));
        QVERIFY(QDir().mkpath(path));
    }
    // The signature check and the constructor each get the path, as either could open it by
    // itself.
    QVERIFY(!AccessFile::HasJetSignature(path));
    AccessFile file(path);
    QVERIFY(!file.isOpen());
    QVERIFY(!file.isLocked());
    QVERIFY2(file.error().contains(says), qPrintable(file.error()));
    // Opening a named pipe for reading normally blocks until someone writes to it, so the refusal
    // has to come from looking at the kind of file, before any open.
    QVERIFY2(!pipe || !pipe->fired(), "a named pipe was opened and waited on");
}

QTEST_GUILESS_MAIN(tst_AccessFile)
#include "tst_accessfile.moc"
