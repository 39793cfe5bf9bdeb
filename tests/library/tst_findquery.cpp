/*
 * Imports ten small files into a fresh library, each under its own user name and title, then
 * checks which of them a search returns. Each data row gives the arguments for FindQuery and the
 * file names expected back, written as positions in kItems. The resulting SQL is run against the
 * current database, and the names are compared in order. All rows share the one library built at
 * the start, so a change to kItems can alter many expectations at once.
 */
#include "library/ImportFile.h"
#include "library/LibraryQueries.h"
#include "storage/DatabaseConnection.h"
#include "storage/Schema.h"
#include "storage/SharedState.h"
#include "support/TestWorld.h"

#include <QTest>
#include <memory>

namespace {

// One file to import. Position matters: names() refers to entries by index, so inserting one in
// the middle shifts every later number in the data rows.
struct Item
{
    const char* name;
    int kind;
    const char* user;
    // The two entries titled 习题, 5 and 7, are the ones the exercisesOnly rows expect.
    const char* title;
};

// Names with wildcards and quotation marks, several users and kinds, two exercises.
const Item kItems[] = {
    {"凸透镜.png", Schema::KindImage, "王老师", "导入图片"},
    {"50%浓度.txt", Schema::KindText, "李老师", "导入文本"},
    {"a_b.txt", Schema::KindText, "王老师", "导入文本"},
    {"axb.txt", Schema::KindText, "李老师", "导入文本"},
    {"他说'好'.doc", Schema::KindOffice, "Admin", "导入Office软件"},
    {"引号\"题\".doc", Schema::KindOffice, "王老师", "习题"},
    {"OHM.txt", Schema::KindFolder, "Admin", "导入文件夹"},
    {"光学习题1.txt", Schema::KindText, "李老师", "习题"},
    {"王老师的教案.txt", Schema::KindText, "李老师", "导入文本"},
    {"声音.mp3", Schema::KindSound, "王老师", "导入音频文件"},
};

// Keeps the order of the indexes given and does not check their range. For example, {4, 5} gives
// the two .doc names.
QStringList names(std::initializer_list<int> indexes)
{
    QStringList out;
    for (int i : indexes) {
        out << QString::fromUtf8(kItems[i].name);
    }
    return out;
}

} // namespace

class tst_FindQuery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void findsTheExpectedItems_data();
    void findsTheExpectedItems();

private:
    // The searches only read, so one library serves every case.
    std::unique_ptr<TestWorld> m_world;
};

void tst_FindQuery::initTestCase()
{
    m_world = std::make_unique<TestWorld>();
    m_world->makeLibrary();
    // Gives each import its own clock second, 14:07:00 to 14:07:09. Past 59 the QTime would be
    // invalid, so a much longer table needs another scheme.
    int second = 0;
    for (const Item& item : kItems) {
        m_world->platform.clock = QDateTime(QDate(2011, 3, 5), QTime(14, 7, second++));
        // Must be set before the import, since the user searches expect each item under this name.
        Shared().CurrentUserName = QString::fromUtf8(item.user);
        const QString path =
            m_world->writeFile(QStringLiteral("source/") + QString::fromUtf8(item.name), "x");
        QVERIFY2(ImportFile(path, item.kind, QString::fromUtf8(item.title)), item.name);
    }
    QCOMPARE(m_world->dialogs.shown.size(), 0);
}

void tst_FindQuery::cleanupTestCase()
{
    m_world.reset();
}

