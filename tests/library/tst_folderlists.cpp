// Browse's folder list read from the folder lists gives exactly the folders that the items
// themselves give, and the lists stay so as items are imported, overwritten, moved, changed,
// deleted or written by other tools, and as two computers write at once.

#include "library/ImportFile.h"
#include "library/LibraryQueries.h"
#include "storage/DatabaseConnection.h"
#include "storage/FolderLists.h"
#include "storage/Schema.h"
#include "storage/SharedState.h"
#include "support/SyntheticLibrary.h"
#include "support/TestWorld.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>
#include <thread>

namespace {

// Every choice a browse window can make, and two spellings of one title.
QList<BrowseChoice> choices()
{
    QList<BrowseChoice> out;
    // Counts through the kinds, so it rests on their values running without a gap from KindFolder
    // to KindOffice.
    for (int kind = Schema::KindFolder; kind <= Schema::KindOffice; ++kind) {
        out.push_back({kind, {}});
    }
    // A choice is made either by kind, with an empty title, or by title, with kind 0.
    for (const QString& title : Schema::itemTitles()) {
        out.push_back({0, title});
    }
    // A third spelling beside the "Lab" and "lab" that addOddRows() writes.
    out.push_back({0, QStringLiteral("LAB")});
    return out;
}

// Each choice's folders as browse lists them, one line per choice.
QStringList listed()
{
    QStringList out;
    for (const BrowseChoice& choice : choices()) {
        QStringList folders;
        // The query is made anew on each call, because compareWithTheItems() calls this once with
        // the lists in place and once after dropping them.
        const ItemQuery q = FolderListQuery(CurrentDb(), choice);
        CurrentDb().ReadRows(q.sql, q.params, [&folders](const QSqlQuery& row) {
            folders << row.value(0).toString();
        });
        // Title and folders are filled in by one call, so a percent sign with a digit in a title
        // is not taken for a place marker.
        out << QStringLiteral("%1 %2: %3")
                   .arg(choice.kind)
                   .arg(choice.title, folders.join(QStringLiteral(" | ")));
    }
    return out;
}

// The lists' rows: key, folder as written and count.
QStringList rowsOfLists()
{
    const SqlDialect& d = CurrentDb().dialect();
    QStringList out;
    // There are two tables, one keyed by kind and one by title, and their rows follow each other
    // in the result.
    for (bool byKind : {true, false}) {
        const QString column = byKind ? QStringLiteral("tblFileKind") : QStringLiteral("title");
        const QString key = d.quote(column);
        // The fixed order makes two readings comparable line by line. Kinds are sorted as they
        // stand, titles and folders by the dialect's text order.
        CurrentDb().ReadRows(QStringLiteral("SELECT %1, %2, items FROM %3 ORDER BY %4, %5")
                                 .arg(key, d.quote(QStringLiteral("FolderName")),
                                      d.quote(FolderLists::table(byKind)),
                                      byKind ? key : d.textOrder(column),
                                      d.textOrder(QStringLiteral("FolderName"))),
                             {}, [&out](const QSqlQuery& row) {
                                 // The count belongs to the line because listed() shows folder
                                 // names only, and a wrong count would pass unnoticed there.
                                 out << QStringLiteral("%1 | %2 | %3")
                                            .arg(row.value(0).toString(), row.value(1).toString(),
                                                 row.value(2).toString());
                             });
    }
    return out;
}

// What the lists give, beside what the items give without them and what lists built afresh
// from the items hold; nothing is changed.
void compareWithTheItems()
{
    QVERIFY(FolderLists::isPresent(CurrentDb()));
    // Both readings are taken before build() below, while the lists still hold what the writes
    // themselves have made of them.
    const QStringList fromLists = listed();
    const QStringList counts = rowsOfLists();
    QSqlDatabase conn = CurrentDb().conn();
    QString error;
    // Building and dropping happen inside a transaction that is rolled back, so a test can call
    // this several times and carry on with its own lists.
    QVERIFY(conn.transaction());
    const Result<> built = FolderLists::build(conn, CurrentDb().dialect());
    QVERIFY2(built, qPrintable(built.error()));
    const QStringList rebuilt = rowsOfLists();
    // Without the lists, the same choices have to be answered from the items, which gives the
    // result to compare with.
    const Result<> dropped = FolderLists::drop(conn, CurrentDb().dialect());
    QVERIFY2(dropped, qPrintable(dropped.error()));
    QVERIFY(!FolderLists::isPresent(CurrentDb()));
    const QStringList fromItems = listed();
    // The rollback comes before the two comparisons, since a failing QCOMPARE returns at once and
    // would leave the transaction open.
    QVERIFY(conn.rollback());
    QVERIFY(FolderLists::isPresent(CurrentDb()));
    QCOMPARE(fromLists, fromItems);
    // Catches counts that have drifted from the items even while the folder names still agree.
    QCOMPARE(counts, rebuilt);
}

// Writes straight to the table, past ImportFile(). The values are variants so that a caller can
// pass null, or a kind as text. Each row gets a SaveFileName of its own, while the file name is
// the same for all.
bool insertRow(const QVariant& folder, const QVariant& kind, const QVariant& title)
{
    const SqlDialect& d = CurrentDb().dialect();
    return CurrentDb().Execute(
        QStringLiteral("INSERT INTO %1 (%2, %3, %4, %5, %6) VALUES (?, ?, ?, ?, ?)")
            .arg(d.quote(Schema::tblAttachment), d.quote(QStringLiteral("FileName")),
                 d.quote(QStringLiteral("SaveFileName")), d.quote(QStringLiteral("FolderName")),
                 d.quote(QStringLiteral("tblFileKind")), d.quote(QStringLiteral("title"))),
        {QStringLiteral("x.txt"), QUuid::createUuid().toString(), folder, kind, title});
}

// Bound as SQL NULL, unlike the empty string that stands beside it in addOddRows().
const QVariant kNull = QVariant(QMetaType::fromType<QString>());

// Folders at the edges: two spellings of one name, an empty one, none, a blank, and names
// around the first and last of the others, with a title in two spellings.
void addOddRows()
{
    for (const QVariant& folder :
         {QVariant(QStringLiteral("D:/Kurs/ABC")), QVariant(QStringLiteral("d:/kurs/abc")),
          QVariant(QStringLiteral("d:/kurs/abd")), QVariant(QStringLiteral("")), kNull,
          QVariant(QStringLiteral(" ")), QVariant(QStringLiteral("~~~")),
          QVariant(QStringLiteral("/"))}) {
        // All these folders share one kind and one title, so they meet in the same two lists,
        // where spellings and order matter.
        QVERIFY(insertRow(folder, int(Schema::KindImage), QStringLiteral("力学知识")));
    }
    QVERIFY(insertRow(QStringLiteral("/lab/a"), int(Schema::KindText), QStringLiteral("Lab")));
    QVERIFY(insertRow(QStringLiteral("/lab/b"), int(Schema::KindText), QStringLiteral("lab")));
    // A row with neither kind nor title; in SQL, null equals no value that a choice could name.
    QVERIFY(insertRow(QStringLiteral("/lab/c"), kNull, kNull));
}

// Each value is one way of writing to the items. It has one row in the test data and one case in
// the switch, after which lists and items are compared.
enum class Change
{
    Nothing,
    ImportNewFolder,
    ImportIntoAFolder,
    Overwrite,
    MoveToAnotherFolder,
    FolderLetterCaseOnly,
    ChangeKindAndTitle,
    DeleteLastOfAFolder,
    DeleteOneOfAFolder,
    DeleteSpellingOfAFolder,
    WrittenByPlainSql,
    DeleteEverything,
    OtherColumnChanged,
};

} // namespace

