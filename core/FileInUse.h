#pragma once

// Whether another program works on a file. Linux has no mandatory locks: a file counts as in
// use when another process holds a conflicting record (fcntl) or flock lock on it, or when an
// office program keeps its owner file beside it (".~lock.NAME#" of LibreOffice, "~$NAME" of
// Word), which it also does where the system reports no lock (a shared folder, another
// computer). Windows refuses to open such a file without sharing; there only the owner files
// are looked at here.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace FileInUse {

// Whether another process holds a lock on the file at native (its name as the system takes
// it). The probe's own record locks go with it: a process that locks the file itself must not
// ask. 0 in *error, or errno of an open that failed (EACCES counts as locked).
bool lockedByOther(const QByteArray& native, int* error);
// The owner files office programs keep beside the document at path; empty when none.
QStringList ownerFilesBeside(const QString& path);
// Whether name is such an owner file.
bool isOwnerFile(const QString& name);

} // namespace FileInUse
