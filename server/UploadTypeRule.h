#pragma once

// Which files a teacher may send through the web server for each kind of material: the same
// file patterns as the desktop's import windows list for the kind (the settings file's
// patterns, or the defaults the desktop writes at its first start), and the same titles the
// desktop's import menus record. A program (.exe, .bat, a script ...) is taken only where the
// kind's patterns name its extension themselves: a catch-all pattern ("*.*") means "any
// material", and a browser anywhere with a teacher's session is not the teacher's own desktop.

#include "core/Result.h"

#include <QString>
#include <QStringList>

// The file patterns of kind as the desktop's import window of that kind uses them; empty for
// a kind no import takes.
QString UploadPatternsOfKind(int kind);

// The title an upload of kind is recorded with: `title` when it is one of the kind's import
// menus, the kind's first when empty; a failure for another title or a kind no import takes.
Result<QString> UploadTitleFor(int kind, const QString& title);

// Whether a file named fileName may be uploaded as kind, or why not (Chinese, naming it).
Result<> CheckUploadType(const QString& fileName, int kind);
