// The queries of browse, find, the exercise filter and the import's duplicate test are served
// by indexes on both engines, and `kelvastra-db reindex` gives them to a library without them.

#include "library/LibraryQueries.h"
#include "storage/DatabaseConnection.h"
#include "storage/FolderLists.h"
#include "storage/Schema.h"
#include "storage/SearchIndex.h"
#include "storage/SharedState.h"
#include "support/PgServer.h"
#include "support/SyntheticLibrary.h"
#include "support/TestWorld.h"

#include <QProcess>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QTest>

namespace {

enum class Case
{
    DuplicateTest,
    FoldersByKind,
    FoldersByTitle,
    FolderItemsByKind,
    FolderItemsByTitle,
    Exercises,
    FindNameRare,
    FindNameShort,
    FindNameWithWildcards,
    FindByUser,
};

ItemQuery queryFor(Case which)
{
    const SqlDialect& d = CurrentDb().dialect();
    switch (which) {
    case Case::DuplicateTest:
        // The import's question whether this user imported this name from this folder.
        return {QStringLiteral("SELECT * FROM tblAttachment WHERE %1 AND %2 AND %3")
                    .arg(d.textEquals(QStringLiteral("CurrentUser")),
                         d.textEquals(QStringLiteral("FileName")),
                         d.textEquals(QStringLiteral("FolderName"))),
                {SyntheticLibrary::userName(3), QStringLiteral("lens7.png"),
                 QStringLiteral("/home/teacher03/素材/电学/3")}};
    case Case::FoldersByKind:
        return FolderListQuery(CurrentDb(), {3, {}});
    case Case::FoldersByTitle:
        return FolderListQuery(CurrentDb(), {0, QStringLiteral("力学知识")});
    case Case::FolderItemsByKind:
        return FolderItemsQuery(CurrentDb().dialect(), {3, {}},
                                QStringLiteral("/home/teacher03/素材/电学/3"), false);
    case Case::FolderItemsByTitle:
        return FolderItemsQuery(CurrentDb().dialect(), {0, QStringLiteral("光学知识")},
                                QStringLiteral("D:/课件/力学/0"), false);
    case Case::Exercises:
        return FindQuery(CurrentDb(), QStringLiteral("文件名"), QStringLiteral("lens"),
                         QStringLiteral("全部"), true);
    case Case::FindNameRare:
        return FindQuery(CurrentDb(), QStringLiteral("文件名"), SyntheticLibrary::rareTerm(),
                         QStringLiteral("全部"));
    case Case::FindNameShort:
        return FindQuery(CurrentDb(), QStringLiteral("文件名"), SyntheticLibrary::rareShortTerm(),
                         Schema::kindText(Schema::KindImage));
    case Case::FindNameWithWildcards:
        return FindQuery(CurrentDb(), QStringLiteral("文件名"), QStringLiteral("力学%_.PNG"),
                         QStringLiteral("全部"));
    case Case::FindByUser:
        return FindQuery(CurrentDb(), QStringLiteral("用户名"), SyntheticLibrary::userName(7),
                         QStringLiteral("全部"));
    }
    return {};
}

// The plan's lines, or the reason none could be read.
QStringList planOf(const ItemQuery& query, QString& error)
{
    QSqlQuery q(CurrentDb().conn());
    const bool server = CurrentDb().dialect().engine() == SqlDialect::PostgreSQL;
    if (server) {
        // On a small table a sequential scan is cheapest; forbidding it shows whether an
        // index can serve the query at all, as it must on a large one.
        q.exec(QStringLiteral("SET enable_seqscan = off"));
    }
    QStringList lines;
    bool ran = false;
    if (server) {
        // The driver prepares statements on the server, which cannot prepare an EXPLAIN: the
        // test's own values go into the text instead.
        QString text = query.sql;
        for (const QVariant& value : query.params) {
            QSqlField field(QString(), value.metaType());
            field.setValue(value);
            const qsizetype at = text.indexOf(u'?');
            text.replace(at, 1, CurrentDb().conn().driver()->formatValue(field));
        }
        ran = q.exec(QStringLiteral("EXPLAIN ") + text);
    } else {
        q.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + query.sql);
        for (int i = 0; i < query.params.size(); ++i) {
            q.bindValue(i, query.params.at(i));
        }
        ran = q.exec();
    }
    if (!ran) {
        error = q.lastError().text();
        return lines;
    }
    while (q.next()) {
        lines << q.value(server ? 0 : 3).toString();
    }
    return lines;
}

