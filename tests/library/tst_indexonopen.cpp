// A library opened without the program's indexes (only the basic columns, or an older layout)
// gets the index of the import's duplicate test at once, and the rest when its super
// administrator says 是 to the offer; a stop leaves nothing half-made, on either engine, and
// find and browse give the same items before and after.

#include "app/IndexOnOpen.h"
#include "library/ImportFile.h"
#include "library/LibraryQueries.h"
#include "storage/ContentTable.h"
#include "storage/DatabaseConnection.h"
#include "storage/FolderLists.h"
#include "storage/LibraryContext.h"
#include "storage/LibraryIndexes.h"
#include "storage/Schema.h"
#include "storage/SearchIndex.h"
#include "storage/SharedState.h"
#include "support/SyntheticLibrary.h"
#include "support/TestWorld.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

namespace {

const QString kOffer = QStringLiteral("现在为积件库建立索引?");

bool onServer()
{
    return CurrentDb().dialect().engine() == SqlDialect::PostgreSQL;
}

QStringList rowsOf(const ItemQuery& q)
{
    QStringList out;
    CurrentDb().ReadRows(q.sql, q.params,
                         [&out](const QSqlQuery& row) { out << row.value(0).toString(); });
    return out;
}

QStringList column(const QString& sql)
{
    QStringList out;
    QSqlQuery q(CurrentDb().conn());
    if (q.exec(sql)) {
        while (q.next()) {
            out << q.value(0).toString();
        }
    }
    return out;
}

// What find and browse give: a short and a longer term, and the folders of a kind and a title;
// and every row of the items' table.
QList<QStringList> whatTheUserSees()
{
    return {rowsOf(FindQuery(CurrentDb(), QStringLiteral("文件名"),
                             SyntheticLibrary::rareShortTerm(), QStringLiteral("全部"))),
            rowsOf(FindQuery(CurrentDb(), QStringLiteral("文件名"), QStringLiteral("lens"),
                             QStringLiteral("全部"))),
            rowsOf(FolderListQuery(CurrentDb(), {3, {}})),
            rowsOf(FolderListQuery(CurrentDb(), {0, QStringLiteral("光学知识")})),
            column(QStringLiteral("SELECT SaveFileName || '|' || FileName || '|' || "
                                  "coalesce(FolderName, '') FROM tblAttachment ORDER BY 1"))};
}

// The library's tables, indexes and triggers, a half-built index marked as such.
QStringList schemaObjects()
{
    if (onServer()) {
        return column(QStringLiteral(
            "SELECT c.relkind::text || ' ' || c.relname::text || CASE WHEN NOT i.indisvalid "
            "THEN ' invalid' ELSE '' END FROM pg_class c LEFT JOIN pg_index i ON "
            "i.indexrelid = c.oid WHERE c.relnamespace = to_regnamespace(current_schema()) "
            "AND c.relkind IN ('r', 'i') UNION ALL SELECT 't ' || tgname::text FROM "
            "pg_trigger WHERE NOT tgisinternal UNION ALL SELECT 'f ' || proname::text FROM "
            "pg_proc WHERE pronamespace = to_regnamespace(current_schema()) ORDER BY 1"));
    }
    return column(QStringLiteral("SELECT type || ' ' || name FROM sqlite_master ORDER BY 1"));
}

bool hasIndex(const QString& name)
{
    return SearchIndex::indexExists(CurrentDb(), name);
}

// As a library from an earlier version or another tool: the basic columns and nothing else,
// or the indexes of an older layout.
void leaveOnlyTheBasicColumns(bool olderLayout)
{
    DatabaseConnection& db = CurrentDb();
    QString error;
    QVERIFY(SearchIndex::drop(db.conn(), db.dialect()));
    QVERIFY(FolderLists::drop(db.conn(), db.dialect()));
    for (const QString& name : Schema::indexNames()) {
        if (!olderLayout || name == QStringLiteral("tblAttachment_userlist")) {
            QVERIFY(db.Execute(QStringLiteral("DROP INDEX IF EXISTS ") + name));
        }
    }
    if (olderLayout) {
        QVERIFY(db.Execute(QStringLiteral("CREATE INDEX tblAttachment_userorder ON tblAttachment "
                                          "(CurrentUser, %1)")
                               .arg(db.dialect().quote(QStringLiteral("Date")))));
    }
    // Nor the table of the items' texts.
    QVERIFY(db.Execute(QStringLiteral("DROP TABLE ") + db.dialect().quote(ContentTable::table())));
    if (db.dialect().engine() == SqlDialect::SQLite) {
        QVERIFY(db.Execute(QStringLiteral("DROP TABLE tblContent_grams")));
    }
    QVERIFY(!LibraryIndexes::isPresent(db));
    QVERIFY(!ContentTable::tableExists(db.conn(), db.dialect()));
}

LibraryContext libraryOf(int level)
{
    LibraryContext library = CurrentLibrary();
    library.userLevel = QString::number(level);
    return library;
}

// Whether every index the program makes is there, whole, and no older form of one.
bool everyIndexPresent()
{
    for (const QString& name : Schema::indexNames()) {
        if (!hasIndex(name)) {
            return false;
        }
    }
    for (const QString& name : Schema::earlierIndexNames()) {
        if (hasIndex(name)) {
            return false;
        }
    }
    return LibraryIndexes::isPresent(CurrentDb());
}

// Imports a file twice: true when the import's duplicate test found the first at the second.
bool duplicateFound(TestWorld& world)
{
    const QString file = world.writeFile(QStringLiteral("src/重复.txt"), "x");
    bool asked = false;
    const DuplicateResolver skip = [&asked](const DuplicateQuestion&) {
        asked = true;
        return DuplicateAnswer{};
    };
    ImportFileEx(CurrentLibrary(), file, Schema::KindText, QStringLiteral("导入文本"), skip);
    asked = false;
    const ImportOutcome out =
        ImportFileEx(CurrentLibrary(), file, Schema::KindText, QStringLiteral("导入文本"), skip);
    return asked && out.result == ImportOutcome::Declined;
}

} // namespace

