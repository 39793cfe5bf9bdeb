#pragma once

// What the kelvastra-db commands share: the options they have in common, each with one help
// text (one table, CommandLine.cpp), the parsing of a command's arguments, and its help in
// Chinese on standard output.

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QPair>
#include <QStringList>
#include <optional>

// The options of the commands, by what they mean (two commands may name one differently).
enum class CommandOption
{
    Attachments,     // --attachments DIR: the library folder of LIBRARY
    OldAttachments,  // --attachments FOLDER: the old program's library folder (import-mdb)
    FromAttachments, // --from-attachments DIR (migrate)
    ToAttachments,   // --to-attachments DIR: the folder of the library made (migrate, import-mdb)
    PasswordStdin,   // --password-stdin
    Admin,           // --admin NAME (create)
    ProgramRole,     // --program-role ROLE (create)
    Database,        // --database PATH (import)
    User,            // --user NAME (import)
    Kind,            // --kind K (import)
    Title,           // --title T (import)
    Duplicates,      // --duplicates POLICY (import)
    Repair,          // --repair (check)
    IncludeRecent,   // --include-recent (check)
};

QCommandLineOption MakeOption(CommandOption option);

// One command: its name, what follows the name in its usage line, what it does, its options
// and its positional arguments (name and meaning); count is how many positional arguments it
// takes (-1: one or more).
struct CommandSpec
{
    QString name;
    QString usage;
    QString description;
    QList<CommandOption> options;
    QList<QPair<QString, QString>> arguments;
    int count = 0;
    // Whether the positional arguments are paths to be made absolute (not files to import,
    // which are found again by the bytes the system gave).
    bool absolutePaths = true;
};

// The positional argument LIBRARY of the commands that work on a library, with its meaning.
QPair<QString, QString> LibraryArgument();

// The value of one of the command's options, and whether it was given.
QString OptionValue(const QCommandLineParser& parser, CommandOption option);
bool OptionSet(const QCommandLineParser& parser, CommandOption option);

// Parses a command's arguments (the program's path first, the command's name taken out) with
// the command's options, which are then found in parser by MakeOption. No value: go on with the
// positional arguments. Otherwise the exit code to return now: 0 after --help (printed on
// standard output), 2 after a wrong call (told on standard error with the usage line). Paths
// among the positional arguments are made absolute (server addresses stay as they are), once,
// before the command does anything with them: a command that goes on to name files inside a
// folder it was given would otherwise join two relative paths.
std::optional<int> ParseCommand(QCommandLineParser& parser, const CommandSpec& spec,
                                const QStringList& arguments, QStringList& positional);

// The usage line of a command: "用法:kelvastra-db NAME USAGE".
QString UsageLine(const CommandSpec& spec);

// A path as the command works with it: absolute against the working folder; a server address
// as it is.
QString AbsoluteLibraryPath(const QString& path);

// The library folder an option names, else the one beside a file database; empty for a
// server database whose folder the option does not name. Absolute like the positional paths.
QString LibraryFolderOption(const QCommandLineParser& parser, CommandOption option,
                            const QString& database);