class tst_FolderLists : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sameFoldersAsTheItems_data();
    void sameFoldersAsTheItems();
    void aHandMadeTableKeepsItsOwnComparison();
    void twoWritersAtOnceKeepTheCounts();
};

void tst_FolderLists::sameFoldersAsTheItems_data()
{
    QTest::addColumn<Change>("change");
    QTest::newRow("as made") << Change::Nothing;
    QTest::newRow("import into a new folder") << Change::ImportNewFolder;
    QTest::newRow("import into a folder that has items") << Change::ImportIntoAFolder;
    QTest::newRow("overwrite") << Change::Overwrite;
    QTest::newRow("item moved to another folder") << Change::MoveToAnotherFolder;
    QTest::newRow("folder renamed in letter case only") << Change::FolderLetterCaseOnly;
    QTest::newRow("kind and title changed") << Change::ChangeKindAndTitle;
    QTest::newRow("last item of a folder deleted") << Change::DeleteLastOfAFolder;
    QTest::newRow("one of a folder's items deleted") << Change::DeleteOneOfAFolder;
    QTest::newRow("one spelling of a folder deleted") << Change::DeleteSpellingOfAFolder;
    QTest::newRow("row written by plain SQL") << Change::WrittenByPlainSql;
    QTest::newRow("every item deleted") << Change::DeleteEverything;
    QTest::newRow("another column changed") << Change::OtherColumnChanged;
}

