#pragma once

#include <QByteArrayList>
#include <QStringList>
#include <QTextStream>

// The commands of kelvastra-db; each takes its own arguments (the command name first) and
// returns the process's exit code.
int CreateCommand(const QStringList& arguments);
int ImportCommand(const QStringList& arguments);
int MigrateCommand(const QStringList& arguments);
int ImportMdbCommand(const QStringList& arguments);
int ReindexCommand(const QStringList& arguments);

// The program's arguments as the system gave them, before any decoding: a file name that is
// not UTF-8 is found again by these bytes.
const QByteArrayList& RawArguments();

QTextStream& Out();
QTextStream& Err();
