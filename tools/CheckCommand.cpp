// kelvastra-db check: whether a library's database and its library folder agree, and with
// --repair the safe part of putting them right.

#include "storage/DatabaseAddress.h"
#include "storage/DatabaseConnection.h"
#include "storage/LibraryCheck.h"
#include "storage/LibraryRepair.h"
#include "storage/Migration.h"
#include "tools/CommandLine.h"
#include "tools/Commands.h"

#include <QCommandLineParser>
#include <QFileInfo>

// Runs in one pass: check, print, repair if asked, check again. The exit code comes from the last
// report: 0 for a clean library, 1 for one with problems, 2 when the arguments are wrong or a
// check could not be carried out.
int CheckCommand(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "检查积件库:数据库本身是否完好(数据库引擎自己的完整性检查),记录和存储文件是否一致。"
        "退出码 0 完好,1 有问题,2 无法读取积件库。"));
    parser.addHelpOption();
    const QCommandLineOption attachments(
        QStringLiteral("attachments"),
        QStringLiteral("积件文件夹(服务器数据库必须给出;文件数据库默认是它旁边的 Attachment)。"),
        QStringLiteral("DIR"));
    const QCommandLineOption repair(
        QStringLiteral("repair"),
        QStringLiteral("把没有记录的存储文件移入积件文件夹里的 lost+found,删除中断的复制留下的"
                       "临时文件;缺少存储文件的记录只列出,由人决定。"));
    const QCommandLineOption recent(
        QStringLiteral("include-recent"),
        QStringLiteral("与 --repair 一起用:确认此刻没有导入、迁移或恢复在进行,刚写入的文件也处理"
                       "(否则 10 分钟内写入的文件不动,除非写入它的进程在本机已经结束)。"));
    parser.addOptions({attachments, repair, recent});
    parser.addPositionalArgument(QStringLiteral("LIBRARY"),
                                 QStringLiteral("积件库的数据库文件或服务器地址"));
    QStringList positional;
    // Takes exactly one library and leaves its path absolute, so the default folder derived from
    // it below is absolute too.
    if (!ParseCommand(
            parser, arguments, 1,
            QStringLiteral("check LIBRARY [--attachments DIR] [--repair [--include-recent]]"),
            positional)) {
        return 2;
    }
    const QString path = positional.first();
    const QString folder = LibraryFolderOption(parser, attachments, path);
    if (folder.isEmpty()) {
        Err() << "服务器数据库的积件文件夹要用 --attachments 指定。" << Qt::endl;
        return 2;
    }
    if (!IsServerAddress(path) && !QFileInfo::exists(path)) {
        // Opening would make an empty database file where there was none.
        Err() << "数据库文件“" << ShownDatabase(path) << "”不存在。" << Qt::endl;
        return 2;
    }
    DatabaseConnection db(path);
    LibraryCheckReport report;
    // The returned text tells only whether the check could run. Problems found in the library go
    // into the report and leave the text empty, which keeps exit code 1 apart from 2.
    QString error = CheckLibrary(db, folder, report);
    if (!error.isEmpty()) {
        Err() << "无法检查积件库 " << ShownDatabase(path) << ":" << error << Qt::endl;
        return 2;
    }
    for (const QString& line : report.lines()) {
        Out() << line << '\n';
    }
    // Notes go to the error stream, so redirected standard output holds the findings without them.
    for (const QString& line : report.notes()) {
        Err() << line << '\n';
    }
    if (parser.isSet(repair) && !report.databaseDamage.isEmpty()) {
        // Rows read from damaged pages may be incomplete: files they no longer name are not
        // strays to put aside.
        Out() << "数据库已损坏,没有修复存储文件。" << '\n';
    } else if (parser.isSet(repair) && !report.isClean()) {
        // Zero quiet seconds means that files written a moment ago are handled as well; without
        // --include-recent they are left alone, as an import may still be about to record them.
        const LibraryRepairReport repaired =
            RepairLibrary(folder, report, parser.isSet(recent) ? 0 : kRepairQuietSeconds);
        Out() << "修复:" << '\n';
        for (const QString& line : repaired.lines()) {
            Out() << "  " << line << '\n';
        }
        // Still the report from before the repair. This list has to be printed before the second
        // check fills the report anew.
        if (!report.missingFiles.isEmpty()) {
            Out() << QStringLiteral("以下 %1 条记录的存储文件不存在,请决定是删除这些记录,还是把文件"
                                    "找回来放进积件文件夹:")
                         .arg(report.missingFiles.size())
                  << '\n';
            for (const CheckedItem& item : report.missingFiles) {
                Out() << QStringLiteral("  “%1”(存储文件“%2”)").arg(item.fileName, item.storedName)
                      << '\n';
            }
        }
        // Refills the same report, so the closing line and the exit code describe the library
        // after the repair: one put right completely ends with 0, although the first check found
        // problems.
        error = CheckLibrary(db, folder, report);
        if (!error.isEmpty()) {
            Err() << "修复后无法再次检查:" << error << Qt::endl;
            return 2;
        }
        Out() << "修复后:" << report.lines().constLast() << '\n';
    }
    // The lines above end in a plain newline, which does not flush the stream.
    Out().flush();
    return report.isClean() ? 0 : 1;
}
