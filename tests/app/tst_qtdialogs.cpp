// The real wait box: a wait that lasts shows a modal box with the text and a 取消 button;
// 取消 gives up, and work that ends closes the box by itself. The progress box follows its
// work's progress and stops on 停止 or Esc, never on Enter.

#include "app/QtDialogs.h"

#include <QApplication>
#include <QProgressDialog>
#include <QPromise>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <optional>

// Both tests call a function that blocks until its box closes, so a timer set up beforehand plays
// the user from inside that call's event loop.
class tst_QtDialogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lastingWaitShowsABox_data();
    void lastingWaitShowsABox();
    void progressBoxStopsOnStopOrEscOnly_data();
    void progressBoxStopsOnStopOrEscOnly();
};

void tst_QtDialogs::lastingWaitShowsABox_data()
{
    QTest::addColumn<bool>("giveUp");
    QTest::newRow("given up with 取消") << true;
    QTest::newRow("work ends") << false;
}

void tst_QtDialogs::lastingWaitShowsABox()
{
    QFETCH(bool, giveUp);
    QtDialogs dialogs;
    QPromise<void> work;
    // The work has to be started before its future is handed over; from then on it counts as
    // running until finish() is called.
    work.start();

    // What the box showed, copied while it is open, because it has closed by the time the values
    // are compared.
    struct Seen
    {
        QString title;
        QString label;
        QString button;
        bool modal = false;
    };
    std::optional<Seen> seen;
    QTimer look;
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, [&] {
        // The timer goes on firing after the first find; without this the button could be clicked,
        // or the work finished, a second time.
        if (seen) {
            return;
        }
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QProgressDialog*>(w);
            if (!box || !box->isVisible() || box->objectName() != QStringLiteral("dlgWait")) {
                continue;
            }
            auto* cancel = box->findChild<QPushButton*>();
            seen = Seen{box->windowTitle(), box->labelText(), cancel ? cancel->text() : QString(),
                        box->windowModality() == Qt::ApplicationModal};
            if (giveUp && cancel) {
                cancel->click();
            } else {
                // This branch also runs when no button was found, so the wait still ends and the
                // comparisons below report the missing button instead of the test hanging.
                work.finish();
            }
        }
    });
    look.start();

    const bool ended = dialogs.waitFor(QStringLiteral("Varnelo-标题"),
                                       QStringLiteral("正在连接数据库“x”..."), work.future());
    look.stop();
    // The result is true when the work came to its end and false when the user gave up.
    QCOMPARE(ended, !giveUp);
    QVERIFY(seen.has_value());
    QCOMPARE(seen->title, QStringLiteral("Varnelo-标题"));
    QCOMPARE(seen->label, QStringLiteral("正在连接数据库“x”..."));
    QCOMPARE(seen->button, QStringLiteral("取消"));
    QVERIFY(seen->modal);
    for (QWidget* w : QApplication::topLevelWidgets()) {
        QVERIFY(!(qobject_cast<QProgressDialog*>(w) && w->isVisible()));
    }
    // Giving up leaves the work itself running, so it is finished here before the promise goes.
    if (giveUp) {
        work.finish();
    }
}

void tst_QtDialogs::progressBoxStopsOnStopOrEscOnly_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("stops");
    QTest::newRow("停止") << QStringLiteral("click") << true;
    QTest::newRow("Esc") << QStringLiteral("escape") << true;
    QTest::newRow("Enter: the work goes on to its end") << QStringLiteral("enter") << false;
}

void tst_QtDialogs::progressBoxStopsOnStopOrEscOnly()
{
    QFETCH(QString, how);
    QFETCH(bool, stops);
    QtDialogs dialogs;
    QPromise<void> work;
    // With a range of 0 to 100, the value 40 set below is a point in the middle that the box
    // cannot show by having just started or ended.
    work.setProgressRange(0, 100);
    work.start();

    int shownValue = -1;
    QString label;
    QString button;
    bool acted = false;
    QTimer look;
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QProgressDialog*>(w);
            // The flag lets the keys and clicks happen once, though the timer keeps firing while
            // the box closes.
            if (acted || !box || !box->isVisible() ||
                box->objectName() != QStringLiteral("dlgProgress")) {
                continue;
            }
            // The early rounds set the progress to 40 and leave; a later round acts once the box
            // shows 40. This proves that the box follows the work before anything stops it.
            if (box->value() != 40) {
                work.setProgressValue(40);
                return;
            }
            acted = true;
            shownValue = box->value();
            label = box->labelText();
            auto* stop = box->findChild<QPushButton*>();
            button = stop ? stop->text() : QString();
            if (stop) {
                // With the focus on the stop button, Enter has its best chance of pressing it,
                // which makes the Enter row a strict test.
                stop->setFocus();
            }
            if (how == QStringLiteral("click") && stop) {
                stop->click();
            } else if (how == QStringLiteral("escape")) {
                QTest::keyClick(box, Qt::Key_Escape);
            } else {
                // Return goes to the button and the keypad's Enter to the box, so both keys are
                // tried at both likely places.
                if (stop) {
                    QTest::keyClick(stop, Qt::Key_Return);
                }
                QTest::keyClick(box, Qt::Key_Enter);
                // The delay gives the box time to react to the keys. If one of them stopped it,
                // showProgress would return false and the comparison of ended would fail.
                QTimer::singleShot(50, [&work] { work.finish(); });
            }
        }
    });
    look.start();
    const bool ended = dialogs.showProgress(
        QStringLiteral("Varnelo-标题"), QStringLiteral("正在为积件库建立索引……"), work.future());
    look.stop();
    QCOMPARE(ended, !stops);
    // The value is still -1 if the box never appeared or never reached 40.
    QCOMPARE(shownValue, 40);
    QCOMPARE(button, QStringLiteral("停止"));
    // What follows the line break is not compared, only that the given text stands alone on the
    // first line.
    QVERIFY2(label.startsWith(QStringLiteral("正在为积件库建立索引……\n")), qPrintable(label));
    // After a stop the work is still open; in the Enter row the timer has already finished it.
    if (!work.future().isFinished()) {
        work.finish();
    }
}

QTEST_MAIN(tst_QtDialogs)
#include "tst_qtdialogs.moc"
