// kelvastra-db check: whether a library's database and its library folder agree, and with
// --repair the safe part of putting them right.

#include "storage/DatabaseAddress.h"
#include "storage/DatabaseConnection.h"
#include "storage/LibraryCheck.h"
#include "storage/LibraryRepair.h"
#include "storage/Migration.h"
#include "tools/db/CommandLine.h"
#include "tools/db/Commands.h"
#include "tools/db/OpenedLibrary.h"

#include <QCommandLineParser>
#include <QFileInfo>

// One report carries the state through the command: the first check fills it, the repair works
// from it, and a second check fills it again. Exit code 2 is kept for a wrong call or a library
// that could not be read or checked, so a script can tell that from 1, a library with problems.
int CheckCommand(const QStringList& arguments)
{
    const CommandSpec spec{
        QStringLiteral("check"),
        QStringLiteral("LIBRARY [--attachments DIR] [--repair [--include-recent]]"),
        QStringLiteral(
            "检查积件库:数据库本身是否完好(数据库引擎自己的完整性检查),记录和存储文件是否"
            "一致。退出码 0 完好,1 有问题,2 无法读取积件库。"),
        {CommandOption::Attachments, CommandOption::Repair, CommandOption::IncludeRecent},
        {LibraryArgument()},
        1};
    QCommandLineParser parser;
    QStringList positional;
    if (const auto code = ParseCommand(parser, spec, arguments, positional)) {
        return *code;
    }
    const QString path = positional.first();
    const QString folder =
        RequiredLibraryFolder(LibraryFolderOption(parser, CommandOption::Attachments, path),
                              QStringLiteral("--attachments"));
    if (folder.isEmpty()) {
        return 2;
    }
    const std::optional<OpenedLibrary> library =
        OpenedLibrary::open(path, folder, QStringLiteral("无法检查积件库"));
    if (!library) {
        return 2;
    }
    // db is a reference obtained from library, which therefore has to stay in scope until the last
    // check is done.
    DatabaseConnection& db = library->db();
    LibraryCheckReport report;
    if (const Result<> checked = CheckLibrary(db, folder, report); !checked) {
        Err() << "无法检查积件库 " << ShownDatabase(path) << ":" << checked.error() << Qt::endl;
        return 2;
    }
    for (const QString& line : report.lines()) {
        Out() << line << '\n';
    }
    // Notes go to standard error, so standard output sent to a file holds the findings without
    // them.
    for (const QString& line : report.notes()) {
        Err() << line << '\n';
    }
    // Damage is tested before anything else about the repair, so a damaged database never reaches
    // RepairLibrary, not even with --include-recent.
    if (OptionSet(parser, CommandOption::Repair) && !report.databaseDamage.isEmpty()) {
        // Rows read from damaged pages may be incomplete: files they no longer name are not
        // strays to put aside.
        Out() << "数据库已损坏,没有修复存储文件。" << '\n';
    } else if (OptionSet(parser, CommandOption::Repair) && !report.isClean()) {
        // The last argument is how long a file must have been left alone before it is touched.
        // With --include-recent it is 0, so files written a moment ago are handled too.
        const LibraryRepairReport repaired = RepairLibrary(
            folder, report,
            OptionSet(parser, CommandOption::IncludeRecent) ? 0 : kRepairQuietSeconds);
        Out() << "修复:" << '\n';
        for (const QString& line : repaired.lines()) {
            Out() << "  " << line << '\n';
        }
        // This list has to be printed before the second check below, which writes into the same
        // report.
        if (!report.missingFiles.isEmpty()) {
            Out() << QStringLiteral("以下 %1 条记录的存储文件不存在,请决定是删除这些记录,还是把文件"
                                    "找回来放进积件文件夹:")
                         .arg(report.missingFiles.size())
                  << '\n';
            for (const CheckedItem& item : report.missingFiles) {
                // Both names go into one arg call, which replaces the markers in a single pass.
                // Chained calls would put the stored name into a file name that itself contains
                // “%2”.
                Out() << QStringLiteral("  “%1”(存储文件“%2”)").arg(item.fileName, item.storedName)
                      << '\n';
            }
        }
        // The closing line and the exit code come from this check, so they tell how the library
        // stands after the repair, not what was found before it.
        if (const Result<> checked = CheckLibrary(db, folder, report); !checked) {
            Err() << "修复后无法再次检查:" << checked.error() << Qt::endl;
            return 2;
        }
        Out() << "修复后:" << report.lines().constLast() << '\n';
    }
    Out().flush();
    return report.isClean() ? 0 : 1;
}
