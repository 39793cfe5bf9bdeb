#pragma once

#include <QString>

// Whether a file lies on a network file system (NFS, SMB/CIFS, or a user-space one such as
// sshfs), where SQLite's locking cannot be trusted for several computers.
bool IsOnNetworkFileSystem(const QString& path);

// Tells the user (through the program's database handler), once per run, that a database file
// on a network share is unsafe for several computers and that a database server is the way.
void WarnAboutNetworkDatabase(const QString& path);
