// kelvastra-db import-mdb: brings a library of the first program (its Access database and
// the library folder beside it) over into a new library.

#include "storage/DatabaseAddress.h"
#include "storage/LegacyImport.h"
#include "tools/db/CommandLine.h"
#include "tools/db/Commands.h"

#include <QCommandLineParser>
#include <QDir>

namespace {

// An empty list prints nothing, not even its heading, so the caller can hand over each list of the
// report without testing it first. The lines go to standard error, apart from the progress and the
// summary on standard output.
void listNames(const QString& heading, const QStringList& names)
{
    if (names.isEmpty()) {
        return;
    }
    Err() << heading << Qt::endl;
    for (const QString& name : names) {
        Err() << QStringLiteral("  “%1”").arg(name) << Qt::endl;
    }
}

} // namespace

// Gives 2 when the new library folder is not known, 1 when the conversion fails and 0 once it has
// finished. Missing files, unused files and blank passwords are only warned about and leave the
// result at 0.
int ImportMdbCommand(const QStringList& arguments)
{
    const CommandSpec spec{
        QStringLiteral("import-mdb"),
        QStringLiteral("OLD.mdb TARGET [--attachments FOLDER] [--to-attachments DIR]"),
        QStringLiteral("把旧版程序的积件库(Access 数据库 Data.mdb 和它旁边的积件文件夹)转换成新的"
                       "积件库。旧的文件只读不改;目标必须是新的或空的。"),
        {CommandOption::OldAttachments, CommandOption::ToAttachments},
        {{QStringLiteral("OLD.mdb"), QStringLiteral("旧版程序的 Access 数据库")},
         {QStringLiteral("TARGET"), QStringLiteral("新数据库文件的路径或服务器地址")}},
        2};
    QCommandLineParser parser;
    QStringList positional;
    if (const auto code = ParseCommand(parser, spec, arguments, positional)) {
        return *code;
    }
    const QString old = positional.at(0);
    const QString target = positional.at(1);
    // Each folder belongs to the database passed with it: the old one to OLD.mdb, the new one to
    // TARGET.
    const QString from = LibraryFolderOption(parser, CommandOption::OldAttachments, old);
    const QString to = LibraryFolderOption(parser, CommandOption::ToAttachments, target);
    // Tested before the conversion starts, so a target without a folder ends the command with
    // nothing converted.
    if (to.isEmpty()) {
        Err() << "目标是服务器数据库时,新的积件文件夹要用 --to-attachments 指定。" << Qt::endl;
        return 2;
    }
    LegacyImportReport report;
    // The callback prints each progress line at once, because Qt::endl flushes. The counts and
    // name lists come back through report.
    const Result<> converted = ImportAccessLibrary(
        old, from, target, to, report, [](const QString& line) { Out() << line << Qt::endl; });
    if (!converted) {
        Err() << "转换失败:" << converted.error() << Qt::endl;
        return 1;
    }
    Out() << QStringLiteral("转换完成:%1 个用户,%2 个积件,%3 条使用记录,%4 个存储文件已复制到“%5”"
                            "(缺少 %6 个,没有积件使用的文件 %7 个)。")
                 .arg(report.users)
                 .arg(report.items)
                 .arg(report.usageRows)
                 .arg(report.files)
                 .arg(QDir::toNativeSeparators(to))
                 .arg(report.missingFiles)
                 .arg(report.orphanNames.size())
          << Qt::endl;
    listNames(QStringLiteral("注意:以下积件的存储文件不在旧积件文件夹“%1”里,这些积件没有文件:")
                  .arg(QDir::toNativeSeparators(from)),
              report.missingNames);
    listNames(QStringLiteral("以下文件在旧积件文件夹里,但没有积件使用它们,没有复制:"),
              report.orphanNames);
    listNames(QStringLiteral("以下用户原来的密码是空的,请为他们设置密码:"),
              report.blankPasswordUsers);
    return 0;
}