void tst_FolderLists::sameFoldersAsTheItems()
{
    QFETCH(Change, change);
    TestWorld world;
    world.makeLibrary();
    Shared().CurrentUserName = QStringLiteral("王老师");
    QString error;
    QVERIFY2(SyntheticLibrary::fill(CurrentDb(), 600, error), qPrintable(error));
    addOddRows();
    // The only item in its folder, so moving or deleting it empties the folder.
    const QString source = world.writeFile(QStringLiteral("src/弹簧/Spring.txt"), "one");
    QVERIFY(ImportFile(source, Schema::KindText, QStringLiteral("力学知识")));

    const SqlDialect& d = CurrentDb().dialect();
    const QString table = d.quote(Schema::tblAttachment);
    const QString folder = d.quote(QStringLiteral("FolderName"));
    const QString kind = d.quote(QStringLiteral("tblFileKind"));
    // The cases below find the imported item by this path, the absolute folder of the source file.
    const QString sourceFolder = QFileInfo(source).absolutePath();
    // Taken after the library is filled and before the change, for the cases that check whether
    // the folders differ.
    const QStringList before = listed();
    switch (change) {
    case Change::Nothing:
        break;
    case Change::ImportNewFolder:
        QVERIFY(ImportFile(world.writeFile(QStringLiteral("src/滑轮/Pulley.txt"), "x"),
                           Schema::KindText, QStringLiteral("导入文本")));
        break;
    case Change::ImportIntoAFolder:
        // The same folder under another kind and title, so it has to appear in two more lists
        // beside those it is already in.
        QVERIFY(ImportFile(world.writeFile(QStringLiteral("src/弹簧/Other.txt"), "x"),
                           Schema::KindImage, QStringLiteral("光学知识")));
        break;
    case Change::Overwrite: {
        // New contents at the same path, so the import meets an item it already has and asks about
        // the duplicate.
        world.writeFile(QStringLiteral("src/弹簧/Spring.txt"), "two");
        const ImportOutcome outcome =
            ImportFileEx(CurrentLibrary(), source, Schema::KindText, QStringLiteral("力学知识"),
                         [](const DuplicateQuestion&) {
                             // Answers the question in code, so no dialog is needed.
                             return DuplicateAnswer{DuplicateAnswer::Overwrite, {}};
                         });
        QCOMPARE(outcome.result, ImportOutcome::Recorded);
        break;
    }
    case Change::MoveToAnotherFolder:
        // The old folder loses its only item and has to leave the lists. /lab/a already has a text
        // item, so by kind its count grows by one, while under the title 力学知识 it is new.
        QVERIFY(CurrentDb().Execute(
            QStringLiteral("UPDATE %1 SET %2 = ? WHERE %2 = ?").arg(table, folder),
            {QStringLiteral("/lab/a"), sourceFolder}));
        break;
    case Change::FolderLetterCaseOnly:
        // Where the comparison ignores letter case, the folder stays the same one and only its
        // written form changes.
        QVERIFY(CurrentDb().Execute(
            QStringLiteral("UPDATE %1 SET %2 = ? WHERE %2 = ?").arg(table, folder),
            {QStringLiteral("D:/KURS/ABD"), QStringLiteral("d:/kurs/abd")}));
        break;
    case Change::ChangeKindAndTitle:
        // One statement changes both keys: the folder leaves the lists for text and 力学知识 and
        // enters those for sound and LAB.
        QVERIFY(CurrentDb().Execute(QStringLiteral("UPDATE %1 SET %2 = ?, %3 = ? WHERE %4 = ?")
                                        .arg(table, kind, d.quote(QStringLiteral("title")), folder),
                                    {int(Schema::KindSound), QStringLiteral("LAB"), sourceFolder}));
        break;
    case Change::DeleteLastOfAFolder:
        QVERIFY(CurrentDb().Execute(
            QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(table, folder), {sourceFolder}));
        // Makes sure that the folder really vanished from what browse shows, so that the
        // comparison below is not one of two unchanged lists.
        QVERIFY(listed() != before);
        break;
    case Change::DeleteOneOfAFolder:
        QVERIFY(CurrentDb().Execute(
            QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(table, folder),
            {QStringLiteral("/home/%1/素材/力学/6").arg(SyntheticLibrary::userName(6))}));
        // Limited to one kind, so items of other kinds in this folder keep it in their own lists.
        QVERIFY(CurrentDb().Execute(
            QStringLiteral("DELETE FROM %1 WHERE %2 = ? AND %3 = ?").arg(table, folder, kind),
            {QStringLiteral("D:/课件/光学/第1单元"), int(Schema::KindImage)}));
        break;
    case Change::DeleteSpellingOfAFolder:
        // exactEquals() tells letter case apart, so D:/Kurs/ABC goes and d:/kurs/abc stays. A
        // plain equals sign could take both.
        QVERIFY(CurrentDb().Execute(QStringLiteral("DELETE FROM %1 WHERE %2")
                                        .arg(table, d.exactEquals(QStringLiteral("FolderName"))),
                                    {QStringLiteral("D:/Kurs/ABC")}));
        break;
    case Change::WrittenByPlainSql:
        // As another tool would write it: values in the statement's text.
        QVERIFY(CurrentDb().Execute(
            QStringLiteral("INSERT INTO %1 (%2, %3, %4) VALUES ('/by/hand', 4, '习题'), "
                           "('/by/hand', 4, '习题'), ('/home/王老师', 2, '导入文本')")
                .arg(table, folder, kind, d.quote(QStringLiteral("title")))));
        break;
    case Change::DeleteEverything:
        QVERIFY(CurrentDb().Execute(QStringLiteral("DELETE FROM ") + table));
        // Compared here as well, because the steps below fill the table again before the
        // comparison at the end.
        compareWithTheItems();
        // A folder whose count falls to zero has to lose its row, not stay with a zero.
        QVERIFY(rowsOfLists().isEmpty());
        QVERIFY(insertRow(QStringLiteral("/again"), 3, QStringLiteral("习题")));
        if (d.engine() == SqlDialect::PostgreSQL) {
            // In PostgreSQL, TRUNCATE does not fire triggers for deleted rows, so emptying the
            // lists after it is a case of its own.
            QVERIFY(CurrentDb().Execute(QStringLiteral("TRUNCATE ") + table));
            QVERIFY(rowsOfLists().isEmpty());
        }
        break;
    case Change::OtherColumnChanged:
        QVERIFY(CurrentDb().Execute(QStringLiteral("UPDATE %1 SET %2 = 'moved.txt' WHERE %3 = ?")
                                        .arg(table, d.quote(QStringLiteral("FileName")), folder),
                                    {sourceFolder}));
        // The file name is no part of the lists, so the folders have to be the same as before.
        QCOMPARE(listed(), before);
        break;
    }
    compareWithTheItems();
}

