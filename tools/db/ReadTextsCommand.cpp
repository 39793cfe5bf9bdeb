// kelvastra-db readtexts: reads the texts of the items that have none yet, as the program does
// in the background, so that a large library imported by a script can be searched by content
// before anyone opens it. It can be stopped (or killed) at any time: the next run goes on
// where it ended.

#include "courseware/content/ContentCatchUp.h"
#include "storage/ContentTable.h"
#include "storage/DatabaseAddress.h"
#include "storage/DatabaseConnection.h"
#include "tools/db/CommandLine.h"
#include "tools/db/Commands.h"
#include "tools/db/OpenedLibrary.h"

#include <QCommandLineParser>
#include <QSqlError>

int ReadTextsCommand(const QStringList& arguments)
{
    const CommandSpec spec{QStringLiteral("readtexts"),
                           QStringLiteral("LIBRARY"),
                           QStringLiteral("读取积件库里还没有读取文字的积件的文字,以便按内容查找。"
                                          "可以随时停止,下次从停下的地方接着读。"),
                           {CommandOption::Attachments},
                           {LibraryArgument()},
                           1};
    QCommandLineParser parser;
    QStringList positional;
    if (const auto code = ParseCommand(parser, spec, arguments, positional)) {
        return *code;
    }
    const QString folder = ExistingLibraryFolder(
        LibraryFolderOption(parser, CommandOption::Attachments, positional.first()));
    if (folder.isEmpty()) {
        return 1;
    }
    const std::optional<OpenedLibrary> library = OpenedLibrary::open(positional.first(), folder);
    if (!library) {
        return 1;
    }
    DatabaseConnection& db = library->db();
    if (!ContentTable::tableExists(db.conn(), db.dialect())) {
        Err() << "积件库还没有存放积件文字的表,请先运行 kelvastra-db reindex" << Qt::endl;
        return 1;
    }
    const std::atomic_bool never{false};
    const ContentCatchUp::Outcome outcome = ContentCatchUp::run(
        db.conn(), db.dialect(), library->context().attachmentFolder, never, [](qint64 waiting) {
            Out() << QStringLiteral("还有 %1 个积件等待读取").arg(waiting) << Qt::endl;
        });
    if (!outcome.error.isEmpty()) {
        Err() << "无法记下积件的文字:" << outcome.error << Qt::endl;
        return 1;
    }
    Out() << QStringLiteral("已读取 %1 个积件的文字:").arg(outcome.read)
          << ShownDatabase(positional.first()) << Qt::endl;
    return 0;
}
