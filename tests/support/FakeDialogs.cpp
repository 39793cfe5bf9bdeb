/*
 * Plays the user in tests: while an instance lives it is the installed Dialogs, and code that
 * opens a box gets the next scripted answer instead. Each box is recorded first, then take matches
 * it with the front of the queue. Waits and progress boxes need no answer; they run a local event
 * loop until the work ends or the test breaks it off. Breaking off ends only the box, since
 * neither cancels the future.
 */
#include "support/FakeDialogs.h"

#include <QFutureWatcher>
#include <QTest>
#include <QTimer>
#include <utility>

namespace {

const char* kindName(FakeDialogs::Kind kind)
{
    switch (kind) {
    case FakeDialogs::Kind::Message:
        return "message box";
    case FakeDialogs::Kind::Input:
        return "input box";
    case FakeDialogs::Kind::Password:
        return "password box";
    case FakeDialogs::Kind::Save:
        return "save dialog";
    }
    return "dialog";
}

// Fails the running test; outside a test function (a fixture of the whole case) the
// failure can only be logged loudly.
void failTest(const QString& why)
{
    if (QTest::currentTestFunction()) {
        // This records the failure but does not leave the test function, so the dialogs must still
        // return something usable. The file and line reported are these, so the text has to tell
        // which box it was.
        QTest::qFail(qPrintable(why), __FILE__, __LINE__);
    } else {
        qCritical("%s", qPrintable(why));
    }
}

bool fitsButtons(int code, int buttons)
{
    // The low three bits choose the set of buttons, and the higher ones do not matter here: 36 & 7
    // is 4.
    switch (buttons & 7) {
    case Msg::OKOnly:
        return code == Msg::OK;
    case Msg::OKCancel:
        return code == Msg::OK || code == Msg::Cancel;
    case Msg::YesNoCancel:
        return code == Msg::Yes || code == Msg::No || code == Msg::Cancel;
    case Msg::YesNo:
        return code == Msg::Yes || code == Msg::No;
    case Msg::RetryCancel:
        return code == Msg::Retry || code == Msg::Cancel;
    default:
        return true;
    }
}

} // namespace

FakeDialogs::FakeDialogs()
{
    Dialogs::install(this);
}

FakeDialogs::~FakeDialogs()
{
    // Uninstalls before reporting. It does not put back an earlier instance, so two should not
    // overlap.
    Dialogs::install(nullptr);
    if (!m_answers.isEmpty()) {
        QStringList left;
        for (const Answer& a : m_answers) {
            left << QStringLiteral("%1 %2").arg(QString::fromLatin1(kindName(a.kind)),
                                                a.kind == Kind::Message ? QString::number(a.code)
                                                                        : a.text);
        }
        failTest(QStringLiteral("scripted answers were never asked for: ") + left.join(u", "));
    }
}

QStringList FakeDialogs::prompts() const
{
    QStringList out;
    for (const Shown& s : shown) {
        out << s.prompt;
    }
    return out;
}

bool FakeDialogs::take(Kind kind, const QString& prompt, Answer& out)
{
    // Only the front counts. On a mismatch the queue stays as it is, so a later box of the right
    // kind can still take that answer.
    if (m_answers.isEmpty() || m_answers.first().kind != kind) {
        ++unexpected;
        failTest(QStringLiteral("unscripted %1: \"%2\"%3")
                     .arg(QString::fromLatin1(kindName(kind)), prompt,
                          m_answers.isEmpty()
                              ? QString()
                              : QStringLiteral(" (the next answer is for a %1)")
                                    .arg(QString::fromLatin1(kindName(m_answers.first().kind)))));
        return false;
    }
    out = m_answers.takeFirst();
    return true;
}

