#pragma once

#include "core/Seams.h"

#include <QEventLoop>
#include <QList>
#include <QString>

// Scripted stand-in for every dialog. Each queued answer is meant for one kind of dialog,
// and the dialogs take them in order; every dialog shown is recorded. The script is
// strict: a dialog that finds no answer of its kind at the front of the queue, a message
// answer that is not one of the box's buttons, and an answer still queued when the
// double goes away each fail the running test. A plain OK box needs no answer, since it
// has no choice; it takes a queued OK only when that stands first.
class FakeDialogs final : public Dialogs
{
public:
    enum class Kind
    {
        Message,
        Input,
        Password,
        Save
    };

    struct Shown
    {
        QString kind; // "message", "input", "password", "save"
        QString title;
        QString prompt;
        int buttons = 0;     // message boxes
        QString defaultText; // input boxes and save dialogs
    };

    FakeDialogs();
    ~FakeDialogs() override;

    // The answer to the next message box that offers a choice (Msg::Yes, Msg::No, ...).
    void answer(int code) { m_answers.append({Kind::Message, code, {}}); }
    // The text typed into the next input box; empty text is Cancel.
    void answerInput(const QString& text) { m_answers.append({Kind::Input, 0, text}); }
    void cancelInput() { answerInput(QString()); }
    // The text typed into the next password box; empty text is Cancel.
    void answerPassword(const QString& text) { m_answers.append({Kind::Password, 0, text}); }
    // The path chosen in the next save dialog; empty text is Cancel.
    void answerSave(const QString& path) { m_answers.append({Kind::Save, 0, path}); }
    void cancelSave() { answerSave(QString()); }

    // Gives up the wait under way, as the user's 取消 would; only while one runs.
    void cancelWaiting();
    bool isWaiting() const { return m_waitLoop != nullptr; }

    // Stops the next progress box once its work reports at least this value, as the
    // user's 停止 would.
    void stopProgressAt(int value) { m_stopAt = value; }

    QList<Shown> shown;
    QStringList progresses; // the text of every progress box
    QStringList waits;      // the text of every wait, whether or not it lasted long enough to show
    int unexpected = 0; // dialogs that found no answer of their kind (each also failed the test)
    int pendingAnswers() const { return int(m_answers.size()); }
    // Forgets the answers not yet taken, for a test that stops half-way on purpose.
    void dropPendingAnswers() { m_answers.clear(); }

    QStringList prompts() const;
    const Shown& last() const { return shown.last(); }

    int message(const QString& title, const QString& prompt, int buttons) override;
    QString inputBox(const QString& prompt, const QString& title,
                     const QString& defaultText) override;
    QString passwordBox(const QString& prompt, const QString& title) override;
    QString saveFileName(const QString& title, const QString& proposedPath,
                         const QString& filter) override;
    // Runs the event loop until the work ends or the test gives up through cancelWaiting();
    // a wait needs no scripted answer, since most end by themselves.
    bool waitFor(const QString& title, const QString& text, QFuture<void> work) override;
    // Runs the event loop until the work ends, or until it reports the value of
    // stopProgressAt (then false).
    bool showProgress(const QString& title, const QString& text, QFuture<void> work) override;

private:
    struct Answer
    {
        Kind kind;
        int code;
        QString text;
    };
    // Takes the answer at the front when it is of this kind; otherwise fails the test.
    bool take(Kind kind, const QString& prompt, Answer& out);

    QList<Answer> m_answers;
    QEventLoop* m_waitLoop = nullptr;
    bool m_gaveUp = false;
    int m_stopAt = -1;
};
