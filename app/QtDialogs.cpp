/*
 * Asks the user things and holds the caller until there is an answer, by running modal dialogs and
 * nested event loops. Message boxes translate a bit-coded argument into icon, buttons and default,
 * and the clicked button back into an answer code; both text prompts share one helper. The two
 * waiting methods watch a future and return true once it has finished, false if the user gave up
 * first. Neither cancels the future, so after false the work may still be running.
 */
#include "app/QtDialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFutureWatcher>
#include <QInputDialog>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

namespace {

QWidget* dialogParent()
{
    // Null when no window of the program is active; the dialog then has no parent.
    return QApplication::activeWindow();
}

QString inputDialog(const QString& prompt, const QString& title, const QString& text,
                    QLineEdit::EchoMode echo)
{
    QInputDialog dialog(dialogParent());
    dialog.setWindowTitle(title);
    dialog.setLabelText(prompt);
    dialog.setTextValue(text);
    dialog.setTextEchoMode(echo);
    dialog.setOkButtonText(QStringLiteral("确定"));
    dialog.setCancelButtonText(QStringLiteral("取消"));
    dialog.resize(qMax(dialog.sizeHint().width(), 480), dialog.sizeHint().height());
    if (dialog.exec() != QDialog::Accepted) {
        // Cancelling gives an empty string, which a caller cannot tell by isEmpty() from 确定 on an
        // empty field.
        return {};
    }
    return dialog.textValue();
}

} // namespace

int QtDialogs::message(const QString& title, const QString& prompt, int buttons)
{
    QMessageBox box(dialogParent());
    box.setWindowTitle(title);
    box.setText(prompt);
    // The argument packs separate fields: these bits pick the icon, the low three the button set,
    // and DefaultButton2 moves the default.
    switch (buttons & 0x70) {
    case Msg::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    case Msg::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case Msg::Exclamation:
        box.setIcon(QMessageBox::Warning);
        break;
    case 0:
        box.setIcon(QMessageBox::NoIcon);
        break;
    default:
        box.setIcon(QMessageBox::Information);
        break;
    }
    struct Choice
    {
        QString caption;
        QMessageBox::ButtonRole role;
        int answer;
    };
    // The order in this list is not the order on screen, which Qt arranges by role. It decides the
    // answers: the second entry can become the default and the last one answers Esc.
    QList<Choice> choices;
    const Choice ok{QStringLiteral("确定"), QMessageBox::AcceptRole, Msg::OK};
    const Choice cancel{QStringLiteral("取消"), QMessageBox::RejectRole, Msg::Cancel};
    const Choice yes{QStringLiteral("是(&Y)"), QMessageBox::YesRole, Msg::Yes};
    const Choice no{QStringLiteral("否(&N)"), QMessageBox::NoRole, Msg::No};
    const Choice retry{QStringLiteral("重试(&R)"), QMessageBox::AcceptRole, Msg::Retry};
    switch (buttons & 7) {
    case Msg::OKCancel:
        choices = {ok, cancel};
        break;
    case Msg::YesNoCancel:
        choices = {yes, no, cancel};
        break;
    case Msg::YesNo:
        choices = {yes, no};
        break;
    case Msg::RetryCancel:
        choices = {retry, cancel};
        break;
    default:
        choices = {ok};
        break;
    }
    QList<QPair<QAbstractButton*, int>> made;
    for (const Choice& c : choices) {
        made.append({box.addButton(c.caption, c.role), c.answer});
    }
    // With YesNo and DefaultButton2, index 1 is 否, so Enter answers Msg::No. A box with one button
    // stays at index 0.
    const int defaultIndex = (buttons & Msg::DefaultButton2) && made.size() > 1 ? 1 : 0;
    box.setDefaultButton(qobject_cast<QPushButton*>(made.at(defaultIndex).first));
    // Esc answers with the last button: Cancel or No, or OK in a box that only reports.
    box.setEscapeButton(made.last().first);
    box.exec();
    for (const auto& [button, answer] : made) {
        if (box.clickedButton() == button) {
            return answer;
        }
    }
    // Reached when no button of the list was clicked; the answer is the same as for Esc.
    return made.last().second;
}

QString QtDialogs::inputBox(const QString& prompt, const QString& title, const QString& defaultText)
{
    return inputDialog(prompt, title, defaultText, QLineEdit::Normal);
}

QString QtDialogs::passwordBox(const QString& prompt, const QString& title)
{
    return inputDialog(prompt, title, QString(), QLineEdit::Password);
}

