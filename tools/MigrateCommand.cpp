// kelvastra-db migrate: moves a whole library to another database (a file to a server, or
// back), with its stored files, and checks the copy.

#include "storage/DatabaseAddress.h"
#include "storage/Migration.h"
#include "tools/CommandLine.h"
#include "tools/Commands.h"

#include <QCommandLineParser>
#include <QDir>

// Returns 2 for arguments that do not suffice, 1 for a failed move and 0 for a finished one, even
// when the summary counts missing files or contents that differ. A script that cares about those
// has to read the output too.
int MigrateCommand(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "把整个积件库(用户、积件、使用记录和存储文件)搬到另一个数据库。目标必须是新的或空的。"));
    parser.addHelpOption();
    const QCommandLineOption fromFolder(
        QStringLiteral("from-attachments"),
        QStringLiteral("源积件文件夹(源是服务器数据库时必须给出)。"), QStringLiteral("DIR"));
    const QCommandLineOption toFolder(
        QStringLiteral("to-attachments"),
        QStringLiteral("目标积件文件夹(目标是服务器数据库时必须给出)。"), QStringLiteral("DIR"));
    parser.addOptions({fromFolder, toFolder});
    parser.addPositionalArgument(QStringLiteral("FROM"),
                                 QStringLiteral("源数据库文件或服务器地址"));
    parser.addPositionalArgument(QStringLiteral("TO"),
                                 QStringLiteral("目标数据库文件或服务器地址"));
    QStringList positional;
    if (!ParseCommand(
            parser, arguments, 2,
            QStringLiteral("migrate FROM TO [--from-attachments DIR] [--to-attachments DIR]"),
            positional)) {
        return 2;
    }
    const QString from = positional.at(0);
    const QString to = positional.at(1);
    const QString source = LibraryFolderOption(parser, fromFolder, from);
    const QString target = LibraryFolderOption(parser, toFolder, to);
    // Either side may be a server, so both folders are tested together before anything is moved.
    // From a file to a server, the source falls back to its default, and only a missing
    // --to-attachments stops the command here.
    if (source.isEmpty() || target.isEmpty()) {
        Err() << "服务器数据库的积件文件夹要用 --from-attachments / --to-attachments 指定。"
              << Qt::endl;
        return 2;
    }
    MigrationReport report;
    // An empty string means success; the report is read only after that. The callback flushes each
    // line, so progress shows during a long copy.
    const QString error = MigrateLibrary(from, source, to, target, report,
                                         [](const QString& line) { Out() << line << Qt::endl; });
    if (!error.isEmpty()) {
        Err() << "搬迁失败:" << error << Qt::endl;
        return 1;
    }
    // The arg() calls fill %1 to %6 in turn, so their order must match the text.
    Out() << QStringLiteral("搬迁完成:%1 个用户,%2 个积件,%3 条使用记录,%4 个存储文件(缺少 %5 "
                            "个,内容不一致 %6 个)。")
                 .arg(report.users)
                 .arg(report.items)
                 .arg(report.usageRows)
                 .arg(report.files)
                 .arg(report.missingFiles)
                 .arg(report.checksumMismatches)
          << Qt::endl;
    if (!report.missingNames.isEmpty()) {
        // Those items come along without their files: opening them will fail until the
        // files are found and put into the target folder by hand.
        Err() << QStringLiteral("注意:以下 %1 个积件的存储文件不在源积件文件夹“%2”里,没有复制:")
                     .arg(report.missingNames.size())
                     .arg(QDir::toNativeSeparators(source))
              << Qt::endl;
        for (const QString& name : report.missingNames) {
            Err() << QStringLiteral("  “%1”").arg(name) << Qt::endl;
        }
    }
    // Only a server is shared by several computers through an address, so a move to a file ends
    // without this advice.
    if (IsServerAddress(to)) {
        Out() << "在每台电脑上:把数据库地址 " << to << " 填进程序,积件文件夹填 "
              << QDir::toNativeSeparators(target) << Qt::endl;
    }
    return 0;
}
