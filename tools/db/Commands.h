#pragma once

#include "core/ConsoleStreams.h"

#include <QByteArrayList>
#include <QStringList>

// The commands of kelvastra-db; each takes its own arguments (the command name first) and
// returns the process's exit code.
int CreateCommand(const QStringList& arguments);
int ImportCommand(const QStringList& arguments);
int MigrateCommand(const QStringList& arguments);
int ImportMdbCommand(const QStringList& arguments);
int ReindexCommand(const QStringList& arguments);
int ReadTextsCommand(const QStringList& arguments);
int CheckCommand(const QStringList& arguments);
int BackupCommand(const QStringList& arguments);
int RestoreCommand(const QStringList& arguments);
int GrantCommand(const QStringList& arguments);

// Makes or entitles the program's database role on the library at a server address (as its
// owner); the new role's password is read from the terminal or standard input. Returns the
// exit code.
int SetUpProgramRole(const QString& address, const QString& role, bool passwordFromStdin);

// The program's arguments as the system gave them, before any decoding: a file name that is
// not UTF-8 is found again by these bytes.
const QByteArrayList& RawArguments();
