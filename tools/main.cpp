// kelvastra-db: the command-line companion of the program, for the people who set up and
// look after a library.

#include "core/PasswordHash.h"
#include "storage/DatabaseAddress.h"
#include "storage/NewLibrary.h"
#include "storage/ProgramRole.h"
#include "tools/CommandLine.h"
#include "tools/Commands.h"
#include "tools/TerminalPassword.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

namespace {
// Filled once at the start of main and only read after that.
QByteArrayList rawArguments;
}

// Hands out the list itself, not a copy. It holds the undecoded bytes of argv, with the program's
// name as entry 0.
const QByteArrayList& RawArguments()
{
    return rawArguments;
}

// Made at the first call and shared by all callers, so their output keeps its order in one buffer.
// Text stays in the buffer until Qt::endl or a flush.
QTextStream& Out()
{
    static QTextStream s(stdout);
    return s;
}

// Has a buffer of its own: without a flush on both, lines of the two streams can appear in another
// order than they were written.
QTextStream& Err()
{
    static QTextStream s(stderr);
    return s;
}

// Makes a library in three stages: checks that can refuse without a password, the password, then
// the making. A wrong command line gives 2, a refusal or failure 1. Only a server library goes on
// to set up the program's role.
int CreateCommand(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("新建一个积件库:数据库文件和它旁边的积件文件夹 Attachment。"));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("PATH"),
                                 QStringLiteral("新数据库文件的路径,例如 /srv/kelvastra/Data.mdb"));
    // The default makes value(admin) "admin" when the option is not given, so the code below needs
    // no case for a missing name.
    const QCommandLineOption admin(QStringLiteral("admin"),
                                   QStringLiteral("超级管理员的用户名(默认 admin)。"),
                                   QStringLiteral("NAME"), QStringLiteral("admin"));
    const QCommandLineOption stdinPassword(
        QStringLiteral("password-stdin"),
        QStringLiteral("从标准输入读取密码(一行),不在终端上询问。"));
    const QCommandLineOption programRole(
        QStringLiteral("program-role"),
        QStringLiteral("服务器上:再建一个只能读写记录的数据库角色,供各台计算机上的程序使用"
                       "(它的密码在超级管理员的密码之后询问;用 --password-stdin 时是第二行)。"),
        QStringLiteral("ROLE"));
    // The parser must know all three options before ParseCommand runs, or it would reject them as
    // unknown.
    parser.addOption(admin);
    parser.addOption(stdinPassword);
    parser.addOption(programRole);
    QStringList positional;
    // positional.first() below relies on this: on an empty list it would be undefined.
    if (!ParseCommand(parser, arguments, 1,
                      QStringLiteral("create PATH [--admin NAME] [--password-stdin]"),
                      positional)) {
        return 2;
    }
    const QString path = positional.first();
    // Counts as wrong usage, hence 2; a path that is already taken gives 1, because the command
    // line itself was right.
    if (parser.isSet(programRole) && !IsServerAddress(path)) {
        Err() << "--program-role 只用于服务器上的积件库;文件积件库由文件的权限保护。" << Qt::endl;
        return 2;
    }
    if (QFileInfo::exists(path)) {
        Err() << "“" << QDir::toNativeSeparators(path) << "”已经存在,不会覆盖它。" << Qt::endl;
        return 1;
    }
    if (parser.isSet(programRole)) {
        // Found out before the library is made: half a setup that needs a second command to
        // finish is harder to follow than one that did nothing.
        const QString role = parser.value(programRole);
        if (!IsPlainRoleName(role)) {
            Err() << "角色名“" << role << "”只能由小写字母、数字和下划线组成。什么都没有做。"
                  << Qt::endl;
            return 1;
        }
        // An empty text means that nothing stands in the way; otherwise it is the reason, shown in
        // front of the advice.
        const QString refused = CheckRoleCanBeMade(path, role);
        if (!refused.isEmpty()) {
            Err() << refused << "。积件库没有建立;也可以先不加 --program-role 建立它,以后用 "
                  << "kelvastra-db grant 设置程序使用的角色。" << Qt::endl;
            return 1;
        }
    }

    QString password;
    // From a pipe the password is read once, with no prompt and no second entry to compare.
    if (parser.isSet(stdinPassword)) {
        if (!ReadStdinLine(password)) {
            Err() << "标准输入里没有密码。" << Qt::endl;
            return 1;
        }
    } else {
        // The result is the problem, empty when there is none; the password itself comes back
        // through the second argument.
        const QString problem = ReadNewPassword(
            QStringLiteral("超级管理员“%1”的密码:").arg(parser.value(admin)), password);
        if (!problem.isEmpty()) {
            Err() << problem << Qt::endl;
            return 1;
        }
    }
    // One test for both ways of input, placed before the hash is made: a hash of an empty password
    // would no longer look empty.
    if (IsBlankPassword(password)) {
        Err() << "密码不能为空。" << Qt::endl;
        return 1;
    }

    // An empty error means success. What is passed on is the hash, not the password.
    const QString error = CreateLibrary(path, parser.value(admin), HashPassword(password));
    if (!error.isEmpty()) {
        Err() << error << Qt::endl;
        return 1;
    }
    if (IsServerAddress(path)) {
        // Nothing was made on this computer: the tables are on the server, and the library
        // folder is the shared folder each computer names when it first opens the library.
        Out() << "新的积件库已建在数据库服务器上:" << ShownDatabase(path)
              << "(数据库表和超级管理员“" << parser.value(admin)
              << "”)。\n积件文件夹没有建立:它是各台计算机共用的文件夹,"
              << "每台计算机第一次打开这个积件库时指定它。" << Qt::endl;
        if (parser.isSet(programRole)) {
            // The role's password comes from the same place as the administrator's. For piped
            // input "first\nsecond\n", "first" went to the administrator and "second" is left for
            // the role.
            const int code =
                SetUpProgramRole(path, parser.value(programRole), parser.isSet(stdinPassword));
            // The finished library is not taken back. The user can go on with the grant command
            // shown here, while the code still tells a script that the setup is incomplete.
            if (code != 0) {
                Err() << "积件库已建好,但程序使用的角色没有设置好;改正后运行 kelvastra-db grant "
                      << path << " " << parser.value(programRole) << Qt::endl;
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

// This list is kept by hand, apart from the comparisons in main: a new command needs an entry here
// and a branch there.
void usage()
{
    Err() << "用法:kelvastra-db COMMAND ...\n"
             "命令:\n"
             "  create PATH [--admin NAME] [--program-role ROLE] [--password-stdin]\n"
             "                                                  新建一个积件库\n"
             "  import --database PATH --user NAME --kind K --title T [--duplicates "
             "skip|overwrite|rename] FILE...\n"
             "                                                  把文件导入积件库\n"
             "  migrate FROM TO                                 把整个积件库搬到另一个数据库\n"
             "  import-mdb OLD.mdb TARGET [--attachments FOLDER]  把旧版程序的 Access "
             "积件库转换过来\n"
             "  reindex LIBRARY                                 给积件库加上查找和浏览用的索引\n"
             "  check LIBRARY [--attachments DIR] [--repair]     检查积件库的记录和存储文件\n"
             "  backup LIBRARY DEST [--attachments DIR]         备份积件库(使用中也可以)\n"
             "  restore BACKUP TARGET [--attachments DIR]       从备份恢复成一个新的积件库\n"
             "  grant ADDRESS ROLE                              让服务器上的一个角色只能读写记录\n"
             "每个命令的 --help 说明它的选项。\n";
    // The text ends in a plain line break, which does not empty a QTextStream's buffer as Qt::endl
    // does.
    Err().flush();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // Copies argv as bytes, which keeps names that would not survive the decoding into QString.
    for (int i = 0; i < argc; ++i) {
        rawArguments << QByteArray(argv[i]);
    }
    QCoreApplication::setApplicationName(QStringLiteral("kelvastra-db"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KELVASTRA_VERSION));
    QStringList args = QCoreApplication::arguments();
    // The size is tested first, because at(1) needs a second entry.
    if (args.size() < 2 || args.at(1) == QStringLiteral("--help") ||
        args.at(1) == QStringLiteral("-h")) {
        usage();
        // Both cases print the same help; only the code tells them apart, 2 for a missing command
        // and 0 for a help option.
        return args.size() < 2 ? 2 : 0;
    }
    // Removes the command's name and keeps the program's in front: "kelvastra-db backup LIB DEST"
    // becomes "kelvastra-db LIB DEST", the form QCommandLineParser expects.
    const QString command = args.takeAt(1);
    // Names are compared exactly, so "Create" is not found. Each branch returns the command's own
    // exit code as that of the program.
    if (command == QStringLiteral("create")) {
        return CreateCommand(args);
    }
    if (command == QStringLiteral("import")) {
        return ImportCommand(args);
    }
    if (command == QStringLiteral("migrate")) {
        return MigrateCommand(args);
    }
    if (command == QStringLiteral("import-mdb")) {
        return ImportMdbCommand(args);
    }
    if (command == QStringLiteral("reindex")) {
        return ReindexCommand(args);
    }
    if (command == QStringLiteral("check")) {
        return CheckCommand(args);
    }
    if (command == QStringLiteral("backup")) {
        return BackupCommand(args);
    }
    if (command == QStringLiteral("restore")) {
        return RestoreCommand(args);
    }
    if (command == QStringLiteral("grant")) {
        return GrantCommand(args);
    }
    // Reached only when no branch above matched; the help follows the error, and the code is that
    // of wrong usage.
    Err() << "未知的命令:" << command << Qt::endl;
    usage();
    return 2;
}
