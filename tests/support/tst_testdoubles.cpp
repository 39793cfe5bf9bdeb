/*
 * Checks that FakeDialogs gives a scripted answer only to a question it fits and otherwise fails
 * the test. Where that failure is the wanted outcome, QEXPECT_FAIL announces it just before the
 * dialog call, and Continue lets the rest of the function run.
 */
#include "core/Messages.h"
#include "support/FakeDialogs.h"

#include <QTest>

// The scripted dialogs must make a test fail when the program asks something the test did
// not foresee, so that a changed question is never answered by accident.
class tst_TestDoubles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void plainBoxDoesNotEatTheAnswerToTheNextQuestion()
    {
        FakeDialogs dialogs;
        dialogs.answer(Msg::Yes);
        // This box offers nothing to choose, so it returns OK and leaves the queued Yes for the
        // question after it.
        QCOMPARE(ShowMessage(QStringLiteral("完成"), Msg::Information), int(Msg::OK));
        QCOMPARE(ShowMessage(QStringLiteral("继续?"), Msg::YesNo + Msg::Question), int(Msg::Yes));
        QCOMPARE(dialogs.pendingAnswers(), 0);
    }

    void unscriptedQuestionFailsTheTest()
    {
        FakeDialogs dialogs;
        QEXPECT_FAIL("", "a question without a scripted answer must fail the test", Continue);
        QCOMPARE(ShowMessage(QStringLiteral("覆盖?"), Msg::YesNo), int(Msg::No));
        QCOMPARE(dialogs.unexpected, 1);
    }

    void answerOfAnotherKindFailsTheTest()
    {
        FakeDialogs dialogs;
        dialogs.answerSave(QStringLiteral("/tmp/x"));
        QEXPECT_FAIL("", "an input box must not take the answer meant for a save dialog", Continue);
        QVERIFY(InputBox(QStringLiteral("新名字")).isEmpty());
        QCOMPARE(dialogs.pendingAnswers(), 1);
        // Without this the save answer would still be pending when dialogs is destroyed, and would
        // count as a second failure.
        dialogs.dropPendingAnswers();
    }

    void answerThatIsNoButtonOfTheBoxFailsTheTest()
    {
        FakeDialogs dialogs;
        dialogs.answer(Msg::Yes);
        QEXPECT_FAIL("", "Yes is no button of an OK/Cancel box", Continue);
        ShowMessage(QStringLiteral("确定?"), Msg::OKCancel);
        // If the call above reported nothing, this check would meet the expected failure and pass
        // unexpectedly, which Qt Test counts as a failure.
        QVERIFY(true);
    }

    void leftoverAnswerFailsTheTest()
    {
        // Announced before dialogs exists, because the failure comes only when dialogs goes out of
        // scope at the end of the function.
        QEXPECT_FAIL("", "an answer never asked for must fail the test", Continue);
        FakeDialogs dialogs;
        dialogs.answer(Msg::No);
    }

    void givingUpAWaitThatIsNotUnderWayFailsTheTest()
    {
        FakeDialogs dialogs;
        QEXPECT_FAIL("", "there is nothing to give up when nothing waits", Continue);
        dialogs.cancelWaiting();
        QVERIFY(true);
    }
};

QTEST_GUILESS_MAIN(tst_TestDoubles)
#include "tst_testdoubles.moc"
