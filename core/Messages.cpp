/*
 * Passes the program's messages, questions, waits and its end on to the installed Dialogs and
 * Platform, holding no state itself. All but MsgBox and EndProgram put the same banner caption on
 * top.
 */
#include "core/Messages.h"

QString BannerText()
{
    return QStringLiteral("Kelvastra-中学物理积件库 开发组制作");
}

QString VersionText()
{
    return QStringLiteral(KELVASTRA_VERSION);
}

int MsgBox(const QString& prompt, int buttons, const QString& title)
{
    // The seam takes the title first, so the two texts change places here.
    return Dialogs::instance().message(title, prompt, buttons);
}

int ShowMessage(const QString& prompt, int buttons)
{
    return MsgBox(prompt, buttons, QStringLiteral("Varnelo-") + BannerText());
}

QString InputBox(const QString& prompt, const QString& defaultText)
{
    return Dialogs::instance().inputBox(prompt, QStringLiteral("Varnelo-") + BannerText(),
                                        defaultText);
}

bool WaitFor(const QString& text, QFuture<void> work)
{
    return Dialogs::instance().waitFor(QStringLiteral("Varnelo-") + BannerText(), text, work);
}

bool ShowProgress(const QString& text, QFuture<void> work)
{
    return Dialogs::instance().showProgress(QStringLiteral("Varnelo-") + BannerText(), text, work);
}

void EndProgram(const QString& reason)
{
    // The exit code is 0 whatever the reason says.
    Platform::instance().endProgram(0, reason);
}
