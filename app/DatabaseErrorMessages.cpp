/*
 * Puts the storage code's failures, notices and waits into message boxes through the functions of
 * core/Messages.h. Only a busy database can make handle return true, and only when the user picks
 * retry.
 */
#include "app/DatabaseErrorMessages.h"

#include "core/Messages.h"
#include "storage/DatabaseAddress.h"

bool DatabaseErrorMessages::handle(const DatabaseFailure& failure)
{
    const QString shown = ShownDatabase(failure.databasePath);
    const QString engine = failure.engineText.trimmed();
    if (failure.busy) {
        return ShowMessage(QStringLiteral("%1\n数据库:%2\n错误信息:%3\n稍后可以重试。")
                               .arg(failure.what, shown, engine),
                           Msg::RetryCancel + Msg::Exclamation) == Msg::Retry;
    }
    QString text = QStringLiteral("%1\n数据库:%2").arg(failure.what, shown);
    // The engine's words were trimmed above, so a text of blanks adds no empty line.
    if (!engine.isEmpty()) {
        text += QStringLiteral("\n错误信息:") + engine;
    }
    ShowMessage(text, failure.icon);
    return false;
}

void DatabaseErrorMessages::notify(const QString& text, int icon)
{
    ShowMessage(text, icon);
}

bool DatabaseErrorMessages::wait(const QString& text, QFuture<void> work)
{
    return WaitFor(text, work);
}

void DatabaseErrorMessages::installForProgram()
{
    // Static, so that the installed pointer outlives this call.
    static DatabaseErrorMessages handler;
    DatabaseErrorHandler::install(&handler);
}
