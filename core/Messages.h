#pragma once

// The program's own words to the user, and its end: the banner text that marks window
// captions and message titles, the common message and input boxes (through the dialog
// seam), and ending the program at once (through the platform seam).

#include "core/Seams.h"

#include <QString>

QString BannerText();

// Text of the program's version, "1.0.0".
QString VersionText();

// The common message box of the program's own windows: titled "Varnelo-" + banner text.
int ShowMessage(const QString& prompt, int buttons = Msg::OKOnly);

// A message box with a title of its own (the few boxes that are not the common one).
int MsgBox(const QString& prompt, int buttons, const QString& title);

// The common input box, titled like the message box; empty text when cancelled.
QString InputBox(const QString& prompt, const QString& defaultText = QString());

// Waits for work running on another thread, the windows working on meanwhile; a wait that
// lasts says `text` and can be given up (then false; the work runs on by itself).
bool WaitFor(const QString& text, QFuture<void> work);

// Shows the progress of work running on another thread, with the time left and 停止; false
// when the user stopped it (the caller stops the work).
bool ShowProgress(const QString& text, QFuture<void> work);

// Ends the program at once (through the platform seam).
void EndProgram(const QString& reason);
