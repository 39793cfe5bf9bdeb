#pragma once

// What the kelvastra-db commands parse alike: their positional arguments and the library
// folder options.

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

// Parses a command's arguments into `positional`; false, after printing the usage line, when
// there are not `count` of them.
bool ParseCommand(QCommandLineParser& parser, const QStringList& arguments, int count,
                  const QString& usage, QStringList& positional);

// The library folder an option names, else the one beside a file database; empty for a
// server database whose folder the option does not name.
QString LibraryFolderOption(const QCommandLineParser& parser, const QCommandLineOption& option,
                            const QString& database);
