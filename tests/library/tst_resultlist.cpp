#include "core/DateText.h"
#include "library/ItemDateTexts.h"
#include "library/LibraryQueries.h"
#include "library/ResultListFill.h"
#include "library/ResultListModel.h"
#include "library/ResultListView.h"
#include "storage/DatabaseConnection.h"
#include "storage/SharedState.h"
#include "support/ResultListColumns.h"
#include "support/SyntheticLibrary.h"
#include "support/TestWorld.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>
#include <numeric>

namespace {

// The captions carry the sort arrow, so comparing all four also shows that a column no longer
// sorted by has lost its arrow.
QStringList captions(const ResultListModel& m)
{
    QStringList out;
    for (int c = 0; c < 4; ++c) {
        out << m.headerCaption(c);
    }
    return out;
}

// Walks the rows by their current position in the model, so the result shows the order on display
// and not the order in which the rows were given.
QStringList column(const ResultListModel& m, int c)
{
    QStringList out;
    for (int r = 0; r < m.count(); ++r) {
        out << ResultListModel::columnText(m.row(r), c);
    }
    return out;
}

// A click on the header section as the user makes it.
void clickHeader(ResultListView& list, int column)
{
    QHeaderView* header = list.header();
    // The point is in viewport coordinates and lies in the middle of the section, away from the
    // borders where a press would start resizing. For a first column 163 wide that is not
    // scrolled, x is 0 + 163 / 2 = 81.
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

// Rows in "query order": not sorted by any column.
void fill(ResultListModel& m)
{
    // The names come as b, c, a, which is neither ascending (a, b, c) nor descending (c, b, a), so
    // each of the three orders can be told from the others. The keys are numbered in query order,
    // and /lib/1.txt stays the key of b.txt wherever sorting puts it.
    m.setRows({{"/lib/1.txt", "b.txt", "/s", "王", "", false},
               {"/lib/2.txt", "c.txt", "/s", "李", "", false},
               {"/lib/3.txt", "a.txt", "/s", "张", "", false}});
}

} // namespace

class tst_ResultList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void headerClicksAlternateTheDirection_data();
    void headerClicksAlternateTheDirection();
    void refillAfterAscendingShowsQueryOrder();
    void refillAfterDescendingStaysSorted();
    void rowsAddedWhileSortedTakeTheirPlace();
    void repeatedKeysGiveOneRow();
    void collationOrdersPinyinAndNumbers();
    void checkBoxesStartUncheckedAfterARefill();
    void fillFromTheLibraryShowsEveryColumn();
    void longResultArrivesInSlices_data();
    void longResultArrivesInSlices();
    void stopLeavesTheRowsReadSoFar();
    void longResultKeepsEveryColumn();
    void newSearchWhileFillingListsOnlyItsRows_data();
    void newSearchWhileFillingListsOnlyItsRows();
    void columnsTakeTheListsRoom_data();
    void columnsTakeTheListsRoom();
    void iconStoreSharesOnePicturePerType();
    void sharedDateTextsMatchEachValuesOwn_data();
    void sharedDateTextsMatchEachValuesOwn();
};

// The first click sorts descending and each further click turns the direction round, whichever
// column it hits. Clicks on 0 and then 2 therefore go from descending by name to ascending by
// user, and the arrow moves from column 0 to column 2.
void tst_ResultList::headerClicksAlternateTheDirection_data()
{
    QTest::addColumn<QList<int>>("clicks");
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<int>("sortedBy");
    QTest::addColumn<QStringList>("order"); // of that column
    QTest::newRow("one click") << QList<int>{0}
                               << QStringList{"文件名▼", "调用时的文件夹", "操作人", "日期"} << 0
                               << QStringList{"c.txt", "b.txt", "a.txt"};
    QTest::newRow("two clicks") << QList<int>{0, 0}
                                << QStringList{"文件名▲", "调用时的文件夹", "操作人", "日期"} << 0
                                << QStringList{"a.txt", "b.txt", "c.txt"};
    QTest::newRow("three clicks") << QList<int>{0, 0, 0}
                                  << QStringList{"文件名▼", "调用时的文件夹", "操作人", "日期"} << 0
                                  << QStringList{"c.txt", "b.txt", "a.txt"};
    // Pinyin: 李 (li) < 王 (wang) < 张 (zhang).
    QTest::newRow("name then user")
        << QList<int>{0, 2} << QStringList{"文件名", "调用时的文件夹", "操作人▲", "日期"} << 2
        << QStringList{"李", "王", "张"};
}