class tst_IndexOnOpen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void offer_data();
    void offer();
    void stopHalfWayLeavesNothingHalfMade();
    void halfBuiltIndexOfAKilledBuildIsRebuilt();
};

void tst_IndexOnOpen::offer_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("olderLayout");
    QTest::addColumn<int>("answer"); // 0: no question
    QTest::addColumn<bool>("built");
    QTest::addColumn<QString>("note"); // a part of what the status bar says after the opening
    QTest::newRow("super administrator, 是")
        << 1 << false << int(Msg::Yes) << true << QStringLiteral("索引已建好");
    QTest::newRow("super administrator, older layout, 是")
        << 1 << true << int(Msg::Yes) << true << QStringLiteral("索引已建好");
    QTest::newRow("super administrator, 否: asked again next time")
        << 1 << false << int(Msg::No) << false << QStringLiteral("下次打开积件库时会再次询问");
    QTest::newRow("teacher: no box, the status bar says why it is slow")
        << 2 << false << 0 << false << QStringLiteral("直到超级管理员打开积件库");
}

void tst_IndexOnOpen::offer()
{
    QFETCH(int, level);
    QFETCH(bool, olderLayout);
    QFETCH(int, answer);
    QFETCH(bool, built);
    QFETCH(QString, note);
    TestWorld world;
    world.makeLibrary();
    Shared().CurrentUserName = QStringLiteral("admin");
    QString error;
    QVERIFY2(SyntheticLibrary::fill(CurrentDb(), 2000, error), qPrintable(error));
    leaveOnlyTheBasicColumns(olderLayout);
    QVERIFY(duplicateFound(world));
    const QList<QStringList> before = whatTheUserSees();
    QVERIFY(!before.at(2).isEmpty());

    for (int open = 0; open < 2; ++open) {
        world.dialogs.shown.clear();
        if (answer != 0 && !(built && open > 0)) {
            world.dialogs.answer(answer);
        }
        const QString said = UpkeepIndexesOnOpen(libraryOf(level));
        // Asked each time until built; never again after; never a teacher.
        const QStringList expected =
            answer != 0 && !(built && open > 0) ? QStringList{kOffer} : QStringList{};
        QStringList asked;
        for (const FakeDialogs::Shown& box : world.dialogs.shown) {
            QCOMPARE(box.buttons, int(Msg::YesNo + Msg::Question));
            asked << box.prompt.section(u'\n', -1);
        }
        QCOMPARE(asked, expected);
        QCOMPARE(everyIndexPresent(), built);
        QVERIFY2(open > 0 || said.contains(note), qPrintable(said));
        QVERIFY2(!said.contains(QStringLiteral("kelvastra-db")), qPrintable(said));
    }
    // The duplicate test's index and the table of the texts come at once and without a word,
    // whoever opens the library.
    QVERIFY(hasIndex(Schema::indexNames().first()));
    QVERIFY(ContentTable::isPresent(CurrentDb().conn(), CurrentDb().dialect()));
    QCOMPARE(world.dialogs.waits.filter(QStringLiteral("索引")), QStringList());
    QCOMPARE(world.dialogs.progresses.size(), built ? 1 : 0);
    QCOMPARE(whatTheUserSees(), before);
    QVERIFY(duplicateFound(world));
    QCOMPARE(world.dialogs.unexpected, 0);
}