// A line that reads the whole table (or the whole of an index of it), if any.
QString fullScanIn(const QStringList& plan)
{
    for (qsizetype i = 0; i < plan.size(); ++i) {
        const QString& line = plan.at(i);
        if (line.contains(QStringLiteral("Seq Scan")) ||
            line.startsWith(QStringLiteral("SCAN tblAttachment"))) {
            return line;
        }
        // The server's walk along an index without a condition on it reads all of it, as
        // one that gives the list's order does when the index that should narrow is unused.
        if (line.contains(QStringLiteral("Index Scan using")) &&
            !line.contains(QStringLiteral("Bitmap"))) {
            bool narrowed = false;
            for (qsizetype j = i + 1;
                 j < plan.size() && !plan.at(j).contains(QStringLiteral("cost=")); ++j) {
                narrowed = narrowed || plan.at(j).contains(QStringLiteral("Index Cond"));
            }
            if (!narrowed) {
                return line;
            }
        }
    }
    return {};
}

int rowsOf(const ItemQuery& query)
{
    int rows = 0;
    CurrentDb().ReadRows(query.sql, query.params, [&rows](const QSqlQuery&) { ++rows; });
    return rows;
}

} // namespace

class TestQueryPlans : public QObject
{
    Q_OBJECT

private slots:
    void servedByAnIndex_data();
    void servedByAnIndex();
    void folderListTheSameWithOrWithoutItsIndex_data();
    void folderListTheSameWithOrWithoutItsIndex();
    void reindexAddsWhatIsMissing();
    void findWithoutItsIndexesIsOnePassOverTheTable_data();
    void findWithoutItsIndexesIsOnePassOverTheTable();
};

void TestQueryPlans::servedByAnIndex_data()
{
    QTest::addColumn<Case>("which");
    QTest::newRow("import: same user, name and folder") << Case::DuplicateTest;
    QTest::newRow("browse: folders of a kind") << Case::FoldersByKind;
    QTest::newRow("browse: folders of a knowledge area") << Case::FoldersByTitle;
    QTest::newRow("browse: one folder of a kind") << Case::FolderItemsByKind;
    QTest::newRow("browse: one folder of a knowledge area") << Case::FolderItemsByTitle;
    QTest::newRow("find: exercises only") << Case::Exercises;
    QTest::newRow("find: a rare name, 3+ characters") << Case::FindNameRare;
    QTest::newRow("find: a rare name, 2 characters, one kind") << Case::FindNameShort;
    QTest::newRow("find: a name with typed wildcards") << Case::FindNameWithWildcards;
    QTest::newRow("find: by user") << Case::FindByUser;
}

void TestQueryPlans::servedByAnIndex()
{
    QFETCH(Case, which);
    TestWorld world;
    world.makeLibrary();
    QString error;
    QVERIFY2(SyntheticLibrary::fill(CurrentDb(), 3000, error), qPrintable(error));
    QVERIFY(CurrentDb().Execute(QStringLiteral("ANALYZE")));
    const QStringList plan = planOf(queryFor(which), error);
    QVERIFY2(!plan.isEmpty(), qPrintable(error));
    QVERIFY2(fullScanIn(plan).isEmpty(), qPrintable(plan.join(u'\n')));
    // One user's items come from the index alone, in the list's order: thousands of them,
    // spread over the table, are neither looked up one by one nor sorted first.
    if (which == Case::FindByUser && CurrentDb().dialect().engine() == SqlDialect::SQLite) {
        QVERIFY2(!plan.join(u'\n').contains(QStringLiteral("B-TREE FOR ORDER BY")),
                 qPrintable(plan.join(u'\n')));
        QVERIFY2(plan.join(u'\n').contains(QStringLiteral("COVERING INDEX")),
                 qPrintable(plan.join(u'\n')));
    }
}

