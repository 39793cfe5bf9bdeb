// A library opened without its file-name index and folder lists gets them as it opens when it
// is small, finding the same items after as before; a larger one is left as it is, and its
// super administrator hears once how to index it.

#include "library/LibraryQueries.h"
#include "storage/DatabaseConnection.h"
#include "storage/FolderLists.h"
#include "storage/IndexOnOpen.h"
#include "storage/LibraryIndexes.h"
#include "storage/SearchIndex.h"
#include "storage/SharedState.h"
#include "support/SyntheticLibrary.h"
#include "support/TestWorld.h"

#include <QSqlQuery>
#include <QTest>

namespace {

QStringList rowsOf(const ItemQuery& q)
{
    QStringList out;
    CurrentDb().ReadRows(q.sql, q.params,
                         [&out](const QSqlQuery& row) { out << row.value(0).toString(); });
    return out;
}

// What find and browse give: a short and a longer term, and the folders of a kind and a title.
QList<QStringList> whatTheUserSees()
{
    return {rowsOf(FindQuery(CurrentDb(), QStringLiteral("文件名"),
                             SyntheticLibrary::rareShortTerm(), QStringLiteral("全部"))),
            rowsOf(FindQuery(CurrentDb(), QStringLiteral("文件名"), QStringLiteral("lens"),
                             QStringLiteral("全部"))),
            rowsOf(FolderListQuery(CurrentDb(), {3, {}})),
            rowsOf(FolderListQuery(CurrentDb(), {0, QStringLiteral("光学知识")}))};
}

} // namespace

class tst_IndexOnOpen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void missingIndexes_data();
    void missingIndexes();
};

void tst_IndexOnOpen::missingIndexes_data()
{
    QTest::addColumn<int>("upToItems");
    QTest::addColumn<bool>("superAdmin");
    QTest::addColumn<bool>("built");
    QTest::addColumn<bool>("told");
    QTest::newRow("small: indexed as it opens, whoever logs in") << 5000 << false << true << false;
    QTest::newRow("large: the super administrator hears once") << 500 << true << false << true;
    QTest::newRow("large: a teacher is not told") << 500 << false << false << false;
}

void tst_IndexOnOpen::missingIndexes()
{
    QFETCH(int, upToItems);
    QFETCH(bool, superAdmin);
    QFETCH(bool, built);
    QFETCH(bool, told);
    TestWorld world;
    world.makeLibrary();
    QString error;
    QVERIFY2(SyntheticLibrary::fill(CurrentDb(), 2000, error), qPrintable(error));
    // As a library from before them.
    QVERIFY(SearchIndex::drop(CurrentDb().conn(), CurrentDb().dialect(), error));
    QVERIFY(FolderLists::drop(CurrentDb().conn(), CurrentDb().dialect(), error));
    QVERIFY(!LibraryIndexes::isPresent(CurrentDb()));
    const QList<QStringList> before = whatTheUserSees();

    for (int open = 0; open < 2; ++open) {
        BuildMissingIndexesOnOpen(superAdmin, upToItems);
        QCOMPARE(LibraryIndexes::isPresent(CurrentDb()), built);
        // (The server connection waits on its own as it opens.)
        QCOMPARE(world.dialogs.waits.filter(QStringLiteral("建立查找和浏览用的索引")).size(),
                 built ? 1 : 0);
        QCOMPARE(world.dialogs.shown.size(), told ? 1 : 0);
    }
    if (told) {
        QVERIFY2(world.dialogs.last().prompt.contains(QStringLiteral("kelvastra-db reindex")),
                 qPrintable(world.dialogs.last().prompt));
    }
    QCOMPARE(whatTheUserSees(), before);
    QVERIFY(!before.at(2).isEmpty());
}

QTEST_GUILESS_MAIN(tst_IndexOnOpen)
#include "tst_indexonopen.moc"
