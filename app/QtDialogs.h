#pragma once

#include "core/Seams.h"

// The real dialogs: Qt's message box, input dialog and file dialog, and a small modal
// "please wait" box with a 取消 button, and a progress box with the time left and 停止.
class QtDialogs final : public Dialogs
{
public:
    int message(const QString& title, const QString& prompt, int buttons) override;
    QString inputBox(const QString& prompt, const QString& title,
                     const QString& defaultText) override;
    QString passwordBox(const QString& prompt, const QString& title) override;
    QString saveFileName(const QString& title, const QString& proposedPath,
                         const QString& filter) override;
    bool waitFor(const QString& title, const QString& text, QFuture<void> work) override;
    bool showProgress(const QString& title, const QString& text, QFuture<void> work) override;
};