void TestQueryPlans::folderListTheSameWithOrWithoutItsIndex_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("index");
    QTest::newRow("by kind") << int(Schema::KindImage) << QString()
                             << QStringLiteral("tblAttachment_kindfolder");
    QTest::newRow("by knowledge area")
        << 0 << QStringLiteral("力学知识") << QStringLiteral("tblAttachment_titlefolder");
}

void TestQueryPlans::folderListTheSameWithOrWithoutItsIndex()
{
    QFETCH(int, kind);
    QFETCH(QString, title);
    QFETCH(QString, index);
    TestWorld world;
    world.makeLibrary();
    QString error;
    QVERIFY2(SyntheticLibrary::fill(CurrentDb(), 3000, error), qPrintable(error));
    // Folders that differ only in letter case, an empty one, none, and names around the
    // first and last of the others.
    const SqlDialect& d = CurrentDb().dialect();
    for (const QVariant& folder :
         {QVariant(QStringLiteral("D:/Kurs/ABC")), QVariant(QStringLiteral("d:/kurs/abc")),
          QVariant(QStringLiteral("d:/kurs/abd")), QVariant(QStringLiteral("")),
          QVariant(QMetaType::fromType<QString>()), QVariant(QStringLiteral(" ")),
          QVariant(QStringLiteral("~~~")), QVariant(QStringLiteral("/"))}) {
        QVERIFY(CurrentDb().Execute(
            QStringLiteral("INSERT INTO %1 (%2, %3, %4) VALUES (?, ?, ?)")
                .arg(d.quote(Schema::tblAttachment), d.quote(QStringLiteral("FolderName")),
                     d.quote(QStringLiteral("tblFileKind")), d.quote(QStringLiteral("title"))),
            {folder, int(Schema::KindImage), QStringLiteral("力学知识")}));
    }
    const auto folders = [&] {
        QStringList out;
        const ItemQuery q = FolderListQuery(CurrentDb(), {kind, title});
        CurrentDb().ReadRows(q.sql, q.params,
                             [&out](const QSqlQuery& row) { out << row.value(0).toString(); });
        return out;
    };
    // The items' own folders, as a library without the folder lists reads them.
    const Result<> dropped = FolderLists::drop(CurrentDb().conn(), d);
    QVERIFY2(dropped, qPrintable(dropped.error()));
    const QStringList indexed = folders();
    QVERIFY(CurrentDb().Execute(QStringLiteral("DROP INDEX ") + d.quote(index)));
    const QStringList scanned = folders();
    QCOMPARE(indexed, scanned);
    QVERIFY(scanned.contains(QStringLiteral("~~~")));
    QVERIFY(!scanned.contains(QString()));
}

