/*
 * Parses positional arguments and settles the library folder for several commands, so that usage
 * errors and folder defaults work alike in each.
 */
#include "tools/CommandLine.h"

#include "storage/Migration.h"
#include "tools/Commands.h"

bool ParseCommand(QCommandLineParser& parser, const QStringList& arguments, int count,
                  const QString& usage, QStringList& positional)
{
    // process() itself ends the program on --help or an unknown option.
    parser.process(arguments);
    positional = parser.positionalArguments();
    if (positional.size() != count) {
        Err() << QStringLiteral("用法:kelvastra-db ") << usage << Qt::endl;
        return false;
    }
    return true;
}

QString LibraryFolderOption(const QCommandLineParser& parser, const QCommandLineOption& option,
                            const QString& database)
{
    return parser.isSet(option) ? parser.value(option) : DefaultLibraryFolder(database);
}
