#pragma once

#include "core/Seams.h"

#include <QList>
#include <QString>
#include <QVariant>

// Scripted stand-in for every dialog: answers are taken in order from one queue, and every
// dialog shown is recorded. A dialog with no scripted answer left is answered as cancelled
// and counted in unexpected, so a test fails loudly instead of hanging.
class FakeDialogs final : public Dialogs
{
public:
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

    // Queue the next answers: a message-box code, or the text for an input/password/save dialog.
    void answer(int code) { m_answers.append(QVariant(code)); }
    void answerText(const QString& text) { m_answers.append(QVariant(text)); }
    void answerCancel() { m_answers.append(QVariant()); }

    QList<Shown> shown;
    int unexpected = 0;
    int pendingAnswers() const { return int(m_answers.size()); }

    QStringList prompts() const;
    const Shown& last() const { return shown.last(); }

    int message(const QString& title, const QString& prompt, int buttons) override;
    QString inputBox(const QString& prompt, const QString& title,
                     const QString& defaultText) override;
    QString passwordBox(const QString& prompt, const QString& title) override;
    QString saveFileName(const QString& title, const QString& proposedPath,
                         const QString& filter) override;

private:
    QVariant take();
    QList<QVariant> m_answers;
};
