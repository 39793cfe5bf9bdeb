/*
 * Checks the usage log from its arithmetic to its window: how minutes are counted, what a
 * session's row holds, and how the log is shown and emptied. The tests that store rows build a
 * TestWorld with a library first, because record() and usageRows() work on whichever library is
 * current. record() sets the shared user name, login text and test clock, then lets
 * WriteUsageRecord make the row; the tests read it back through a new recordset or the dialog's
 * grid model. Message boxes land in world.dialogs, which shows what the user was told.
 */
#include "core/DateText.h"
#include "core/Messages.h"
#include "storage/DatabaseConnection.h"
#include "storage/RecordsetModel.h"
#include "storage/SharedState.h"
#include "support/TestWorld.h"
#include "users/UsageLog.h"
#include "users/UsageLogDialog.h"

#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTest>

namespace {

// The order matters, since the window test compares the whole list with the grid's headers from
// left to right and then reads minutes at column 2 and the user name at column 3.
const QStringList kColumns = {QStringLiteral("登陆时间"), QStringLiteral("离开时间"),
                              QStringLiteral("使用分钟"), QStringLiteral("用户名")};

// Fixes year and month so that the cases differ only in day and time: at(5, 13, 58, 40) is
// 2011-03-05 13:58:40.
QDateTime at(int day, int hour, int minute, int second)
{
    return QDateTime(QDate(2011, 3, day), QTime(hour, minute, second));
}

// A stored date-time, whether the engine hands back its text or a date-time value.
QDateTime storedTime(const QVariant& value)
{
    if (value.typeId() == QMetaType::QDateTime) {
        return value.toDateTime();
    }
    // Text of another shape gives an invalid QDateTime, which then fails the comparison with the
    // expected time.
    return QDateTime::fromString(value.toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Writes one record for the user, from login to leave, through the program's own path.
void record(TestWorld& world, const QString& user, const QDateTime& login, const QDateTime& leave)
{
    Shared().CurrentUserName = user;
    // The login moment travels as text, so the stored time matches only if GeneralDateText keeps
    // the seconds.
    Shared().LoginTime = GeneralDateText(login);
    // WriteUsageRecord is given no leave time; the test clock supplies it and must be set before
    // the call.
    world.platform.clock = leave;
    // A failed QVERIFY returns from this helper only: the test is marked as failed, but its next
    // line still runs.
    QVERIFY(WriteUsageRecord(CurrentLibrary(), Shared().LoginTime));
}

// Opens the table afresh, so the count comes from the database and not from a window's model.
int usageRows()
{
    return CurrentDb().OpenRecordset(QStringLiteral("使用时间")).RecordCount();
}

} // namespace

// QtTest runs a test once for each row that the slot of the same name ending in _data has added.
class tst_UsageLog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void minutesCountClockBoundaries_data();
    void minutesCountClockBoundaries();
    void recordHoldsTheFourValues();
    void recordsAtTheSameMomentStaySeparate();
    void logWindowShowsEveryColumnInTableOrder();
    void clearEmptiesTheLogWithoutAsking_data();
    void clearEmptiesTheLogWithoutAsking();
    void failedClearClaimsNoSuccess();
};

void tst_UsageLog::minutesCountClockBoundaries_data()
{
    QTest::addColumn<QDateTime>("login");
    QTest::addColumn<QDateTime>("leave");
    QTest::addColumn<int>("minutes");
    // Minutes are the distance between clock minutes, with seconds dropped: 10:00 to 10:01 gives 1
    // although two seconds passed, while the 58 seconds of the next row stay inside 10:00 and give
    // 0.
    QTest::newRow("two seconds across a boundary") << at(5, 10, 0, 59) << at(5, 10, 1, 1) << 1;
    QTest::newRow("58 seconds within a minute") << at(5, 10, 0, 1) << at(5, 10, 0, 59) << 0;
    QTest::newRow("same moment") << at(5, 14, 7, 9) << at(5, 14, 7, 9) << 0;
    // Only 59 minutes and 22 seconds pass here, but 9:15 to 10:15 counts as 60.
    QTest::newRow("an hour, seconds ignored") << at(5, 9, 15, 40) << at(5, 10, 15, 2) << 60;
    // The date takes part: 23:59 to 00:01 on the next day is 2, not a negative number.
    QTest::newRow("across midnight") << at(5, 23, 59, 50) << at(6, 0, 1, 5) << 2;
    // Two full days make 2880 minutes, and the 30 seconds beyond them add nothing.
    QTest::newRow("over two days") << at(5, 8, 0, 0) << at(7, 8, 0, 30) << 2 * 24 * 60;
}

void tst_UsageLog::minutesCountClockBoundaries()
{
    QFETCH(QDateTime, login);
    QFETCH(QDateTime, leave);
    QFETCH(int, minutes);
    QCOMPARE(UsageMinutes(login, leave), minutes);
}

void tst_UsageLog::recordHoldsTheFourValues()
{
    TestWorld world;
    world.makeLibrary();
    // The user waited at the login prompt from 13:58:40; that time counts.
    record(world, QStringLiteral("Wang老师"), at(5, 13, 58, 40), at(5, 14, 7, 9));

    Recordset rs = CurrentDb().OpenRecordset(QStringLiteral("使用时间"));
    QCOMPARE(rs.RecordCount(), 1);
    QCOMPARE(storedTime(rs.Fields(QStringLiteral("登陆时间"))), at(5, 13, 58, 40));
    QCOMPARE(storedTime(rs.Fields(QStringLiteral("离开时间"))), at(5, 14, 7, 9));
    // 13:58 to 14:07 is 9 by the clock, though only 8 minutes and 29 seconds passed.
    QCOMPARE(rs.Fields(QStringLiteral("使用分钟")).toInt(), 9);
    QCOMPARE(rs.Fields(QStringLiteral("用户名")).toString(), QStringLiteral("Wang老师"));
    QCOMPARE(world.dialogs.shown.size(), 0);
}

void tst_UsageLog::recordsAtTheSameMomentStaySeparate()
{
    TestWorld world;
    world.makeLibrary();
    record(world, QStringLiteral("张三"), at(5, 14, 0, 0), at(5, 14, 30, 0));
    // Repeats the record above in every value; a key or a merge on user and times would lose one
    // of the two.
    record(world, QStringLiteral("张三"), at(5, 14, 0, 0), at(5, 14, 30, 0));
    record(world, QStringLiteral("李四"), at(5, 14, 10, 0), at(5, 14, 30, 0));

    Recordset rs = CurrentDb().OpenRecordset(QStringLiteral("使用时间"));
    QStringList seen;
    for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) {
        seen << rs.Fields(QStringLiteral("用户名")).toString() + u'/' +
                    rs.Fields(QStringLiteral("使用分钟")).toString();
    }
    // The rows are expected in the order they were written: 14:00 to 14:30 gives 30 twice, then
    // 14:10 to 14:30 gives 20.
    QCOMPARE(seen, QStringList({"张三/30", "张三/30", "李四/20"}));
}