void tst_FindQuery::findsTheExpectedItems_data()
{
    QTest::addColumn<QString>("condition");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("exercisesOnly");
    QTest::addColumn<QStringList>("expected"); // in import order

    const QString byName = QStringLiteral("文件名");
    const QString byUser = QStringLiteral("用户名");
    const QString all = QStringLiteral("全部");

    // clang-format off
    QTest::newRow("empty text lists everything")   << byName << "" << all << false << names({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    QTest::newRow("empty text of one kind")        << byName << "" << "文本" << false << names({1, 2, 3, 7, 8});
    QTest::newRow("kind folder")                   << byName << "" << "文件夹" << false << names({6});
    // Empty because no item has this kind. An unrecognised kind would list everything, as in the
    // "unknown kind" row.
    QTest::newRow("kind with a comma")             << byName << "" << "动画,视频" << false << QStringList();
    QTest::newRow("kind and text together")        << byName << "doc" << "Office软件" << false << names({4, 5});
    // Item 8 has 王 in its file name but was imported by 李老师, so it is absent here and the only hit
    // in the next row.
    QTest::newRow("user search ignores the kind")  << byUser << "王" << "图片" << false << names({0, 2, 5, 9});
    QTest::newRow("same text by file name")        << byName << "王" << all << false << names({8});
    QTest::newRow("user search with empty text")   << byUser << "" << "音频" << false << names({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    // The trailing space stops the condition from matching 用户名, so file names are searched.
    QTest::newRow("other condition: file names")   << "用户名 " << "王" << all << false << names({8});
    QTest::newRow("empty condition: file names")   << "" << "王" << "文本" << false << names({8});
    QTest::newRow("unknown kind: all kinds")       << byName << "txt" << "文本文件" << false << names({1, 2, 3, 6, 7, 8});
    QTest::newRow("kind text compared exactly")    << byName << "" << "office软件" << false << names({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    QTest::newRow("percent is a wildcard")         << byName << "a%b" << all << false << names({2, 3});
    // The underscore stands for any one character, so a_b finds axb.txt as well as a_b.txt.
    QTest::newRow("underscore is a wildcard")      << byName << "a_b" << all << false << names({2, 3});
    QTest::newRow("percent in a name")             << byName << "0%浓" << all << false << names({1});
    QTest::newRow("single quotation mark")         << byName << "'" << all << false << names({4});
    QTest::newRow("double quotation mark")         << byName << "\"" << all << false << names({5});
    QTest::newRow("quotation mark by user")        << byUser << "'" << all << false << QStringList();
    QTest::newRow("file name case ignored")        << byName << "ohm" << all << false << names({6});
    QTest::newRow("user name case ignored")        << byUser << "ADMIN" << all << false << names({4, 6});
    QTest::newRow("no hits")                       << byName << "不存在" << all << false << QStringList();
    QTest::newRow("exercises by file name")        << byName << "" << all << true << names({5, 7});
    QTest::newRow("exercises of one kind")         << byName << "" << "文本" << true << names({7});
    // 李老师 imported 1, 3, 7 and 8. Only 7 is an exercise, and the image kind is ignored.
    QTest::newRow("exercises by user")             << byUser << "李" << "图片" << true << names({7});
    // clang-format on
}

void tst_FindQuery::findsTheExpectedItems()
{
    QFETCH(QString, condition);
    QFETCH(QString, content);
    QFETCH(QString, kind);
    QFETCH(bool, exercisesOnly);
    QFETCH(QStringList, expected);

    const ItemQuery q = FindQuery(CurrentDb(), condition, content, kind, exercisesOnly);
    Recordset rs = CurrentDb().OpenRecordset(q.sql, q.params);
    // Checked before reading, so that a query that failed to open is not taken for the empty
    // result some rows expect.
    QCOMPARE(rs.State(), int(adStateOpen));
    QStringList found;
    for (; !rs.Eof(); rs.MoveNext()) {
        found << rs.Fields(QStringLiteral("FileName")).toString();
    }
    QCOMPARE(found, expected);
    // Nothing here empties this list between rows, so one unexpected dialog also fails the rows
    // after it.
    QCOMPARE(m_world->dialogs.shown.size(), 0);
}

QTEST_GUILESS_MAIN(tst_FindQuery)
#include "tst_findquery.moc"
