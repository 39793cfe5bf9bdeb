// kelvastra-db: the command-line companion of the program, for the people who set up and
// look after a library.

#include "core/PasswordHash.h"
#include "storage/DatabaseAddress.h"
#include "storage/NewLibrary.h"
#include "storage/ProgramRole.h"
#include "tools/db/CommandLine.h"
#include "tools/db/Commands.h"
#include "tools/db/TerminalPassword.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTextStream>
#include <QTranslator>

namespace {
// The arguments as the bytes the system passed, before Qt decodes them into QStrings.
QByteArrayList rawArguments;
}

// Empty until main has copied argv, so it is of use only from within a command. Entry 0 is the
// program's own name.
const QByteArrayList& RawArguments()
{
    return rawArguments;
}

// Gives 2 for wrong usage, 1 when something is refused or fails, and 0 when all is done. The
// checks that need no password come first, then the password, and only then is the library made,
// so an error before CreateLibrary leaves no library behind.
int CreateCommand(const QStringList& arguments)
{
    const CommandSpec spec{
        QStringLiteral("create"),
        QStringLiteral("PATH [--admin NAME] [--program-role ROLE] [--password-stdin]"),
        QStringLiteral(
            "新建一个积件库:数据库文件和它旁边的积件文件夹 Attachment,或服务器上的数据库表,"
            "和它的超级管理员。"),
        {CommandOption::Admin, CommandOption::ProgramRole, CommandOption::PasswordStdin},
        {{QStringLiteral("PATH"),
          QStringLiteral("新数据库文件的路径(例如 /srv/kelvastra/Data.mdb)或服务器地址")}},
        1};
    QCommandLineParser parser;
    QStringList positional;
    if (const auto code = ParseCommand(parser, spec, arguments, positional)) {
        return *code;
    }
    const QString path = positional.first();
    if (OptionSet(parser, CommandOption::ProgramRole) && !IsServerAddress(path)) {
        Err() << "--program-role 只用于服务器上的积件库;文件积件库由文件的权限保护。" << Qt::endl;
        return 2;
    }
    // A folder of this name stops the command as well, since exists does not ask for a file.
    if (QFileInfo::exists(path)) {
        Err() << "“" << QDir::toNativeSeparators(path) << "”已经存在,不会覆盖它。" << Qt::endl;
        return 1;
    }
    if (OptionSet(parser, CommandOption::ProgramRole)) {
        // Found out before the library is made: half a setup that needs a second command to
        // finish is harder to follow than one that did nothing.
        const QString role = OptionValue(parser, CommandOption::ProgramRole);
        if (!IsPlainRoleName(role)) {
            Err() << "角色名“" << role << "”只能由小写字母、数字和下划线组成。什么都没有做。"
                  << Qt::endl;
            return 1;
        }
        if (const Result<> canMake = CheckRoleCanBeMade(path, role); !canMake) {
            Err() << canMake.error()
                  << "。积件库没有建立;也可以先不加 --program-role 建立它,以后用 "
                  << "kelvastra-db grant 设置程序使用的角色。" << Qt::endl;
            return 1;
        }
    }

    QString password;
    // The administrator's password is read before the role's, so with --password-stdin it has to
    // be the first line.
    if (OptionSet(parser, CommandOption::PasswordStdin)) {
        if (!ReadStdinLine(password)) {
            Err() << "标准输入里没有密码。" << Qt::endl;
            return 1;
        }
    } else {
        const Result<QString> typed = ReadNewPassword(
            QStringLiteral("超级管理员“%1”的密码:").arg(OptionValue(parser, CommandOption::Admin)));
        if (!typed) {
            Err() << typed.error() << Qt::endl;
            return 1;
        }
        password = *typed;
    }
    // Tested after both ways of reading, so neither an empty line from a pipe nor two empty
    // answers at the terminal get through.
    if (IsBlankPassword(password)) {
        Err() << "密码不能为空。" << Qt::endl;
        return 1;
    }

    // Only the hash is handed on; CreateLibrary does not see the password itself.
    const Result<> made =
        CreateLibrary(path, OptionValue(parser, CommandOption::Admin), HashPassword(password));
    if (!made) {
        Err() << made.error() << Qt::endl;
        return 1;
    }
    if (IsServerAddress(path)) {
        // Nothing was made on this computer: the tables are on the server, and the library
        // folder is the shared folder each computer names when it first opens the library.
        Out() << "新的积件库已建在数据库服务器上:" << ShownDatabase(path)
              << "(数据库表和超级管理员“" << OptionValue(parser, CommandOption::Admin)
              << "”)。\n积件文件夹没有建立:它是各台计算机共用的文件夹,"
              << "每台计算机第一次打开这个积件库时指定它。" << Qt::endl;
        if (OptionSet(parser, CommandOption::ProgramRole)) {
            // Runs only after the library exists, because the role is given rights on its tables.
            // With --password-stdin it reads the next line of the same input, the second one.
            const int code = SetUpProgramRole(path, OptionValue(parser, CommandOption::ProgramRole),
                                              OptionSet(parser, CommandOption::PasswordStdin));
            // The library stays although the role failed. Running create again would not be the
            // way on, so the message gives the grant command with the same address and role, and
            // the code of the failed step is returned.
            if (code != 0) {
                Err() << "积件库已建好,但程序使用的角色没有设置好;改正后运行 kelvastra-db grant "
                      << path << " " << OptionValue(parser, CommandOption::ProgramRole) << Qt::endl;
            }
            return code;
        }
        return 0;
    }
    Out() << "新的积件库已建好:" << QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())
          << Qt::endl;
    return 0;
}