QString QtDialogs::saveFileName(const QString& title, const QString& proposedPath,
                                const QString& filter)
{
    // An existing file is returned without a question, so asking about overwriting is left to the
    // caller. Cancelling returns an empty string.
    return QFileDialog::getSaveFileName(dialogParent(), title, proposedPath, filter, nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

bool QtDialogs::waitFor(const QString& title, const QString& text, QFuture<void> work)
{
    if (work.isFinished()) {
        return true;
    }
    QEventLoop loop;
    QFutureWatcher<void> watcher;
    // Connected before setFuture(), so that a finish right after it is not missed.
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(work);

    // A short wait passes without a box flashing up. Meanwhile the windows repaint and their
    // timers run, but clicks and keys wait: nothing may start a second action on top of this
    // one. Once the box is up, its modality keeps the other windows from taking input.
    QTimer patience;
    patience.setSingleShot(true);
    QObject::connect(&patience, &QTimer::timeout, &loop, &QEventLoop::quit);
    patience.start(300);
    if (!work.isFinished()) {
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    // The finished work and the 300 ms timer both quit the loop, so the future itself tells which
    // it was.
    if (work.isFinished()) {
        return true;
    }

    // Minimum and maximum both 0 make a busy bar with no percentage.
    QProgressDialog box(text, QStringLiteral("取消"), 0, 0, dialogParent());
    box.setObjectName(QStringLiteral("dlgWait"));
    box.setWindowTitle(title);
    box.setWindowModality(Qt::ApplicationModal);
    box.setMinimumDuration(0);
    box.setAutoClose(false);
    box.setAutoReset(false);
    bool gaveUp = false;
    QObject::connect(&box, &QProgressDialog::canceled, &loop, [&] {
        gaveUp = true;
        loop.quit();
    });
    box.show();
    // exec() does not remember an earlier quit(), so the loop is not entered once the work is
    // over.
    if (!work.isFinished()) {
        loop.exec();
    }
    // Work that finished just as 取消 was pressed still counts as done.
    return !gaveUp || work.isFinished();
}

namespace {

// "还需约 2 分 10 秒" from the share done so far and the time it took; empty until the share is
// large enough to tell.
QString timeLeft(qint64 elapsedMs, int value, int minimum, int maximum)
{
    const int span = maximum - minimum;
    const int done = value - minimum;
    // Below 2 percent no estimate is made: for a range of 0 to 200, done must reach 4. The test
    // also keeps done above zero for the division below.
    if (span <= 0 || done * 50 < span || elapsedMs < 1000) {
        return QStringLiteral("正在估计剩余时间……");
    }
    // Assumes the rest goes at the pace so far; adding 999 rounds up to whole seconds. With 30000
    // ms spent on 25 of 100, 90000 ms remain, shown as 1 分 30 秒.
    const qint64 seconds = (elapsedMs * (span - done) / done + 999) / 1000;
    if (seconds >= 60) {
        return QStringLiteral("还需约 %1 分 %2 秒").arg(seconds / 60).arg(seconds % 60);
    }
    return QStringLiteral("还需约 %1 秒").arg(seconds);
}

} // namespace

bool QtDialogs::showProgress(const QString& title, const QString& text, QFuture<void> work)
{
    if (work.isFinished()) {
        return true;
    }
    QEventLoop loop;
    QFutureWatcher<void> watcher;
    QProgressDialog box(text, QString(), 0, 100, dialogParent());
    box.setObjectName(QStringLiteral("dlgProgress"));
    box.setWindowTitle(title);
    box.setWindowModality(Qt::ApplicationModal);
    box.setMinimumDuration(0);
    box.setAutoClose(false);
    box.setAutoReset(false);
    // Enter does not stop long work by accident: 停止 is no default button; Esc stops too.
    auto* stop = new QPushButton(QStringLiteral("停止"), &box);
    stop->setObjectName(QStringLiteral("cmdStop"));
    stop->setAutoDefault(false);
    stop->setDefault(false);
    box.setCancelButton(stop);
    QObject::connect(&box, &QDialog::rejected, &box, &QProgressDialog::cancel);

    QElapsedTimer clock;
    // Counts from the making of the box, not from the start of the work.
    clock.start();
    const auto show = [&] {
        const int minimum = watcher.progressMinimum();
        const int maximum = watcher.progressMaximum();
        const int value = watcher.progressValue();
        // While minimum and maximum are equal there is no range to show, and the bar keeps the one
        // it has, 0 to 100 at first.
        if (maximum > minimum) {
            box.setRange(minimum, maximum);
            box.setValue(std::clamp(value, minimum, maximum));
        }
        box.setLabelText(text + QStringLiteral("\n") +
                         timeLeft(clock.elapsed(), value, minimum, maximum));
    };
    QObject::connect(&watcher, &QFutureWatcherBase::progressValueChanged, &box, show);
    QObject::connect(&watcher, &QFutureWatcherBase::progressRangeChanged, &box, show);
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    // The estimate moves on between the reports of a long step, too.
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &box, show);
    tick.start(1000);
    bool stopped = false;
    QObject::connect(&box, &QProgressDialog::canceled, &loop, [&] {
        stopped = true;
        loop.quit();
    });
    watcher.setFuture(work);
    show();
    box.show();
    if (!work.isFinished()) {
        loop.exec();
    }
    return !stopped || work.isFinished();
}
