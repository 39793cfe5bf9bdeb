// The find command served by the file-name index gives exactly the rows of the plain LIKE over
// the whole table, for terms of every length and kind, and stays so as rows are imported,
// overwritten, renamed, deleted or written by other tools.

#include "library/ImportFile.h"
#include "library/LibraryQueries.h"
#include "storage/DatabaseConnection.h"
#include "storage/Schema.h"
#include "storage/SearchIndex.h"
#include "storage/SharedState.h"
#include "support/PlainScan.h"
#include "support/SyntheticLibrary.h"
#include "support/TestWorld.h"
#include "tools/ToolRun.h"

#include <QSqlQuery>
#include <QTest>
#include <memory>

namespace {

// Names that put the edges of letter case and of characters to the test, beside the
// generated ones: letters that only some engines fold, a character outside the basic plane,
// the wildcards themselves, an empty name and none at all.
const char* const kOddNames[] = {
    "QUARK力学.txt",
    "ÄRGER.txt",
    "ärger.txt",
    "ＡＢＣ全角.txt",
    "Σίσυφος.doc",
    "😀表情.png",
    "50%_完成.txt",
    "a_b.txt",
    "",
    "x",
    "力",
    "学力学学.ppt",
};

// The rows of the find command, in its order.
QStringList found(const QString& content, const QString& condition = QStringLiteral("文件名"),
                  const QString& kind = QStringLiteral("全部"))
{
    // CurrentDb() is asked at each call, so the helper searches whichever library is current: the
    // shared one in the first cases, a test's own world in the later ones.
    const ItemQuery q = FindQuery(CurrentDb(), condition, content, kind);
    return PlainScan::savedNames(q.sql, q.params);
}

// The rows of the plain LIKE over the whole table, in the same order.
QStringList scanned(const QString& content, const QString& column = QStringLiteral("FileName"),
                    int kind = 0)
{
    // The dialect words the LIKE for the given column, so both engines go through one reference.
    // Kind 0 stands for no narrowing by kind, as 全部 does in found().
    return PlainScan::items(CurrentDb().dialect().textLike(column), content, kind);
}

// Whether the index narrowed the search for this text.
bool narrowed(const QString& content)
{
    // The values bound for the condition are dropped here. Only whether there is a condition
    // counts: an empty one means the search is left to the scan.
    QVariantList params;
    return !SearchIndex::narrowing(CurrentDb(), content, params).isEmpty();
}

// Writes a row by plain SQL and not through ImportFile, so the index can learn of it only from the
// database itself. A null name becomes SQL NULL, while an empty one stays an empty string. The
// kind is KindText whatever the ending, so the row of 😀表情.png must stay out of a search narrowed
// to images.
bool insertRow(const QString& name, const QString& saved)
{
    // Names are quoted because PostgreSQL folds unquoted ones to lower case and would then not
    // find columns such as FileName.
    const SqlDialect& d = CurrentDb().dialect();
    return CurrentDb().Execute(
        QStringLiteral("INSERT INTO %1 (%2, %3, %4, %5, %6) VALUES (?, ?, ?, ?, ?)")
            .arg(d.quote(Schema::tblAttachment), d.quote(QStringLiteral("FileName")),
                 d.quote(QStringLiteral("SaveFileName")), d.quote(QStringLiteral("FolderName")),
                 d.quote(QStringLiteral("tblFileKind")), d.quote(QStringLiteral("CurrentUser"))),
        {name.isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(name), saved,
         QStringLiteral("/home/王老师/素材"), int(Schema::KindText), QStringLiteral("王老师")});
}

// Returns void because a failing QVERIFY leaves by a plain return. That ends this helper alone,
// but the failure is still recorded against the test function that called it.
void fillLibrary()
{
    QString error;
    QVERIFY2(SyntheticLibrary::fill(CurrentDb(), 4000, error), qPrintable(error));
    // The saved names run from odd0 to odd11 and tell apart rows whose names differ only in letter
    // case: ÄRGER.txt is odd1, ärger.txt is odd2.
    int n = 0;
    for (const char* name : kOddNames) {
        QVERIFY(insertRow(QString::fromUtf8(name), QStringLiteral("odd%1").arg(n++)));
    }
    // QString() is null, unlike the "" in kOddNames. LIKE on NULL is never true, so this row has
    // to stay out of even the empty search, which does find the empty name.
    QVERIFY(insertRow(QString(), QStringLiteral("no name")));
}

enum class Change
{
    Import,
    Overwrite,
    Rename,
    RenameLetterCaseOnly,
    // Twins are two rows with one file name and different saved names. What the index holds for
    // the name must still serve the row that is left unchanged.
    RenameOneOfTwins,
    Delete,
    DeleteOneOfTwins,
    WrittenByPlainSql,
    OtherColumnChanged,
    Vacuum,
};

} // namespace

