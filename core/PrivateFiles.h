#pragma once

// Files and folders that belong to the one user who runs the program (the per-user settings,
// a library of one's own, backups): readable and writable by that user alone, whatever the
// system's default for new files (umask) is.

#include <QString>

// rw------- for a file, rwx------ for a folder. Returns whether the mode is now so.
bool MakePrivateFile(const QString& path);
bool MakePrivateFolder(const QString& path);

// The same for a folder and everything below it (links are left as they are).
bool MakePrivateTree(const QString& folder);

// Whether path lies inside folder (or is it), comparing whole names.
bool IsInsideFolder(const QString& path, const QString& folder);