void tst_FolderLists::aHandMadeTableKeepsItsOwnComparison()
{
    TestWorld world;
    world.makeLibrary();
    const SqlDialect& d = CurrentDb().dialect();
    // Columns without a comparison of their own (the engine's default tells letter case
    // apart) and without declared types, as a hand-made library may have them.
    const QString table = d.quote(Schema::tblAttachment);
    // Takes the place of the table made by makeLibrary(); the lists are built for the new one
    // further down.
    QVERIFY(CurrentDb().Execute(QStringLiteral("DROP TABLE ") + table));
    // PostgreSQL has no columns without a type, so there only the comparison is left out. SQLite
    // accepts bare names.
    QVERIFY(CurrentDb().Execute(
        d.engine() == SqlDialect::PostgreSQL
            ? QStringLiteral("CREATE TABLE %1 (filename text, savefilename text, foldername text, "
                             "tblfilekind integer, title text, currentuser text, \"date\" "
                             "timestamp(0))")
                  .arg(table)
            : QStringLiteral("CREATE TABLE %1 (FileName, SaveFileName, FolderName, tblFileKind, "
                             "title, CurrentUser, \"Date\")")
                  .arg(table)));
    // These rows are there before the lists, so build() has to count what it finds.
    addOddRows();
    // The kind is given as text. An untyped SQLite column keeps it so, and there the text '3' and
    // the number 3 are not equal.
    QVERIFY(insertRow(QStringLiteral("/n"), QStringLiteral("3"), QStringLiteral("习题")));
    QString error;
    const Result<> built = FolderLists::build(CurrentDb().conn(), d);
    QVERIFY2(built, qPrintable(built.error()));
    compareWithTheItems();
    // Another spelling, written once the lists exist, has to be kept apart from the earlier ones
    // by the lists' own upkeep.
    QVERIFY(insertRow(QStringLiteral("d:/KURS/abc"), int(Schema::KindImage), kNull));
    compareWithTheItems();
    QStringList folders;
    const ItemQuery q = FolderListQuery(CurrentDb(), {Schema::KindImage, {}});
    CurrentDb().ReadRows(q.sql, q.params,
                         [&folders](const QSqlQuery& row) { folders << row.value(0).toString(); });
    // This table tells letter case apart, so both spellings are folders in their own right and
    // neither may stand for the other.
    QVERIFY(folders.contains(QStringLiteral("D:/Kurs/ABC")));
    QVERIFY(folders.contains(QStringLiteral("d:/kurs/abc")));
}