// Compares found() with scanned() in two settings. The searches that only read share one large
// library, made once in initTestCase; the tests that write or drop the index each build a world of
// their own, so no change leaks into another case. Qt Test runs the slots in the order declared,
// so the shared library is searched before any other world is made.
class tst_SearchIndex : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void sameRowsAsThePlainLike_data();
    void sameRowsAsThePlainLike();
    void findByUserSameRowsAsThePlainLike_data();
    void findByUserSameRowsAsThePlainLike();
    void keptInStep_data();
    void keptInStep();
    void withoutTheIndexTheScanFindsTheSameRowsUntilReindexBuildsIt();

private:
    // The searches of the first cases only read, so one library serves them all.
    std::unique_ptr<TestWorld> m_world;
};

void tst_SearchIndex::initTestCase()
{
    m_world = std::make_unique<TestWorld>();
    m_world->makeLibrary();
    fillLibrary();
    // Checked ahead of the searches, since rows that expect the index to serve them could not pass
    // without it. When initTestCase fails, Qt Test runs none of the test functions.
    QVERIFY(SearchIndex::isPresent(CurrentDb()));
}

void tst_SearchIndex::cleanupTestCase()
{
    m_world.reset();
}

void tst_SearchIndex::sameRowsAsThePlainLike_data()
{
    QTest::addColumn<QString>("content");
    // On SQLite, 1: the index serves the search, 0: it must not (a term in a good part of
    // the names, or none to look for), -1: either.
    QTest::addColumn<int>("served");
    // 1: some rows, 0: none, -1: as the engine folds letters beyond ASCII.
    QTest::addColumn<int>("someRows");
    QTest::newRow("3+ Chinese characters") << QStringLiteral("力学复") << 1 << 1;
    QTest::newRow("2 Chinese characters") << QStringLiteral("力学") << 1 << 1;
    QTest::newRow("1 Chinese character, also in a common word") << QStringLiteral("力") << -1 << 1;
    QTest::newRow("1 Chinese character, in one name of ten") << QStringLiteral("电") << 0 << 1;
    QTest::newRow("3+ Chinese characters, common") << QStringLiteral("凸透镜") << -1 << 1;
    // In pieces of two characters the term is 学力, 力学 and 学学, each sharing a character with the
    // next. The odd name 学力学学.ppt holds it whole.
    QTest::newRow("long term, grams overlapping") << QStringLiteral("学力学学") << 1 << 1;
    QTest::newRow("3+ ASCII characters, every letter case") << QStringLiteral("qUaRk") << 1 << 1;
    QTest::newRow("2 ASCII characters, upper case") << QStringLiteral("QU") << 1 << 1;
    QTest::newRow("2 ASCII characters, common") << QStringLiteral("LE") << -1 << 1;
    QTest::newRow("1 ASCII character, upper case") << QStringLiteral("Q") << 1 << 1;
    // Only R, G, E and R differ in case from ärger.txt, so folding ASCII is enough to find it on
    // either engine.
    QTest::newRow("letters beyond ASCII, the same") << QStringLiteral("äRGER") << 1 << 1;
    // ÄRGER.txt matches letter for letter; whether ärger.txt comes too depends on the engine
    // folding Ä. The index must not drop a row that the LIKE would give.
    QTest::newRow("letters beyond ASCII, other case") << QStringLiteral("ÄRGER.") << 1 << -1;
    QTest::newRow("full-width letters") << QStringLiteral("ａｂｃ") << 1 << -1;
    // Σίσυφος.doc ends its word in ς, but Σ lowered on its own gives σ. Even an engine that folds
    // Greek may therefore find nothing, so the number of rows is left open.
    QTest::newRow("Greek") << QStringLiteral("ΣΊΣΥΦΟΣ") << 1 << -1;
    // One character, but two UTF-16 units in a QString. Counting units would take it for a term of
    // two characters.
    QTest::newRow("outside the basic plane") << QStringLiteral("😀") << 1 << 1;
    QTest::newRow("typed %: both parts") << QStringLiteral("透镜%.PNG") << -1 << 1;
    // A typed % stays a wildcard, so the literal parts are QUARK and txt. The first is rare enough
    // to narrow by, however common the second is.
    QTest::newRow("typed %: a rare part") << QStringLiteral("QUARK%txt") << 1 << 1;
    QTest::newRow("typed _: one character between") << QStringLiteral("a_b") << -1 << 1;
    // The _ stands for exactly one character, so 力学复 matches. The term must not be looked up as if
    // 力 and 复 stood side by side.
    QTest::newRow("typed _ in a rare term") << QStringLiteral("力_复") << 1 << 1;
    // The literal part is ns, but a name matches only with at least one more character on each
    // side of it.
    QTest::newRow("typed _ at the ends") << QStringLiteral("_ns_") << -1 << 1;
    // Both signs act as wildcards and still match the name that holds them: in 50%_完成.txt the %
    // takes the %, the _ takes the _, and 完 follows.
    QTest::newRow("typed % and _ in a name") << QStringLiteral("50%_完") << -1 << 1;
    QTest::newRow("a name holding %") << QStringLiteral("100%完成") << -1 << 1;
    QTest::newRow("mixed Chinese and ASCII") << QStringLiteral("镜成像1") << -1 << 1;
    QTest::newRow("matches nothing, rare grams") << QStringLiteral("不存在的词") << 1 << 0;
    // The pieces are common but the threefold repeat is in no name. Having all the pieces is not
    // enough for a match, so the LIKE must still decide on the rows that the index lets through.
    QTest::newRow("matches nothing, common grams")
        << QStringLiteral("电路图电路图电路图") << 1 << 0;
    QTest::newRow("in every name") << QStringLiteral(".") << 0 << 1;
    QTest::newRow("empty: all rows with a name") << QString() << 0 << 1;
    // No literal part is left to look up, yet this differs from the empty search: the _ asks for
    // one character, which leaves out the row with the empty name.
    QTest::newRow("only wildcards") << QStringLiteral("%_%") << 0 << 1;
    QTest::newRow("a blank") << QStringLiteral(" ") << -1 << 1;
}

