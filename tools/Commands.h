#pragma once

#include <QStringList>
#include <QTextStream>

// The commands of kelvastra-db; each takes its own arguments (the command name first) and
// returns the process's exit code.
int CreateCommand(const QStringList& arguments);
int ImportCommand(const QStringList& arguments);
int MigrateCommand(const QStringList& arguments);
int ReindexCommand(const QStringList& arguments);

QTextStream& Out();
QTextStream& Err();