// Goes through real mouse clicks on a shown list, so the header's wiring to the model is tested
// along with the sorting itself.
void tst_ResultList::headerClicksAlternateTheDirection()
{
    QFETCH(QList<int>, clicks);
    QFETCH(QStringList, headers);
    QFETCH(int, sortedBy);
    QFETCH(QStringList, order);
    ResultListView list;
    // Watches the model's signals and indexes for as long as the test runs, and fails the test
    // when a re-sort or insertion breaks the rules of item models.
    QAbstractItemModelTester tester(list.model());
    list.resize(600, 300);
    list.show();
    // The sections must have their final geometry before clickHeader computes a position from
    // them.
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    fill(*list.model());
    // b.txt, first in query order, changes its place in every sequence here; the user
    // stands in its second column.
    list.setCurrentIndex(list.model()->index(0, 1));
    // The current cell is in column 1, yet the selected text is the file name: it belongs to the
    // row, not to the cell.
    QCOMPARE(list.selectedText(), QStringLiteral("b.txt"));
    for (int c : clicks) {
        clickHeader(list, c);
    }
    QCOMPARE(captions(*list.model()), headers);
    QCOMPARE(column(*list.model(), sortedBy), order);

    // The selection and the current cell went along with the row.
    const int b = list.model()->findRow(QStringLiteral("/lib/1.txt"));
    // In all four sequences b.txt ends up in the middle, at row 1. Greater than zero also excludes
    // the -1 that findRow gives for a key it does not have.
    QVERIFY(b > 0);
    QCOMPARE(list.currentIndex(), list.model()->index(b, 1));
    // selectedRows() lists only rows selected across their whole width, each by its index in
    // column 0, whereas the current cell keeps its column 1.
    QCOMPARE(list.selectionModel()->selectedRows(), QModelIndexList{list.model()->index(b, 0)});
    QCOMPARE(list.selectedKey(), QStringLiteral("/lib/1.txt"));
    QCOMPARE(list.selectedText(), QStringLiteral("b.txt"));
}

// The arrow and the sorted flag are separate states. After two clicks the arrow still says
// ascending, but the flag that makes new rows sort is off, so a refill keeps the order b, c, a.
void tst_ResultList::refillAfterAscendingShowsQueryOrder()
{
    ResultListModel m;
    fill(m);
    m.headerClicked(0);
    m.headerClicked(0); // ascending, the sorted flag now off
    fill(m);
    QCOMPARE(column(m, 0), QStringList({"b.txt", "c.txt", "a.txt"}));
    QCOMPARE(m.headerCaption(0), QStringLiteral("文件名▲"));
}

// Counterpart of the ascending case: a single click leaves the flag on, and setRows then sorts the
// new rows descending without another click.
void tst_ResultList::refillAfterDescendingStaysSorted()
{
    ResultListModel m;
    fill(m);
    m.headerClicked(0);
    fill(m);
    QCOMPARE(column(m, 0), QStringList({"c.txt", "b.txt", "a.txt"}));
}

// Sorted insertion happens only while the flag is on, and the lookup by key has to follow the rows
// that an insertion moves.
void tst_ResultList::rowsAddedWhileSortedTakeTheirPlace()
{
    ResultListModel m;
    fill(m);
    m.headerClicked(0); // descending, flag on
    QVERIFY(m.AddResultRow("/lib/4.txt", "bb.txt", "/s", "赵", ""));
    // In descending order bb.txt belongs between c.txt and b.txt, so it takes row 1 and a.txt
    // moves from row 2 to row 3. The findRow checks below prove that both positions are known.
    QCOMPARE(column(m, 0), QStringList({"c.txt", "bb.txt", "b.txt", "a.txt"}));
    QCOMPARE(m.findRow("/lib/4.txt"), 1);
    QCOMPARE(m.findRow("/lib/3.txt"), 3);
    m.headerClicked(0); // ascending, flag off: later rows go last
    // In ascending order 0.txt would come first, so finding it in the last row shows that it was
    // appended and not sorted in.
    QVERIFY(m.AddResultRow("/lib/5.txt", "0.txt", "/s", "钱", ""));
    QCOMPARE(m.row(m.count() - 1).fileName, QStringLiteral("0.txt"));
}