void tst_SearchIndex::sameRowsAsThePlainLike()
{
    QFETCH(QString, content);
    QFETCH(int, served);
    QFETCH(int, someRows);
    const QStringList expected = scanned(content);
    QCOMPARE(found(content), expected);
    // Two empty lists are equal as well, so this makes sure that a case meant to find rows did
    // find some, and that one meant to find none did not.
    if (someRows >= 0) {
        QCOMPARE(!expected.isEmpty(), someRows == 1);
    }
    if (CurrentDb().dialect().engine() == SqlDialect::PostgreSQL) {
        // The server's planner decides for itself between the index and a scan.
        QCOMPARE(narrowed(content), !SearchIndex::literalParts(content).isEmpty());
    } else if (served >= 0) {
        QCOMPARE(narrowed(content), served == 1);
    }
    // Narrowed by a kind as well.
    QCOMPARE(found(content, QStringLiteral("文件名"), Schema::kindText(Schema::KindImage)),
             scanned(content, QStringLiteral("FileName"), Schema::KindImage));
}

// These go by the CurrentUser column. In teacher_7 the _ takes any one character, so teacher07
// matches and so would teacher17. The rows of insertRow belong to 王老师, which 老师1 must not find.
void tst_SearchIndex::findByUserSameRowsAsThePlainLike_data()
{
    QTest::addColumn<QString>("content");
    QTest::newRow("whole ASCII name, other letter case") << QStringLiteral("TEACHER07");
    QTest::newRow("part of Chinese names") << QStringLiteral("老师1");
    QTest::newRow("typed _") << QStringLiteral("teacher_7");
    QTest::newRow("no such user") << QStringLiteral("nobody");
    QTest::newRow("every user") << QString();
}

void tst_SearchIndex::findByUserSameRowsAsThePlainLike()
{
    QFETCH(QString, content);
    QCOMPARE(found(content, QStringLiteral("用户名")),
             scanned(content, QStringLiteral("CurrentUser")));
}

void tst_SearchIndex::keptInStep_data()
{
    QTest::addColumn<Change>("change");
    QTest::newRow("import") << Change::Import;
    QTest::newRow("overwrite") << Change::Overwrite;
    QTest::newRow("rename") << Change::Rename;
    QTest::newRow("rename changing only letter case") << Change::RenameLetterCaseOnly;
    QTest::newRow("rename one of two rows of a name") << Change::RenameOneOfTwins;
    QTest::newRow("delete") << Change::Delete;
    QTest::newRow("delete one of two rows of a name") << Change::DeleteOneOfTwins;
    QTest::newRow("row written by plain SQL") << Change::WrittenByPlainSql;
    QTest::newRow("another column changed") << Change::OtherColumnChanged;
    QTest::newRow("rows renumbered by a vacuum") << Change::Vacuum;
}

