// kelvastra-db migrate: moves a whole library to another database (a file to a server, or
// back), with its stored files, and checks the copy.

#include "storage/DatabaseAddress.h"
#include "storage/Migration.h"
#include "tools/db/CommandLine.h"
#include "tools/db/Commands.h"
#include "tools/db/OpenedLibrary.h"

#include <QCommandLineParser>
#include <QDir>

// Gives 2 when a library folder is not known, 1 when the move fails and 0 once it has finished.
// Missing files or differing checksums do not change the 0, so a script that cares about them has
// to read the output.
int MigrateCommand(const QStringList& arguments)
{
    const CommandSpec spec{
        QStringLiteral("migrate"),
        QStringLiteral("FROM TO [--from-attachments DIR] [--to-attachments DIR]"),
        QStringLiteral("把整个积件库(用户、积件、使用记录和存储文件)搬到另一个数据库。"
                       "目标必须是新的或空的。"),
        {CommandOption::FromAttachments, CommandOption::ToAttachments},
        {{QStringLiteral("FROM"), QStringLiteral("源数据库文件或服务器地址")},
         {QStringLiteral("TO"), QStringLiteral("目标数据库文件或服务器地址")}},
        2};
    QCommandLineParser parser;
    QStringList positional;
    if (const auto code = ParseCommand(parser, spec, arguments, positional)) {
        return *code;
    }
    const QString from = positional.at(0);
    const QString to = positional.at(1);
    const QString source =
        RequiredLibraryFolder(LibraryFolderOption(parser, CommandOption::FromAttachments, from),
                              QStringLiteral("--from-attachments"));
    // An empty source makes target empty too, without looking at the second folder. So when both
    // databases are servers and neither folder is given, only --from-attachments is asked for, and
    // the single test below covers both folders.
    const QString target =
        source.isEmpty()
            ? QString()
            : RequiredLibraryFolder(LibraryFolderOption(parser, CommandOption::ToAttachments, to),
                                    QStringLiteral("--to-attachments"));
    if (target.isEmpty()) {
        return 2;
    }
    MigrationReport report;
    // Each database is followed by its own folder. All four arguments are QStrings, so the
    // compiler would not notice two of them swapped.
    const Result<> migrated = MigrateLibrary(
        from, source, to, target, report, [](const QString& line) { Out() << line << Qt::endl; });
    if (!migrated) {
        Err() << "搬迁失败:" << migrated.error() << Qt::endl;
        return 1;
    }
    Out() << QStringLiteral("搬迁完成:%1 个用户,%2 个积件,%3 条使用记录,%4 个存储文件(缺少 %5 "
                            "个,内容不一致 %6 个)。")
                 .arg(report.users)
                 .arg(report.items)
                 .arg(report.usageRows)
                 .arg(report.files)
                 .arg(report.missingFiles)
                 .arg(report.checksumMismatches)
          << Qt::endl;
    // The summary gives only the number of missing files; the names are needed to find them again.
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
    // Only a server target needs this hint: the address and the folder have to be entered on each
    // computer.
    if (IsServerAddress(to)) {
        Out() << "在每台电脑上:把数据库地址 " << to << " 填进程序,积件文件夹填 "
              << QDir::toNativeSeparators(target) << Qt::endl;
    }
    return 0;
}
