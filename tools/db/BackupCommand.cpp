// kelvastra-db backup and restore: a copy of a library that can be made while it is in use,
// checked by its checksums before it is restored.

#include "storage/DatabaseAddress.h"
#include "storage/LibraryBackup.h"
#include "storage/Migration.h"
#include "tools/db/CommandLine.h"
#include "tools/db/Commands.h"
#include "tools/db/OpenedLibrary.h"

#include <QCommandLineParser>
#include <QDir>

namespace {

// Rows that came along without their files: a person decides about them (kelvastra-db check
// lists them all again). A few names tell which; thousands would hide the count.
void tellMissing(const QStringList& names, const QString& where)
{
    // An empty list prints nothing, so RestoreCommand can call this without checking first.
    if (names.isEmpty()) {
        return;
    }
    constexpr int kShown = 10;
    Err() << QStringLiteral("注意:以下 %1 个积件的存储文件%2不存在,没有复制:")
                 .arg(names.size())
                 .arg(where)
          << Qt::endl;
    // mid stops at the end of a shorter list, so fewer than ten names need no check of their own.
    // With 12 names, ten are printed and the line below counts the other 2.
    for (const QString& name : names.mid(0, kShown)) {
        Err() << QStringLiteral("  “%1”").arg(name) << Qt::endl;
    }
    if (names.size() > kShown) {
        Err() << QStringLiteral("  ……另外 %1 个").arg(names.size() - kShown) << Qt::endl;
    }
}

// Handed to BackupLibrary and RestoreLibrary as their way to report a line. Qt::endl flushes each
// time, so a line shows at once even when standard output is a pipe or a log file.
void sayLine(const QString& line)
{
    Out() << line << Qt::endl;
}

} // namespace

// Settles the two paths and the library folder, lets BackupLibrary do the work, then turns its
// result and report into an exit code: 2 for a wrong call, 1 for a failed or incomplete backup, 0
// for a whole one.
int BackupCommand(const QStringList& arguments)
{
    const CommandSpec spec{
        QStringLiteral("backup"),
        QStringLiteral("LIBRARY DEST [--attachments DIR]"),
        QStringLiteral("备份积件库:数据库某一时刻的完整副本、它的记录所指的存储文件和一份校验清单。"
                       "程序正在使用时也可以备份。有存储文件没能备份时退出码为 1;"
                       "一个存储文件也找不到(积件文件夹是空的或没有挂载)时不留下备份。"),
        {CommandOption::Attachments},
        {LibraryArgument(), {QStringLiteral("DEST"), QStringLiteral("备份文件夹(新的或空的)")}},
        2};
    QCommandLineParser parser;
    QStringList positional;
    if (const auto code = ParseCommand(parser, spec, arguments, positional)) {
        return *code;
    }
    // ParseCommand has refused anything but two positional arguments, so at(0) and at(1) are in
    // range, and both are already absolute or server addresses.
    const QString library = positional.at(0);
    const QString folder =
        RequiredLibraryFolder(LibraryFolderOption(parser, CommandOption::Attachments, library),
                              QStringLiteral("--attachments"));
    // For example, a server library without --attachments has no default folder. It ends here as a
    // wrong call, before any copying.
    if (folder.isEmpty()) {
        return 2;
    }
    BackupReport report;
    // A failure comes back in the result, while missing files come back in the report of a
    // successful call. Both have to be looked at before the backup may be called complete.
    const Result<> backedUp = BackupLibrary(library, folder, positional.at(1), report, sayLine);
    if (!backedUp) {
        Err() << "备份失败:" << backedUp.error() << Qt::endl;
        return 1;
    }
    const QString where = QDir::toNativeSeparators(positional.at(1));
    if (!report.missingNames.isEmpty()) {
        // A copy of what there is, but not of the whole library: the exit code says so to a
        // script that makes backups at night.
        Err() << QStringLiteral("备份不完整:%1 个积件中有 %2 个的存储文件没有备份(备份在“%3”,"
                                "缺少的列在其中的 %4 里)。")
                     .arg(report.items)
                     .arg(report.missingNames.size())
                     .arg(where, MissingListName())
              << Qt::endl;
        tellMissing(report.missingNames, QStringLiteral("积件库里就"));
        return 1;
    }
    // The path goes in last, because a chained arg also replaces markers inside text already
    // inserted: a folder named “%3” would otherwise be filled in as well.
    Out() << QStringLiteral("备份完成:%1 个积件,%2 个存储文件,在“%3”。")
                 .arg(report.items)
                 .arg(report.files)
                 .arg(where)
          << Qt::endl;
    return 0;
}

int RestoreCommand(const QStringList& arguments)
{
    const CommandSpec spec{
        QStringLiteral("restore"),
        QStringLiteral("BACKUP TARGET [--attachments DIR]"),
        QStringLiteral(
            "从备份恢复积件库:先按校验清单检查备份,再建一个新的积件库。目标必须是新的或空的。"),
        {CommandOption::Attachments},
        {{QStringLiteral("BACKUP"), QStringLiteral("备份文件夹")},
         {QStringLiteral("TARGET"), QStringLiteral("新的数据库文件或空的服务器数据库")}},
        2};
    QCommandLineParser parser;
    QStringList positional;
    if (const auto code = ParseCommand(parser, spec, arguments, positional)) {
        return *code;
    }
    const QString target = positional.at(1);
    // The folder follows the target, not the backup: without the option, a file database gets the
    // folder beside the new file.
    const QString folder =
        RequiredLibraryFolder(LibraryFolderOption(parser, CommandOption::Attachments, target),
                              QStringLiteral("--attachments"));
    if (folder.isEmpty()) {
        return 2;
    }
    RestoreReport report;
    const Result<> restored = RestoreLibrary(positional.at(0), target, folder, report, sayLine);
    if (!restored) {
        Err() << "恢复失败:" << restored.error() << Qt::endl;
        // The report is read after a failure too, since it can hold several problems where the
        // result has one error text.
        for (const QString& problem : report.problems) {
            Err() << "  " << problem << Qt::endl;
        }
        return 1;
    }
    Out() << QStringLiteral("恢复完成:%1 个积件,数据库 %2,积件文件夹“%3”。")
                 .arg(report.items)
                 .arg(ShownDatabase(target), QDir::toNativeSeparators(folder))
          << Qt::endl;
    // Files missing from the backup do not change the exit code: the restore did what the backup
    // allowed, so it returns 0 where BackupCommand returns 1 for missing files.
    tellMissing(report.missingNames, QStringLiteral("备份里"));
    return 0;
}