int FakeDialogs::message(const QString& title, const QString& prompt, int buttons)
{
    shown.append({QStringLiteral("message"), title, prompt, buttons, {}});
    const bool plain = (buttons & 7) == Msg::OKOnly;
    // With Yes queued, an OK box returns OK and leaves Yes for the next box that offers a choice.
    if (plain && (m_answers.isEmpty() || m_answers.first().kind != Kind::Message ||
                  m_answers.first().code != Msg::OK)) {
        return Msg::OK;
    }
    Answer a;
    if (!take(Kind::Message, prompt, a)) {
        // The fallback is the refusing button; a Yes/No box has no Cancel, so it gets No.
        return (buttons & 7) == Msg::YesNo ? Msg::No : Msg::Cancel;
    }
    // A wrong code fails the test but is still returned.
    if (!fitsButtons(a.code, buttons)) {
        failTest(QStringLiteral("answer %1 is not a button of the box \"%2\" (buttons %3)")
                     .arg(a.code)
                     .arg(prompt)
                     .arg(buttons & 7));
    }
    return a.code;
}

QString FakeDialogs::inputBox(const QString& prompt, const QString& title,
                              const QString& defaultText)
{
    shown.append({QStringLiteral("input"), title, prompt, 0, defaultText});
    Answer a;
    // Without an answer the result is empty text, the same as Cancel.
    return take(Kind::Input, prompt, a) ? a.text : QString();
}

QString FakeDialogs::passwordBox(const QString& prompt, const QString& title)
{
    shown.append({QStringLiteral("password"), title, prompt, 0, {}});
    Answer a;
    return take(Kind::Password, prompt, a) ? a.text : QString();
}

QString FakeDialogs::saveFileName(const QString& title, const QString& proposedPath, const QString&)
{
    shown.append({QStringLiteral("save"), title, {}, 0, proposedPath});
    Answer a;
    // A save dialog has no prompt, so its title names it in a failure.
    return take(Kind::Save, title, a) ? a.text : QString();
}

bool FakeDialogs::waitFor(const QString&, const QString& text, QFuture<void> work)
{
    waits.append(text);
    // No loop has started here, so there is nothing for cancelWaiting to end.
    if (work.isFinished()) {
        return true;
    }
    QEventLoop loop;
    QFutureWatcher<void> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    // Set only after the connection, so that the finished signal cannot be missed.
    watcher.setFuture(work);
    // The work may open a wait inside this one: cancelWaiting then ends the innermost, and the
    // outer loop is put back afterwards.
    QEventLoop* outer = std::exchange(m_waitLoop, &loop);
    m_gaveUp = false;
    if (!work.isFinished()) {
        loop.exec();
    }
    m_waitLoop = outer;
    // Cleared on reading, so an outer wait does not take this cancel for its own.
    const bool gaveUp = std::exchange(m_gaveUp, false);
    // Work that ended in spite of the cancel still counts as done.
    return !gaveUp || work.isFinished();
}

bool FakeDialogs::showProgress(const QString&, const QString& text, QFuture<void> work)
{
    progresses.append(text);
    // The stop value serves one progress box, even when the work ends before it is reached.
    const int stopAt = std::exchange(m_stopAt, -1);
    QEventLoop loop;
    QFutureWatcher<void> watcher;
    bool stopped = false;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    const auto look = [&] {
        // At least, not equal, because values can be skipped: with a stop at 5 and reports of 3
        // and 8, it stops at 8. Finished work is no longer stopped.
        if (stopAt >= 0 && work.progressValue() >= stopAt && !work.isFinished() && !stopped) {
            stopped = true;
            loop.quit();
        }
    };
    QObject::connect(&watcher, &QFutureWatcherBase::progressValueChanged, &loop, look);
    // The future tells only some of the values of a quick succession; its value is always
    // the latest.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, look);
    // The timer runs only when a stop was asked for.
    if (stopAt >= 0) {
        poll.start(1);
    }
    watcher.setFuture(work);
    if (!work.isFinished()) {
        loop.exec();
    }
    return !stopped;
}

void FakeDialogs::cancelWaiting()
{
    if (!m_waitLoop) {
        failTest(QStringLiteral("cancelWaiting() with no wait under way"));
        return;
    }
    // Set before the quit, since waitFor reads it once its loop returns.
    m_gaveUp = true;
    m_waitLoop->quit();
}