// A key stands for one row. Of several rows with the same key the first is kept and later ones are
// dropped, both inside one setRows call and when AddResultRow meets a key already present, which
// it reports by returning false.
void tst_ResultList::repeatedKeysGiveOneRow()
{
    ResultListModel m;
    m.setRows({{"/lib/1.txt", "a", "", "", "", false},
               {"/lib/1.txt", "a again", "", "", "", false},
               {"/lib/2.txt", "b", "", "", "", false}});
    QCOMPARE(m.count(), 2);
    QCOMPARE(m.row(0).fileName, QStringLiteral("a"));
    QVERIFY(!m.AddResultRow("/lib/2.txt", "b", "", "", ""));
    QVERIFY(m.AddResultRow("/LIB/2.txt", "B", "", "", "")); // keys compare exactly
    QCOMPARE(m.count(), 3);
}

void tst_ResultList::collationOrdersPinyinAndNumbers()
{
    ResultListModel m;
    m.setRows({{"k1", "第10课.doc", "", "", "", false},
               {"k2", "第2课.doc", "", "", "", false},
               {"k3", "电路.doc", "", "", "", false},
               {"k4", "光学.doc", "", "", "", false},
               {"k5", "阿基米德.doc", "", "", "", false}});
    // Two clicks are needed for ascending order, as the first one sorts descending.
    m.headerClicked(0);
    // Digits must compare as numbers: 2 comes before 10, while a comparison character by character
    // would put 第10课 before 第2课 because 1 is less than 2.
    m.headerClicked(0);
    // a-ji-mi-de < di-2 < di-10 < dian-lu < guang-xue
    QCOMPARE(column(m, 0),
             QStringList({"阿基米德.doc", "第2课.doc", "第10课.doc", "电路.doc", "光学.doc"}));
}