void tst_FolderLists::twoWritersAtOnceKeepTheCounts()
{
    TestWorld world;
    world.makeLibrary();
    const SqlDialect& d = CurrentDb().dialect();
    const QString insert =
        QStringLiteral("INSERT INTO %1 (%2, %3, %4) VALUES ('/together', 3, '习题')")
            .arg(d.quote(Schema::tblAttachment), d.quote(QStringLiteral("FolderName")),
                 d.quote(QStringLiteral("tblFileKind")), d.quote(QStringLiteral("title")));
    // The first item of one new folder, by two connections, each in its own transaction: the
    // second waits for the first, and neither count is lost.
    QSqlDatabase first = CurrentDb().conn();
    QVERIFY(first.transaction());
    QSqlQuery q(first);
    // Done before the thread starts, so the first connection already holds its uncommitted row
    // when the second one writes.
    QVERIFY2(q.exec(insert), qPrintable(q.lastError().text()));
    QString otherError;
    // The test macros are not used in the thread; it leaves its error as text, which is read only
    // after join().
    std::thread other([&] {
        const QString name = QStringLiteral("other-writer");
        {
            // A connection may be used only in the thread that made it, so the clone is made here,
            // from the name of the first.
            QSqlDatabase second = QSqlDatabase::cloneDatabase(first.connectionName(), name);
            if (!second.open() || !second.transaction()) {
                otherError = second.lastError().text();
                return;
            }
            QSqlQuery w(second);
            for (int i = 0; i < 2 && otherError.isEmpty(); ++i) {
                if (!w.exec(insert)) {
                    otherError = w.lastError().text();
                }
            }
            if (otherError.isEmpty() && !second.commit()) {
                otherError = second.lastError().text();
            }
            // The query is finished, the connection closed and both objects gone at the end of
            // this block, because removeDatabase() needs a connection that nothing uses any more.
            w.finish();
            second.close();
        }
        QSqlDatabase::removeDatabase(name);
    });
    // The first writer's second item, written while the other may already be waiting for this
    // transaction.
    QVERIFY2(q.exec(insert), qPrintable(q.lastError().text()));
    q.finish();
    // The commit has to come before join(): the other writer waits for this transaction, and
    // joining first would leave each waiting for the other.
    QVERIFY(first.commit());
    other.join();
    QVERIFY2(otherError.isEmpty(), qPrintable(otherError));
    // Two items from each connection make 2 + 2 = 4, once under the kind 3 and once under the
    // title 习题.
    QCOMPARE(rowsOfLists(), QStringList({QStringLiteral("3 | /together | 4"),
                                         QStringLiteral("习题 | /together | 4")}));
    compareWithTheItems();
}

// No widgets are used here, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(tst_FolderLists)
#include "tst_folderlists.moc"
