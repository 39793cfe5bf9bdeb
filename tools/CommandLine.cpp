/*
 * Turns a command's arguments into a checked number of positional values and a library folder,
 * with file paths made absolute and server addresses left alone.
 */
#include "tools/CommandLine.h"

#include "storage/DatabaseAddress.h"
#include "storage/Migration.h"
#include "tools/Commands.h"

#include <QFileInfo>

bool ParseCommand(QCommandLineParser& parser, const QStringList& arguments, int count,
                  const QString& usage, QStringList& positional)
{
    // Prints a message and ends the process itself on --help or an unknown option.
    parser.process(arguments);
    positional = parser.positionalArguments();
    if (positional.size() != count) {
        Err() << QStringLiteral("用法:kelvastra-db ") << usage << Qt::endl;
        return false;
    }
    for (QString& path : positional) {
        path = AbsoluteLibraryPath(path);
    }
    return true;
}

QString AbsoluteLibraryPath(const QString& path)
{
    // Empty stays empty, so callers can still recognise a folder that was not given.
    if (path.isEmpty() || IsServerAddress(path)) {
        return path;
    }
    return QFileInfo(path).absoluteFilePath();
}

QString LibraryFolderOption(const QCommandLineParser& parser, const QCommandLineOption& option,
                            const QString& database)
{
    return parser.isSet(option) ? AbsoluteLibraryPath(parser.value(option))
                                : DefaultLibraryFolder(database);
}