// A refill with the very same keys still clears the checks, so a check mark belongs to one filling
// and is not remembered by key.
void tst_ResultList::checkBoxesStartUncheckedAfterARefill()
{
    ResultListModel m;
    m.setCheckable(true);
    fill(m);
    QVERIFY(m.setData(m.index(0, 0), Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(m.checkedKeys(), QStringList{"/lib/1.txt"});
    fill(m);
    QCOMPARE(m.checkedKeys(), QStringList());
    QCOMPARE(m.data(m.index(0, 0), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    ResultListModel plain;
    fill(plain);
    // An invalid value for the check state makes a view draw no check box at all, which differs
    // from an unchecked one.
    QVERIFY(!plain.data(plain.index(0, 0), Qt::CheckStateRole).isValid());
}

// Follows two items from the database to the model's fields: one with every column set, and one
// with only its names.
void tst_ResultList::fillFromTheLibraryShowsEveryColumn()
{
    TestWorld world;
    world.makeLibrary();
    DatabaseConnection& db = CurrentDb();
    QVERIFY(db.Execute(
        QStringLiteral(
            "INSERT INTO tblAttachment (FileName, SaveFileName, FolderName, tblFileKind, "
            "title, CurrentUser, Date) VALUES (?, ?, ?, 3, ?, ?, ?)"),
        {QStringLiteral("透镜.png"), QStringLiteral("1.png"), QStringLiteral("/home/t/光学"),
         QStringLiteral("导入图片"), QStringLiteral("王老师"),
         db.dialect().dateTimeValue(QDateTime(QDate(2011, 3, 5), QTime(14, 7, 9)))}));
    // A row without folder, user or date must not stop the filling.
    QVERIFY(db.Execute(
        QStringLiteral("INSERT INTO tblAttachment (FileName, SaveFileName) VALUES (?, ?)"),
        {QStringLiteral("空.txt"), QStringLiteral("2.txt")}));
    // Sets the date to null explicitly, so the test does not depend on what the column holds when
    // an insert leaves it out.
    QVERIFY(
        db.Execute(QStringLiteral("UPDATE tblAttachment SET Date = NULL WHERE SaveFileName = ?"),
                   {QStringLiteral("2.txt")}));
    ResultListView list;
    ResultListModel& m = *list.model();
    // Every column as the engine gives it, and the lists' own columns, which a file database
    // hands over as their bytes.
    for (const QString& columns : {QStringLiteral("*"), ItemListColumns(db.dialect())}) {
        // Ordering by the stored name puts 1.png in row 0 and 2.txt in row 1, which the checks by
        // row number below rely on.
        QVERIFY(list.FillResultList(
            QStringLiteral("SELECT %1 FROM tblAttachment ORDER BY SaveFileName").arg(columns)));
        QCOMPARE(m.count(), 2);
        // The key is the full path of the stored file, the attachment folder followed by
        // SaveFileName. The name the user sees is the separate FileName.
        QCOMPARE(m.row(0).key, Shared().AttachmentFolder + QStringLiteral("1.png"));
        QCOMPARE(m.row(0).fileName, QStringLiteral("透镜.png"));
        QCOMPARE(m.row(0).folder, QStringLiteral("/home/t/光学"));
        QCOMPARE(m.row(0).user, QStringLiteral("王老师"));
        QCOMPARE(m.row(0).date, GeneralDateText(QDateTime(QDate(2011, 3, 5), QTime(14, 7, 9))));
        QCOMPARE(m.row(1).fileName, QStringLiteral("空.txt"));
        QCOMPARE(m.row(1).folder, QString());
        QCOMPARE(m.row(1).date, QString());
    }
    // Every row gets a picture, also one whose stored file is missing.
    QVERIFY(!m.data(m.index(0, 0), Qt::DecorationRole).value<QIcon>().isNull());
    QVERIFY(!m.data(m.index(1, 0), Qt::DecorationRole).value<QIcon>().isNull());
    // The store counts one entry for each path. Two items give two entries, although the loop
    // above has filled the list twice.
    QCOMPARE(m.icons().count(), 2);
    QVERIFY(list.FillResultList(QStringLiteral("SELECT * FROM tblAttachment")));
    m.data(m.index(0, 0), Qt::DecorationRole);
    QCOMPARE(m.icons().count(), 2); // refilling reuses the store
}

namespace {

// Longer than the first slice by two more of its size plus 17 rows, so much is left to arrive
// later and the total is no multiple of kFirstRows.
constexpr int kLongResult = 3 * ResultListFill::kFirstRows + 17;

// The stored names of every item in the order the query gives them.
QStringList storedNames(const QString& sql)
{
    // Reads through the connection without the list, and adds the same folder prefix that the
    // model's keys have, so the result can be compared directly with keys().
    QStringList names;
    CurrentDb().ReadRows(sql, {}, [&names](const QSqlQuery& q) {
        names << Shared().AttachmentFolder + q.value(QStringLiteral("SaveFileName")).toString();
    });
    return names;
}

// Gives the keys in display order, the counterpart of storedNames for what the list holds.
QStringList keys(const ResultListModel& m)
{
    QStringList out;
    for (int r = 0; r < m.count(); ++r) {
        out << m.key(r);
    }
    return out;
}

} // namespace

void tst_ResultList::longResultArrivesInSlices_data()
{
    QTest::addColumn<bool>("sorted");
    QTest::addColumn<bool>("sortedMidway"); // the header clicked once the first rows show
    QTest::newRow("in query order") << false << false;
    QTest::newRow("sorted while it arrives") << true << false;
    QTest::newRow("sorted after the first rows") << true << true;
}

void tst_ResultList::longResultArrivesInSlices()
{
    QFETCH(bool, sorted);
    QFETCH(bool, sortedMidway);
    TestWorld world;
    world.makeLibrary();
    QString error;
    QVERIFY2(SyntheticLibrary::fill(CurrentDb(), kLongResult, error), qPrintable(error));
    const QString sql = QStringLiteral("SELECT * FROM tblAttachment ORDER BY SaveFileName");
    const QStringList all = storedNames(sql);
    QCOMPARE(all.size(), kLongResult);

    ResultListView list;
    QAbstractItemModelTester tester(list.model());
    list.resize(600, 300);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    ResultListModel& m = *list.model();
    m.setCheckable(true);
    if (sorted && !sortedMidway) {
        m.headerClicked(0); // descending by file name, the flag on
    }
    QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);
    QSignalSpy finished(&list, &ResultListView::fillFinished);
    QVERIFY(list.FillResultList(sql));
    // A row checked while the rest arrives stays checked, and alone.
    const QString checked = m.key(1);
    QVERIFY(m.setData(m.index(1, 0), Qt::Checked, Qt::CheckStateRole));
    // The first rows are there at once, the rest still to come, and the list says so.
    QCOMPARE(m.count(), ResultListFill::kFirstRows);
    QVERIFY(list.isFilling());
    QVERIFY(list.fillStatus()->isVisible());
    QVERIFY(list.stopButton()->isVisible());
    QVERIFY2(list.fillStatus()->text().contains(QString::number(m.count())),
             qPrintable(list.fillStatus()->text()));
    if (sortedMidway) {
        // The rows still to come take their places among those sorted already.
        list.setCurrentIndex(m.index(ResultListFill::kFirstRows - 1, 0));
        const QString current = list.selectedKey();
        m.headerClicked(0);
        QVERIFY(list.isFilling());
        QCOMPARE(list.selectedKey(), current);
    }
    // Other statements of the program meanwhile do not cut the reading short.
    QCOMPARE(CurrentDb().OpenRecordset(QStringLiteral("SELECT * FROM tblAttachment")).RecordCount(),
             kLongResult);

    QVERIFY(finished.wait(20000));
    QCOMPARE(m.checkedKeys(), QStringList{checked});
    QCOMPARE(finished.first().at(0).toInt(), kLongResult);
    QCOMPARE(finished.first().at(1).toBool(), false);
    QVERIFY(inserted.size() > 1); // in slices, not at once
    QVERIFY(!list.isFilling());
    QCOMPARE(list.fillStatus()->text(), QStringLiteral("共 %1 项").arg(kLongResult));
    QVERIFY(!list.stopButton()->isVisible());
    if (sorted) {
        QStringList names = column(m, 0);
        QCOMPARE(names.size(), kLongResult);
        // The same order as sorting all rows at once gives: another column, then this one
        // again, which sorts descending once more.
        m.headerClicked(1);
        m.headerClicked(0);
        QCOMPARE(m.headerCaption(0), QStringLiteral("文件名▼"));
        QCOMPARE(names, column(m, 0));
    } else {
        QCOMPARE(keys(m), all);
    }

    // A short result afterwards needs no line below the rows.
    QVERIFY(list.FillResultList(QStringLiteral("SELECT * FROM tblAttachment WHERE FileName = ?"),
                                {QStringLiteral("-")}));
    QVERIFY(!list.isFilling());
    QVERIFY(!list.fillStatus()->isVisible());
}

// Stopping must leave an unbroken beginning of the result, with a lookup that matches it, and a
// list that can be filled again.
void tst_ResultList::stopLeavesTheRowsReadSoFar()
{
    TestWorld world;
    world.makeLibrary();
    QString error;
    QVERIFY2(SyntheticLibrary::fill(CurrentDb(), kLongResult, error), qPrintable(error));
    const QString sql = QStringLiteral("SELECT * FROM tblAttachment ORDER BY SaveFileName");
    const QStringList all = storedNames(sql);

    ResultListView list;
    QAbstractItemModelTester tester(list.model());
    list.resize(600, 300);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QSignalSpy finished(&list, &ResultListView::fillFinished);
    QVERIFY(list.FillResultList(sql));
    QVERIFY(list.isFilling());
    QTest::mouseClick(list.stopButton(), Qt::LeftButton);
    // The filling ends within the click itself; no event loop has to run before fillFinished is
    // out.
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().at(1).toBool(), true);
    const int shown = list.model()->count();
    // The exact number is left open, between the first slice and the whole. The upper bound also
    // keeps all.at(shown) below within the list.
    QVERIFY(shown >= ResultListFill::kFirstRows && shown < kLongResult);
    QCOMPARE(list.fillStatus()->text(), QStringLiteral("已停止,列出了 %1 项").arg(shown));
    // Nothing more arrives, and the rows are the first ones of the result, each once.
    QTest::qWait(100);
    QCOMPARE(list.model()->count(), shown);
    QCOMPARE(keys(*list.model()), all.mid(0, shown));
    // The last row shown is found at its own position and the next one of the result is unknown,
    // so the key lookup ends exactly where the rows do.
    QCOMPARE(list.model()->findRow(all.at(shown - 1)), shown - 1);
    QCOMPARE(list.model()->findRow(all.at(shown)), -1);

    // The list works on as before: a new search lists everything.
    QVERIFY(list.FillResultList(sql));
    // The spy still holds the signal from the stop; wait() needs a further one, which only the new
    // filling can bring.
    QVERIFY(finished.wait(20000));
    QCOMPARE(keys(*list.model()), all);
}

void tst_ResultList::longResultKeepsEveryColumn()
{
    // The rows after the first ones are made ready on the reading thread: the same texts as
    // the database holds, folders and users first seen late in the result included, and a
    // row without folder, user or date; on a file database also a date that some other
    // program wrote in a form of its own, shown as it is.
    TestWorld world;
    world.makeLibrary();
    DatabaseConnection& db = CurrentDb();
    QString error;
    QVERIFY2(SyntheticLibrary::fill(db, kLongResult, error), qPrintable(error));
    int added = 1;
    if (db.dialect().engine() == SqlDialect::SQLite) {
        QVERIFY(db.Execute(QStringLiteral("INSERT INTO tblAttachment (FileName, SaveFileName, "
                                          "FolderName, Date) VALUES (?, ?, ?, ?)"),
                           {QStringLiteral("旧.txt"), QStringLiteral("zzzy.txt"),
                            QStringLiteral("/home/t/旧"), QStringLiteral("2011年3月5日")}));
        ++added;
    }
    QVERIFY(db.Execute(
        QStringLiteral("INSERT INTO tblAttachment (FileName, SaveFileName) VALUES (?, ?)"),
        {QStringLiteral("空.txt"), QStringLiteral("zzzz.txt")}));
    QVERIFY(db.Execute(QStringLiteral("UPDATE tblAttachment SET Date = NULL, FolderName = NULL, "
                                      "CurrentUser = NULL WHERE SaveFileName = ?"),
                       {QStringLiteral("zzzz.txt")}));
    const QString sql = QStringLiteral("SELECT %1 FROM tblAttachment ORDER BY SaveFileName")
                            .arg(ItemListColumns(db.dialect()));
    QVector<ResultListModel::Row> expected;
    db.ReadRows(QStringLiteral("SELECT * FROM tblAttachment ORDER BY SaveFileName"), {},
                [&expected](const QSqlQuery& q) {
                    expected.append({Shared().AttachmentFolder +
                                         q.value(QStringLiteral("SaveFileName")).toString(),
                                     q.value(QStringLiteral("FileName")).toString(),
                                     q.value(QStringLiteral("FolderName")).toString(),
                                     q.value(QStringLiteral("CurrentUser")).toString(),
                                     ItemDateText(q.value(QStringLiteral("Date"))), false});
                });
    QCOMPARE(expected.size(), kLongResult + added);

    ResultListView list;
    QSignalSpy finished(&list, &ResultListView::fillFinished);
    QVERIFY(list.FillResultList(sql));
    QVERIFY(list.isFilling());
    QVERIFY(finished.wait(20000));
    const ResultListModel& m = *list.model();
    QCOMPARE(m.count(), expected.size());
    for (int r = 0; r < m.count(); ++r) {
        const ResultListModel::Row got = m.row(r);
        const ResultListModel::Row& want = expected.at(r);
        const QStringList a{got.key, got.fileName, got.folder, got.user, got.date};
        const QStringList b{want.key, want.fileName, want.folder, want.user, want.date};
        if (a != b) {
            QFAIL(qPrintable(
                QStringLiteral("row %1: %2 against %3").arg(r).arg(a.join(u'|'), b.join(u'|'))));
        }
    }
    QVERIFY(m.row(m.count() - 1).folder.isEmpty());
    if (added > 1) {
        QCOMPARE(m.row(m.count() - 2).date, QStringLiteral("2011年3月5日"));
    }
}

void tst_ResultList::newSearchWhileFillingListsOnlyItsRows_data()
{
    QTest::addColumn<bool>("sorted");
    QTest::addColumn<bool>("someTaken"); // the old reading had handed rows over already
    QTest::addColumn<int>("newRows");    // of the new search, in the reverse order
    QTest::newRow("long after long, at once") << false << false << kLongResult;
    QTest::newRow("long after long, midway") << false << true << kLongResult;
    QTest::newRow("sorted, long after long, midway") << true << true << kLongResult;
    QTest::newRow("sorted, short after long, at once") << true << false << 10;
}

void tst_ResultList::newSearchWhileFillingListsOnlyItsRows()
{
    QFETCH(bool, sorted);
    QFETCH(bool, someTaken);
    QFETCH(int, newRows);
    TestWorld world;
    world.makeLibrary();
    QString error;
    QVERIFY2(SyntheticLibrary::fill(CurrentDb(), kLongResult, error), qPrintable(error));
    const QString older = QStringLiteral("SELECT * FROM tblAttachment ORDER BY SaveFileName");
    const QString newer =
        QStringLiteral("SELECT * FROM tblAttachment ORDER BY SaveFileName DESC LIMIT %1")
            .arg(newRows);
    const QStringList expected = storedNames(newer);
    QCOMPARE(expected.size(), newRows);

    ResultListView list;
    QAbstractItemModelTester tester(list.model());
    list.resize(600, 300);
    list.show();
    ResultListModel& m = *list.model();
    if (sorted) {
        m.headerClicked(0); // descending by file name, the flag on
    }
    QSignalSpy finished(&list, &ResultListView::fillFinished);
    QVERIFY(list.FillResultList(older));
    // The first rows are listed before the reading ends.
    QCOMPARE(m.count(), ResultListFill::kFirstRows);
    QVERIFY(list.isFilling());
    if (someTaken) {
        QTRY_VERIFY(m.count() > ResultListFill::kFirstRows || !list.isFilling());
    }
    QVERIFY(list.FillResultList(newer));
    // The old reading has ended, stopped, before the new one listed anything.
    QVERIFY(finished.size() >= 1);
    if (list.isFilling()) {
        QVERIFY(finished.wait(20000));
    }
    QTest::qWait(50); // nothing of the old reading arrives late
    QCOMPARE(finished.last().at(0).toInt(), newRows);
    QVERIFY(!list.isFilling());
    if (sorted) {
        // Each row once, in the list's order, none of the old search.
        QStringList got = keys(m);
        QStringList want = expected;
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        QCOMPARE(got, want);
    } else {
        QCOMPARE(keys(m), expected);
    }
    // The connection the old reading used serves the next one.
    QVERIFY(list.FillResultList(older));
    QVERIFY(finished.wait(20000));
    QCOMPARE(m.count(), kLongResult);
}

// Separates the two counts of the store: paths known to it and different pictures behind them.
void tst_ResultList::iconStoreSharesOnePicturePerType()
{
    TestWorld world;
    const QString a = world.writeFile(QStringLiteral("a.txt"), "text");
    const QString b = world.writeFile(QStringLiteral("b.txt"), "more text");
    const QString c = world.writeFile(QStringLiteral("c.png"), "\x89PNG\r\n\x1a\n");
    const QString gone = world.path(QStringLiteral("gone.txt"));
    IconStore store;
    for (const QString& path : {a, b, c, gone, a}) {
        store.ensure(path);
    }
    // One picture under every path, the same picture for paths of one type.
    QCOMPARE(store.count(), 4);
    // Four distinct paths share three pictures: one for both text files, one for the png, and the
    // program's icon for the file that does not exist. The second ensure of a.txt adds nothing.
    QCOMPARE(store.pictureCount(), 3);
    // Copies of a QIcon that share their data have the same cacheKey, so equal keys mean one
    // shared picture and not merely two that look alike.
    QCOMPARE(store.icon(a).cacheKey(), store.icon(b).cacheKey());
    QVERIFY(store.icon(a).cacheKey() != store.icon(c).cacheKey());
    // The missing file also ends in .txt but does not get the text files' picture, so the name's
    // ending alone does not decide.
    QCOMPARE(store.icon(gone).cacheKey(), ProgramIcon().cacheKey());
    QCOMPARE(store.icon(a).cacheKey(), GetFileIcon(a).cacheKey());
}

void tst_ResultList::columnsTakeTheListsRoom_data()
{
    QTest::addColumn<int>("room"); // the list's width beyond the designed columns
    QTest::newRow("narrower than the design") << -120;
    QTest::newRow("as wide as the design") << 0;
    QTest::newRow("a little room") << 30;
    QTest::newRow("room for a whole date and more") << 600;
}

void tst_ResultList::columnsTakeTheListsRoom()
{
    QFETCH(int, room);
    ResultListView list;
    QCOMPARE(list.objectName(), QStringLiteral("lvw"));
    QCOMPARE(list.model()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("调用时的文件夹"));
    QVERIFY(list.AddResultRow(QStringLiteral("k1"), QStringLiteral("凸透镜成像.ppt"),
                              QStringLiteral("/home/teacher03/素材/光学/透镜/第二节"),
                              QStringLiteral("teacher03"), QStringLiteral("2011-12-28 20:58:58")));
    list.resize(400, 200);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    // The window's width that gives the viewport this room, whatever the frame and scroll bar.
    const int design = std::accumulate(kDesignColumns.begin(), kDesignColumns.end(), 0);
    list.resize(list.width() - list.viewport()->width() + design + room, 200);
    QTRY_COMPARE(list.viewport()->width(), design + room);
    const QString misfit = ColumnsMisfit(&list);
    QVERIFY2(misfit.isEmpty(), qPrintable(misfit));
    if (room >= 600) {
        // The date is shown whole, as the list itself measures it, and the folder has the rest.
        const int date = list.columnWidth(3);
        QVERIFY(list.columnWidth(1) > date);
        list.resizeColumnToContents(3);
        QVERIFY2(date >= list.columnWidth(3),
                 qPrintable(QStringLiteral("%1 < %2").arg(date).arg(list.columnWidth(3))));
    }
}

// Runs the same 17 values under both locales, which gives 34 rows. They cover text, bytes,
// date-time values and null, with times at the edges of the day and texts that are no date.
void tst_ResultList::sharedDateTextsMatchEachValuesOwn_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QVariant>("value");
    const QDateTime afternoon(QDate(2011, 3, 5), QTime(14, 7, 9));
    for (const char* locale : {"zh_CN", "en_US"}) {
        // Starts a row and fills in its locale, then returns it, so that each call below has only
        // the value left to add. The locale in the row's name keeps the names distinct.
        auto row = [&](const char* what) -> QTestData& {
            return QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(locale, what)))
                   << QString::fromLatin1(locale);
        };
        row("stored text") << QVariant(QStringLiteral("2011-03-05 14:07:09"));
        row("stored text at midnight") << QVariant(QStringLiteral("2011-03-05 00:00:00"));
        row("seconds below ten") << QVariant(QStringLiteral("2011-03-05 09:05:03"));
        row("the day's last second") << QVariant(QStringLiteral("2011-03-05 23:59:59"));
        row("noon") << QVariant(QStringLiteral("2011-03-05 12:00:00"));
        // Differs from midnight only in its milliseconds; hour, minute and second are all zero.
        row("half a second after midnight")
            << QVariant(QDateTime(QDate(2011, 3, 5), QTime(0, 0, 0, 500)));
        row("a day alone") << QVariant(QStringLiteral("2011-03-05"));
        row("ISO text") << QVariant(QStringLiteral("2011-03-05T14:07:09"));
        row("a date-time value") << QVariant(afternoon);
        // A valid date with a null QTime gives a QDateTime at 00:00.
        row("a date-time value at midnight") << QVariant(QDateTime(QDate(2011, 3, 5), QTime()));
        row("no date") << QVariant();
        // Has the shape of a stored date, but 13 is no month, so its form alone must not make it
        // count as one.
        row("a month that does not exist") << QVariant(QStringLiteral("2011-13-05 14:07:09"));
        row("other text") << QVariant(QStringLiteral("去年秋天"));
        // A file database hands the lists their texts as UTF-8 bytes.
        row("stored bytes") << QVariant(QByteArray("2011-03-05 14:07:09"));
        row("a day alone as bytes") << QVariant(QByteArray("2011-03-05"));
        row("a month that does not exist as bytes") << QVariant(QByteArray("2011-13-05 14:07:09"));
        row("other text as bytes") << QVariant(QStringLiteral("去年秋天").toUtf8());
    }
}