void tst_IndexOnOpen::stopHalfWayLeavesNothingHalfMade()
{
    TestWorld world;
    world.makeLibrary();
    Shared().CurrentUserName = QStringLiteral("admin");
    QString error;
    // Large enough that the build is still under way when the stop comes.
    QVERIFY2(SyntheticLibrary::fill(CurrentDb(), 20000, error), qPrintable(error));
    leaveOnlyTheBasicColumns(false);
    const QList<QStringList> before = whatTheUserSees();

    // Half way: in the file-name index, the longest part.
    world.dialogs.answer(Msg::No);
    UpkeepIndexesOnOpen(libraryOf(1));
    const QStringList objects = schemaObjects();
    world.dialogs.answer(Msg::Yes);
    world.dialogs.stopProgressAt(50);
    UpkeepIndexesOnOpen(libraryOf(1));
    QVERIFY2(world.dialogs.last().prompt.startsWith(QStringLiteral("已停止建立索引")),
             qPrintable(world.dialogs.last().prompt));
    const QStringList after = schemaObjects();
    if (onServer()) {
        // Each index built beside the other computers is finished or not there; the file-name
        // index and the folder lists are whole or absent.
        QVERIFY2(after.filter(QStringLiteral(" invalid")).isEmpty(), qPrintable(after.join(u',')));
        QVERIFY(SearchIndex::isPresent(CurrentDb()) || !hasIndex("tblattachment_grams"));
        QVERIFY(FolderLists::isPresent(CurrentDb()) ||
                after.filter(QStringLiteral("folders")).isEmpty());
        QVERIFY(!LibraryIndexes::isPresent(CurrentDb()));
    } else {
        // One transaction: as it was.
        QCOMPARE(after, objects);
    }
    QCOMPARE(whatTheUserSees(), before);

    // The next 是 finishes it.
    world.dialogs.answer(Msg::Yes);
    UpkeepIndexesOnOpen(libraryOf(1));
    QVERIFY(everyIndexPresent());
    QCOMPARE(whatTheUserSees(), before);
    QCOMPARE(world.dialogs.unexpected, 0);
}

void tst_IndexOnOpen::halfBuiltIndexOfAKilledBuildIsRebuilt()
{
    TestWorld world;
    world.makeLibrary();
    if (!onServer()) {
        QSKIP("SQLite builds in one transaction: a killed build leaves a journal, not an index");
    }
    QString error;
    QVERIFY2(SyntheticLibrary::fill(CurrentDb(), 500, error), qPrintable(error));
    leaveOnlyTheBasicColumns(false);
    // What a killed CREATE INDEX CONCURRENTLY leaves: an invalid index under the index's name.
    QSqlQuery q(CurrentDb().conn());
    QVERIFY(!q.exec(QStringLiteral(
        "CREATE UNIQUE INDEX CONCURRENTLY tblattachment_grams ON tblattachment (tblfilekind)")));
    QVERIFY2(schemaObjects().contains(QStringLiteral("i tblattachment_grams invalid")),
             qPrintable(schemaObjects().join(u',') + q.lastError().text()));
    world.dialogs.answer(Msg::Yes);
    UpkeepIndexesOnOpen(libraryOf(1));
    QVERIFY(everyIndexPresent());
    QVERIFY(schemaObjects().filter(QStringLiteral(" invalid")).isEmpty());
}

QTEST_GUILESS_MAIN(tst_IndexOnOpen)
#include "tst_indexonopen.moc"