// Each data row gets a fresh library with two rows named 弹簧Spring.txt, one from ImportFile and
// one, saved as twin, from plain SQL. One change is made, then six terms are searched, for the old
// name and for the new one, so that both a stale entry and a lacking one would show against the
// scan.
void tst_SearchIndex::keptInStep()
{
    QFETCH(Change, change);
    TestWorld world;
    world.makeLibrary();
    Shared().CurrentUserName = QStringLiteral("王老师");
    QString error;
    QVERIFY2(SyntheticLibrary::fill(CurrentDb(), 300, error), qPrintable(error));
    const SqlDialect& d = CurrentDb().dialect();
    const QString table = d.quote(Schema::tblAttachment);
    const QString fileName = d.quote(QStringLiteral("FileName"));
    const QString saved = d.quote(QStringLiteral("SaveFileName"));
    const QString source = world.writeFile(QStringLiteral("src/弹簧Spring.txt"), "one");
    QVERIFY(ImportFile(source, Schema::KindText, QStringLiteral("导入文本")));
    QVERIFY(insertRow(QStringLiteral("弹簧Spring.txt"), QStringLiteral("twin")));

    switch (change) {
    case Change::Import:
        QVERIFY(ImportFile(world.writeFile(QStringLiteral("src/滑轮Pulley.txt"), "x"),
                           Schema::KindText, QStringLiteral("导入文本")));
        break;
    // The same path is imported again with new content. The name is already in the library, so the
    // callback answers the question about the duplicate with Overwrite, and the import must end as
    // Recorded.
    case Change::Overwrite: {
        world.writeFile(QStringLiteral("src/弹簧Spring.txt"), "two");
        const ImportOutcome outcome =
            ImportFileEx(CurrentLibrary(), source, Schema::KindText, QStringLiteral("导入文本"),
                         [](const DuplicateQuestion&) {
                             return DuplicateAnswer{DuplicateAnswer::Overwrite, {}};
                         });
        QCOMPARE(outcome.result, ImportOutcome::Recorded);
        break;
    }
    // The condition is on the file name, so both twins change in one statement. The new name is
    // bound first and the old one second, in the order of the question marks.
    case Change::Rename:
        QVERIFY(CurrentDb().Execute(
            QStringLiteral("UPDATE %1 SET %2 = ? WHERE %2 = ?").arg(table, fileName),
            {QStringLiteral("滑轮Pulley.txt"), QStringLiteral("弹簧Spring.txt")}));
        break;
    // The name becomes 弹簧SPRING.txt, and the terms spring, 簧s and 簧Spr must go on finding it.
    case Change::RenameLetterCaseOnly:
        QVERIFY(CurrentDb().Execute(
            QStringLiteral("UPDATE %1 SET %2 = ? WHERE %2 = ?").arg(table, fileName),
            {QStringLiteral("弹簧SPRING.txt"), QStringLiteral("弹簧Spring.txt")}));
        break;
    // Chosen by saved name, so only the plain SQL row becomes 滑轮Pulley.txt. The imported one keeps
    // its name and must still answer to 弹簧.
    case Change::RenameOneOfTwins:
        QVERIFY(CurrentDb().Execute(
            QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?").arg(table, fileName, saved),
            {QStringLiteral("滑轮Pulley.txt"), QStringLiteral("twin")}));
        break;
    // Takes both twins, so no row of that name is left for the index to point to.
    case Change::Delete:
        QVERIFY(
            CurrentDb().Execute(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(table, fileName),
                                {QStringLiteral("弹簧Spring.txt")}));
        break;
    // Only the row saved as twin goes; a search for 弹簧 must still give the imported one.
    case Change::DeleteOneOfTwins:
        QVERIFY(CurrentDb().Execute(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(table, saved),
                                    {QStringLiteral("twin")}));
        break;
    // Gives just the file name and the saved name, leaving the other columns to their defaults.
    case Change::WrittenByPlainSql:
        // As another tool would: its own connection, its own statement.
        QVERIFY(CurrentDb().Execute(
            QStringLiteral("INSERT INTO %1 (%2, %3) VALUES ('滑轮Pulley.txt', 'by hand')")
                .arg(table, fileName, saved)));
        break;
    // The folder changes on both twins while the name stays, so the searches must give the same
    // rows as before.
    case Change::OtherColumnChanged:
        QVERIFY(
            CurrentDb().Execute(QStringLiteral("UPDATE %1 SET %2 = 'moved' WHERE %3 = ?")
                                    .arg(table, d.quote(QStringLiteral("FolderName")), fileName),
                                {QStringLiteral("弹簧Spring.txt")}));
        break;
    case Change::Vacuum:
        // Gaps before the rows searched for, which a vacuum closes by renumbering.
        QVERIFY(CurrentDb().Execute(QStringLiteral("DELETE FROM %1 WHERE %2 = ?")
                                        .arg(table, d.quote(QStringLiteral("tblFileKind"))),
                                    {int(Schema::KindImage)}));
        // A plain VACUUM on PostgreSQL leaves the rows where they are; FULL rewrites the table, as
        // VACUUM does on SQLite. Neither engine allows it inside a transaction.
        QVERIFY(CurrentDb().Execute(d.engine() == SqlDialect::PostgreSQL
                                        ? QStringLiteral("VACUUM FULL")
                                        : QStringLiteral("VACUUM")));
        break;
    }
    QVERIFY(SearchIndex::isPresent(CurrentDb()));
    for (const QString& term :
         {QStringLiteral("弹簧"), QStringLiteral("spring"), QStringLiteral("滑轮"),
          QStringLiteral("pulley"), QStringLiteral("簧s"), QStringLiteral("簧Spr")}) {
        // Asked also for terms that no longer match, such as 弹簧 after the delete. Otherwise a
        // search that fell back to the scan would pass the comparison without testing the index.
        QVERIFY2(narrowed(term), qPrintable(term));
        QCOMPARE(found(term), scanned(term));
    }
}