// Compares the text from a shared ItemDateTexts, which has already handled other values, with the
// one made for the value alone.
void tst_ResultList::sharedDateTextsMatchEachValuesOwn()
{
    QFETCH(QString, locale);
    QFETCH(QVariant, value);
    // A default-constructed QLocale is a copy of the current default, kept here so it can be
    // restored.
    const QLocale before;
    QLocale::setDefault(QLocale(locale));
    // Created after the locale is set, so that whatever it takes from the default locale belongs
    // to this row.
    ItemDateTexts texts;
    // Texts of the same day and of the same time of day made before must not leak into it.
    texts.text(QStringLiteral("2011-03-05 09:30:00"));
    texts.text(QStringLiteral("2012-06-01 14:07:09"));
    // For 2011-03-05 14:07:09 the first text above has the same day and the second the same time,
    // so a part wrongly reused from either would show here.
    const QString shared = texts.text(value);
    const QString own = ItemDateText(value);
    // Date-time values are also held against GeneralDateText. For the other types this is simply
    // own again, and the last comparison adds nothing.
    const QString general =
        value.typeId() == QMetaType::QDateTime ? GeneralDateText(value.toDateTime()) : own;
    // Restored before the comparisons, because a failing QCOMPARE returns from the function at
    // once and would leave the changed locale to the rows that follow.
    QLocale::setDefault(before);
    QCOMPARE(shared, own);
    QCOMPARE(own, general);
}

// Creates a QApplication, which the widgets, icons and mouse clicks need. The moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_ResultList)
#include "tst_resultlist.moc"