void tst_UsageLog::logWindowShowsEveryColumnInTableOrder()
{
    TestWorld world;
    world.makeLibrary();
    // Written before the dialog is built, because the test does not refresh the grid afterwards.
    record(world, QStringLiteral("admin"), at(5, 13, 58, 40), at(5, 14, 7, 9));

    UsageLogDialog log;
    QCOMPARE(log.windowTitle(), QStringLiteral("日志"));
    QAbstractItemModel* model = log.grid()->model();
    QStringList headers;
    for (int c = 0; c < model->columnCount(); ++c) {
        headers << model->headerData(c, Qt::Horizontal).toString();
    }
    QCOMPARE(headers, kColumns);
    QCOMPARE(model->rowCount(), 1);

    const QModelIndex login = model->index(0, 0);
    QVERIFY(!(model->flags(login) & Qt::ItemIsEditable));
    QCOMPARE(storedTime(login.data()), at(5, 13, 58, 40));
    // Times read whole, with seconds, whether the engine gives text or a date-time value.
    auto* cells = qobject_cast<QStyledItemDelegate*>(log.grid()->itemDelegateForIndex(login));
    // The cast gives null for a delegate of another class, and the next lines call through the
    // pointer.
    QVERIFY(cells);
    QCOMPARE(cells->displayText(login.data(), QLocale()), QStringLiteral("2011-03-05 13:58:40"));
    // Hands the delegate a date-time value directly, so both forms are tried whichever one this
    // run's engine returns.
    QCOMPARE(cells->displayText(at(5, 13, 58, 40), QLocale()),
             QStringLiteral("2011-03-05 13:58:40"));
    QCOMPARE(model->index(0, 2).data().toInt(), 9);
    QCOMPARE(model->index(0, 3).data().toString(), QStringLiteral("admin"));
}

void tst_UsageLog::clearEmptiesTheLogWithoutAsking_data()
{
    QTest::addColumn<int>("rows");
    QTest::newRow("two rows") << 2;
    // Clearing a log that is already empty must report success in the same way.
    QTest::newRow("empty log") << 0;
}

void tst_UsageLog::clearEmptiesTheLogWithoutAsking()
{
    QFETCH(int, rows);
    TestWorld world;
    world.makeLibrary();
    for (int i = 0; i < rows; ++i) {
        record(world, QStringLiteral("user%1").arg(i), at(5, 8, 0, 0), at(5, 9, 0, 0));
    }
    UsageLogDialog log;
    QCOMPARE(log.grid()->model()->rowCount(), rows);

    auto* clear = log.findChild<QPushButton*>(QStringLiteral("Command1"));
    QVERIFY(clear);
    QCOMPARE(clear->text(), QStringLiteral("清除"));
    QTest::mouseClick(clear, Qt::LeftButton);

    // Exactly one box: the success message, with no question before it.
    QCOMPARE(world.dialogs.shown.size(), 1);
    QCOMPARE(world.dialogs.last().kind, QStringLiteral("message"));
    QCOMPARE(world.dialogs.last().prompt, QStringLiteral("清除成功!"));
    QCOMPARE(world.dialogs.last().buttons, 64);
    QCOMPARE(world.dialogs.last().title, QStringLiteral("Varnelo-") + BannerText());
    QCOMPARE(world.dialogs.unexpected, 0);
    // The grid and the table are checked separately, as either could be emptied without the other.
    QCOMPARE(log.grid()->model()->rowCount(), 0);
    QCOMPARE(usageRows(), 0);
}

void tst_UsageLog::failedClearClaimsNoSuccess()
{
    TestWorld world;
    world.makeLibrary();
    UsageLogDialog log;
    // Dropped only after the window has opened, so that loading succeeds and the clearing alone
    // fails.
    QVERIFY(CurrentDb().Execute(QStringLiteral("DROP TABLE \"使用时间\"")));
    QTest::mouseClick(log.findChild<QPushButton*>(QStringLiteral("Command1")), Qt::LeftButton);
    QVERIFY(!world.dialogs.shown.isEmpty()); // the database's own failure message
    QVERIFY(!world.dialogs.prompts().contains(QStringLiteral("清除成功!")));
}

// The dialog and its button are widgets, so the guiless main of the other tests would not do here.
QTEST_MAIN(tst_UsageLog)
#include "tst_usagelog.moc"
