// kelvastra-db reindex: adds the indexes that a large library needs to a library made before
// they existed (or by hand), and builds the file-name index of the find command afresh. A
// library without them works, only slower.

#include "storage/ContentTable.h"
#include "storage/DatabaseAddress.h"
#include "storage/DatabaseConnection.h"
#include "storage/IndexBuild.h"
#include "storage/LibraryIndexes.h"
#include "storage/Schema.h"
#include "tools/db/CommandLine.h"
#include "tools/db/Commands.h"
#include "tools/db/OpenedLibrary.h"

#include <QCommandLineParser>
#include <QSqlDatabase>
#include <QSqlError>

int ReindexCommand(const QStringList& arguments)
{
    const CommandSpec spec{QStringLiteral("reindex"),
                           QStringLiteral("LIBRARY"),
                           QStringLiteral("给积件库加上查找、浏览和导入所用的索引(已有的不变),"
                                          "并重建文件名索引、浏览用的文件夹列表和积件文字的索引。"),
                           {},
                           {LibraryArgument()},
                           1};
    QCommandLineParser parser;
    QStringList positional;
    if (const auto code = ParseCommand(parser, spec, arguments, positional)) {
        return *code;
    }
    const std::optional<OpenedLibrary> library = OpenedLibrary::open(positional.first(), {});
    if (!library) {
        return 1;
    }
    DatabaseConnection& db = library->db();
    // What a stopped or killed build of the program left half-made goes first: the statements
    // below would take it for built.
    if (const Result<> dropped = IndexBuild::dropHalfBuilt(db.conn(), db.dialect()); !dropped) {
        Err() << "无法删除建了一半的索引:" << dropped.error() << Qt::endl;
        return 1;
    }
    const QStringList statements = Schema::indexStatements(db.dialect());
    for (int i = 0; i < statements.size(); ++i) {
        // Each index is built in one statement: one that fails leaves nothing half-made.
        if (!db.Execute(statements.at(i))) {
            Err() << "无法建立索引:" << db.lastError() << Qt::endl;
            return 1;
        }
        Out() << QStringLiteral("索引 %1/%2 已就绪").arg(i + 1).arg(statements.size()) << Qt::endl;
    }
    // The file-name index and the folder lists are made anew, all of it in one transaction:
    // until it commits, the program reads the whole table and finds the same items.
    QSqlDatabase conn = db.conn();
    if (!conn.transaction()) {
        Err() << "无法建立文件名索引和文件夹列表:" << conn.lastError().text() << Qt::endl;
        return 1;
    }
    int shown = -1;
    const Result<> built = LibraryIndexes::build(conn, db.dialect(), [&shown](int done, int total) {
        const int percent = done * 100 / std::max(total, 1);
        if (percent / 10 != shown / 10) {
            shown = percent;
            Out() << QStringLiteral("文件名索引和文件夹列表:%1%").arg(percent) << Qt::endl;
        }
    });
    if (!built || !conn.commit()) {
        const QString error = built ? conn.lastError().text() : built.error();
        conn.rollback();
        Err() << "无法建立文件名索引和文件夹列表:" << error << Qt::endl;
        return 1;
    }
    // The table of the items' texts, and its index made afresh from the texts it holds.
    if (!conn.transaction()) {
        Err() << "无法建立积件文字的索引:" << conn.lastError().text() << Qt::endl;
        return 1;
    }
    const Result<> texts = ContentTable::build(conn, db.dialect());
    if (!texts || !conn.commit()) {
        const QString error = texts ? conn.lastError().text() : texts.error();
        conn.rollback();
        Err() << "无法建立积件文字的索引:" << error << Qt::endl;
        return 1;
    }
    Out() << "积件文字的索引已就绪" << Qt::endl;
    // Fresh statistics, so that the engine chooses the new indexes.
    if (!db.Execute(QStringLiteral("ANALYZE"))) {
        Err() << "无法更新数据库的统计信息:" << db.lastError() << Qt::endl;
        return 1;
    }
    Out() << "索引已建好:" << ShownDatabase(positional.first()) << Qt::endl;
    return 0;
}