namespace {

// One command of the tool: the word typed, its line in the help and the function that runs it and
// gives the exit code.
struct Command
{
    const char* name;
    const char* summary; // UTF-8
    int (*run)(const QStringList& arguments);
};

// Both the help and the dispatch in main go through this table, so a new command needs one row
// here and nothing else in this file. The help shows the rows in this order.
const Command kCommands[] = {
    {"create", "新建一个积件库", CreateCommand},
    {"import", "把文件导入积件库,不询问任何问题", ImportCommand},
    {"migrate", "把整个积件库搬到另一个数据库", MigrateCommand},
    {"import-mdb", "把旧版程序的 Access 积件库转换过来", ImportMdbCommand},
    {"reindex", "给积件库加上查找和浏览用的索引", ReindexCommand},
    {"readtexts", "读取积件的文字,以便按内容查找", ReadTextsCommand},
    {"check", "检查积件库的数据库、记录和存储文件", CheckCommand},
    {"backup", "备份积件库(使用中也可以)", BackupCommand},
    {"restore", "从备份恢复成一个新的积件库", RestoreCommand},
    {"grant", "让服务器上的一个角色只能读写记录", GrantCommand},
};

void usage(QTextStream& out)
{
    out << "用法:kelvastra-db 命令 [参数和选项]\n\n命令:\n";
    for (const Command& c : kCommands) {
        // Names are padded to 12 characters: "check" gets 7 spaces, "import-mdb" gets 2. A name of
        // 12 or more would run into its summary, as leftJustified adds nothing then.
        out << "  " << QString::fromLatin1(c.name).leftJustified(12) << QString::fromUtf8(c.summary)
            << '\n';
    }
    out << "\n每个命令的 --help 说明它的参数和选项,例如 kelvastra-db check --help。\n";
    out.flush();
}

// The tool speaks Chinese whatever the system's language: Qt's own words (a wrong option)
// as well.
void useChineseTexts(QCoreApplication& app)
{
    // The application owns the translator as its parent. installTranslator does not take
    // ownership, and the translator has to live as long as its texts are used.
    auto* qtTexts = new QTranslator(&app);
    // Looks for the Chinese qtbase file in Qt's translations folder. When it is not found, Qt's
    // own messages stay untranslated and the tool works on.
    if (qtTexts->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                      QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(qtTexts);
    }
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    for (int i = 0; i < argc; ++i) {
        rawArguments << QByteArray(argv[i]);
    }
    QCoreApplication::setApplicationName(QStringLiteral("kelvastra-db"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KELVASTRA_VERSION));
    // Has to come before a command runs, since the command's parser takes its messages from the
    // installed translator.
    useChineseTexts(app);
    QStringList args = QCoreApplication::arguments();
    // No command is an error, with the help on standard error and 2; a help option is a proper
    // request, with standard output and 0.
    if (args.size() < 2) {
        usage(Err());
        return 2;
    }
    if (args.at(1) == QStringLiteral("--help") || args.at(1) == QStringLiteral("-h")) {
        usage(Out());
        return 0;
    }
    // Takes the command's name out but leaves the program's: "kelvastra-db check LIB" becomes
    // "kelvastra-db LIB". QCommandLineParser skips the first entry as the program name, so the
    // command sees only its own arguments.
    const QString command = args.takeAt(1);
    for (const Command& c : kCommands) {
        if (command == QLatin1String(c.name)) {
            return c.run(args);
        }
    }
    Err() << "未知的命令:" << command << Qt::endl;
    usage(Err());
    return 2;
}