void tst_SearchIndex::withoutTheIndexTheScanFindsTheSameRowsUntilReindexBuildsIt()
{
    TestWorld world;
    const QString library = world.makeLibrary();
    // The index takes another form on each engine: a database index on PostgreSQL, triggers on
    // SQLite. Dropping the insert trigger alone must make isPresent() say no.
    const bool server = CurrentDb().dialect().engine() == SqlDialect::PostgreSQL;
    // As a library made before the index existed: none of it, and rows written meanwhile.
    QVERIFY(CurrentDb().Execute(server
                                    ? QStringLiteral("DROP INDEX tblattachment_grams")
                                    : QStringLiteral("DROP TRIGGER tblAttachment_search_insert")));
    QString error;
    // Filled after the drop, so that these rows are written with nothing to carry them into the
    // index.
    QVERIFY2(SyntheticLibrary::fill(CurrentDb(), 2000, error), qPrintable(error));
    QVERIFY(insertRow(QStringLiteral("弹簧Spring.txt"), QStringLiteral("one")));
    // Serves two of the terms: in 轮_Pul the wildcard takes the underscore of the name, and y.d
    // spans the end of Pulley and the start of the ending.
    QVERIFY(insertRow(QStringLiteral("滑轮_Pulley.doc"), QStringLiteral("two")));
    QVERIFY(!SearchIndex::isPresent(CurrentDb()));
    const QStringList terms = {QStringLiteral("力学"), QStringLiteral("SPRING"),
                               QStringLiteral("轮_Pul"), QStringLiteral("y.d")};
    // Keeps the answers of the scan, in the order of terms, to hold the index to them once it is
    // built.
    QList<QStringList> before;
    for (const QString& term : terms) {
        QVERIFY(!narrowed(term));
        before << found(term);
        QCOMPARE(before.last(), scanned(term));
        QVERIFY(!before.last().isEmpty());
    }

    const ToolRun reindexed = RunTool({QStringLiteral("reindex"), library});
    QVERIFY2(reindexed.exitCode == 0, qPrintable(reindexed.out + reindexed.err));
    QVERIFY2(reindexed.out.contains(QStringLiteral("文件名索引和文件夹列表:100%")),
             qPrintable(reindexed.out));

    // Asked on the connection that was open all along, which must see what the tool built without
    // the library being opened again.
    QVERIFY(SearchIndex::isPresent(CurrentDb()));
    for (int i = 0; i < terms.size(); ++i) {
        QVERIFY2(narrowed(terms.at(i)), qPrintable(terms.at(i)));
        QCOMPARE(found(terms.at(i)), before.at(i));
    }
    // And kept in step from then on.
    QVERIFY(insertRow(QStringLiteral("力学新题.txt"), QStringLiteral("after")));
    QCOMPARE(found(QStringLiteral("力学")), scanned(QStringLiteral("力学")));
    // before.first() belongs to 力学, the first term. One row more shows that the new name was
    // really found, and not missed by the index and the scan alike.
    QCOMPARE(found(QStringLiteral("力学")).size(), before.first().size() + 1);
}

// Runs with a QCoreApplication, so no display is needed. The moc file is included below because
// the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_SearchIndex)
#include "tst_searchindex.moc"
