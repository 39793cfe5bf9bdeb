#pragma once

// What the kelvastra-db commands parse alike: their positional arguments and the library
// folder options.

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

// Parses a command's arguments into `positional`; false, after printing the usage line, when
// there are not `count` of them. Paths among them are made absolute (server addresses stay as
// they are), once, before the command does anything with them: a command that goes on to
// name files inside a folder it was given would otherwise join two relative paths.
bool ParseCommand(QCommandLineParser& parser, const QStringList& arguments, int count,
                  const QString& usage, QStringList& positional);

// A path as the command works with it: absolute against the working folder; a server address
// as it is.
QString AbsoluteLibraryPath(const QString& path);

// The library folder an option names, else the one beside a file database; empty for a
// server database whose folder the option does not name. Absolute like the positional paths.
QString LibraryFolderOption(const QCommandLineParser& parser, const QCommandLineOption& option,
                            const QString& database);