void TestQueryPlans::reindexAddsWhatIsMissing()
{
    TestWorld world;
    const QString library = world.makeLibrary();
    QString error;
    QVERIFY2(SyntheticLibrary::fill(CurrentDb(), 2000, error), qPrintable(error));
    for (const char* index : {"owner", "userlist", "kindfolder", "titlefolder"}) {
        const QString name = QStringLiteral("tblAttachment_") + QLatin1String(index);
        QVERIFY(
            CurrentDb().Execute(QStringLiteral("DROP INDEX ") + CurrentDb().dialect().quote(name)));
    }
    const Result<> dropped = FolderLists::drop(CurrentDb().conn(), CurrentDb().dialect());
    QVERIFY2(dropped, qPrintable(dropped.error()));
    // Without the indexes every query still gives its rows, by reading the whole table.
    QList<int> before;
    for (Case which : {Case::DuplicateTest, Case::FoldersByKind, Case::FoldersByTitle,
                       Case::FolderItemsByKind, Case::FolderItemsByTitle, Case::Exercises}) {
        before << rowsOf(queryFor(which));
    }
    QVERIFY(!fullScanIn(planOf(queryFor(Case::FoldersByTitle), error)).isEmpty());

    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(qEnvironmentVariable("KELVASTRA_DB_TOOL"), {QStringLiteral("reindex"), library});
    QVERIFY(tool.waitForFinished(120000));
    QVERIFY2(tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0,
             tool.readAll().constData());

    QList<int> after;
    for (Case which : {Case::DuplicateTest, Case::FoldersByKind, Case::FoldersByTitle,
                       Case::FolderItemsByKind, Case::FolderItemsByTitle, Case::Exercises}) {
        // Reading rows first: an EXPLAIN alone does not notice that another process changed
        // the schema, and would show the plan of the connection's older schema.
        after << rowsOf(queryFor(which));
        const QStringList plan = planOf(queryFor(which), error);
        QVERIFY2(fullScanIn(plan).isEmpty(), qPrintable(plan.join(u'\n')));
    }
    QCOMPARE(after, before);
    QVERIFY(before.at(int(Case::FoldersByKind)) > 0);

    // Run again on a library that has them all, it changes nothing and succeeds.
    tool.start(qEnvironmentVariable("KELVASTRA_DB_TOOL"), {QStringLiteral("reindex"), library});
    QVERIFY(tool.waitForFinished(120000));
    QCOMPARE(tool.exitCode(), 0);
}

void TestQueryPlans::findWithoutItsIndexesIsOnePassOverTheTable_data()
{
    QTest::addColumn<Case>("which");
    QTest::newRow("a rare name, 3+ characters") << Case::FindNameRare;
    QTest::newRow("a rare name, 2 characters, one kind") << Case::FindNameShort;
    QTest::newRow("a name with typed wildcards") << Case::FindNameWithWildcards;
    QTest::newRow("by user") << Case::FindByUser;
    QTest::newRow("exercises only") << Case::Exercises;
}

void TestQueryPlans::findWithoutItsIndexesIsOnePassOverTheTable()
{
    QFETCH(Case, which);
    TestWorld world;
    world.makeLibrary();
    QString error;
    QVERIFY2(SyntheticLibrary::fill(CurrentDb(), 3000, error), qPrintable(error));
    const int indexed = rowsOf(queryFor(which));
    // A library of the basic columns: the order of the lists is the only index left to use.
    QVERIFY(SearchIndex::drop(CurrentDb().conn(), CurrentDb().dialect()));
    for (const QString& name : Schema::indexNames()) {
        QVERIFY(
            CurrentDb().Execute(QStringLiteral("DROP INDEX ") + CurrentDb().dialect().quote(name)));
    }
    QVERIFY(CurrentDb().Execute(QStringLiteral("ANALYZE")));
    QCOMPARE(rowsOf(queryFor(which)), indexed);
    if (CurrentDb().dialect().engine() == SqlDialect::SQLite) {
        // One pass over the table, the few rows found sorted, as a plain LIKE reads it; not a
        // walk along the index of the list's order that fetches every row by itself.
        const QStringList plan = planOf(queryFor(which), error);
        QVERIFY2(plan.contains(QStringLiteral("SCAN tblAttachment")) &&
                     plan.filter(QStringLiteral("USING")).isEmpty(),
                 qPrintable(plan.join(u'\n') + error));
    }
}

QTEST_GUILESS_MAIN(TestQueryPlans)
#include "tst_queryplans.moc"
