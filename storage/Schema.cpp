#include "storage/Schema.h"

#include "storage/ContentTable.h"

namespace Schema {

namespace {
const QStringList kKindTexts = {
    QStringLiteral("文件夹"),    QStringLiteral("文本"), QStringLiteral("图片"),
    QStringLiteral("动画,视频"), QStringLiteral("音频"), QStringLiteral("Office软件"),
};
const QStringList kLevelTexts = {
    QStringLiteral("超级管理员"),
    QStringLiteral("教师"),
    QStringLiteral("学生"),
};
} // namespace

QString kindText(int kind)
{
    return kind >= 1 && kind <= kKindTexts.size() ? kKindTexts.at(kind - 1) : QString();
}

int kindFromText(const QString& text)
{
    return int(kKindTexts.indexOf(text)) + 1;
}

QString levelText(int level)
{
    return level >= 1 && level <= kLevelTexts.size() ? kLevelTexts.at(level - 1) : QString();
}

int levelFromText(const QString& text)
{
    return int(kLevelTexts.indexOf(text)) + 1;
}

QStringList itemTitles()
{
    return {
        QStringLiteral("导入文件夹"),   QStringLiteral("导入文本"),
        QStringLiteral("导入图片"),     QStringLiteral("导入动画,视频"),
        QStringLiteral("导入音频文件"), QStringLiteral("导入Office软件"),
        QStringLiteral("力学知识"),     QStringLiteral("光学知识"),
        QStringLiteral("电学知识"),     QStringLiteral("习题"),
    };
}

namespace {

// The tables and the indexes every library has had.
QStringList tableStatements(const SqlDialect& d)
{
    const QString user = d.quote(tblUser);
    const QString item = d.quote(tblAttachment);
    const QString usage = d.quote(tblUsage);
    if (d.engine() == SqlDialect::PostgreSQL) {
        // Names in lower case (what unquoted names fold to), so that statements written with
        // the usual mixed-case names work unchanged.
        return {
            QStringLiteral(
                "CREATE TABLE %1 (username text, password text, userlevel integer, userid integer)")
                .arg(user),
            QStringLiteral("CREATE TABLE %1 (filename text, savefilename text, foldername text, "
                           "tblfilekind integer, title text, currentuser text, "
                           "\"date\" timestamp(0) DEFAULT LOCALTIMESTAMP(0))")
                .arg(item),
            QStringLiteral("CREATE TABLE %1 (登陆时间 timestamp(0), 离开时间 timestamp(0), "
                           "使用分钟 integer, 用户名 text)")
                .arg(usage),
            QStringLiteral("CREATE INDEX tbluser_name ON %1 (lower(username))").arg(user),
            QStringLiteral("CREATE INDEX tblattachment_save ON %1 (savefilename)").arg(item),
            QStringLiteral("CREATE INDEX tblattachment_kind ON %1 (tblfilekind)").arg(item),
            // The order item lists come in: long lists need not be sorted as they are read.
            QStringLiteral("CREATE INDEX tblattachment_order ON %1 "
                           "(\"date\" NULLS FIRST, savefilename COLLATE \"C\" NULLS FIRST)")
                .arg(item),
        };
    }
    // Text columns compare ignoring letter case; queries also say so themselves, so that a
    // library made elsewhere without these collations behaves the same.
    return {
        QStringLiteral("CREATE TABLE %1 (UserName TEXT COLLATE NOCASE, Password TEXT, "
                       "UserLevel INTEGER, UserID INTEGER)")
            .arg(user),
        QStringLiteral("CREATE TABLE %1 (FileName TEXT COLLATE NOCASE, "
                       "SaveFileName TEXT COLLATE NOCASE, FolderName TEXT COLLATE NOCASE, "
                       "tblFileKind INTEGER, title TEXT COLLATE NOCASE, "
                       "CurrentUser TEXT COLLATE NOCASE, "
                       "\"Date\" DATETIME DEFAULT (datetime('now','localtime')))")
            .arg(item),
        QStringLiteral("CREATE TABLE %1 (\"登陆时间\" DATETIME, \"离开时间\" DATETIME, "
                       "\"使用分钟\" INTEGER, \"用户名\" TEXT COLLATE NOCASE)")
            .arg(usage),
        QStringLiteral("CREATE INDEX tblUser_name ON %1 (UserName COLLATE NOCASE)").arg(user),
        QStringLiteral("CREATE INDEX tblAttachment_save ON %1 (SaveFileName)").arg(item),
        QStringLiteral("CREATE INDEX tblAttachment_kind ON %1 (tblFileKind)").arg(item),
        QStringLiteral(
            "CREATE INDEX tblAttachment_order ON %1 (\"Date\", SaveFileName COLLATE BINARY)")
            .arg(item),
        QStringLiteral("PRAGMA user_version = 1"),
    };
}

} // namespace

QStringList indexNames()
{
    return {QStringLiteral("tblAttachment_owner"), QStringLiteral("tblAttachment_userlist"),
            QStringLiteral("tblAttachment_kindfolder"),
            QStringLiteral("tblAttachment_titlefolder")};
}

QStringList earlierIndexNames()
{
    return {QStringLiteral("tblAttachment_userorder")};
}

QStringList indexStatements(const SqlDialect& d, bool concurrently)
{
    const QString item = d.quote(tblAttachment);
    if (d.engine() == SqlDialect::PostgreSQL) {
        // Text comparisons that ignore letter case are written lower(x) = lower(?): the
        // indexes are on the same expressions.
        QStringList statements = {
            // The import's test for an item of the same user, name and folder.
            QStringLiteral("CREATE INDEX IF NOT EXISTS tblattachment_owner ON %1 "
                           "(lower(currentuser), lower(filename), lower(foldername))")
                .arg(item),
            // Find by user: a user's items in the list's order, with every column the list
            // shows, so that the rows come from the index alone.
            QStringLiteral("CREATE INDEX IF NOT EXISTS tblattachment_userlist ON %1 "
                           "(lower(currentuser), \"date\" NULLS FIRST, savefilename COLLATE \"C\" "
                           "NULLS FIRST) INCLUDE (currentuser, filename, foldername)")
                .arg(item),
            // Its earlier form, without the list's columns.
            QStringLiteral("DROP INDEX IF EXISTS tblattachment_userorder"),
            // Browse by kind: the folders of a kind, and the items of one folder.
            QStringLiteral("CREATE INDEX IF NOT EXISTS tblattachment_kindfolder ON %1 "
                           "(tblfilekind, foldername)")
                .arg(item),
            // Browse by knowledge area, and the builders' exercises ("习题").
            QStringLiteral("CREATE INDEX IF NOT EXISTS tblattachment_titlefolder ON %1 "
                           "(lower(title), foldername)")
                .arg(item),
        };
        // Built beside the other connections' reads and writes, each in a transaction of its
        // own, where the library is in use.
        if (concurrently) {
            for (QString& statement : statements) {
                statement.replace(QStringLiteral("CREATE INDEX IF"),
                                  QStringLiteral("CREATE INDEX CONCURRENTLY IF"));
                statement.replace(QStringLiteral("DROP INDEX IF"),
                                  QStringLiteral("DROP INDEX CONCURRENTLY IF"));
            }
        }
        return statements;
    }
    // The columns compare ignoring letter case; queries say COLLATE NOCASE themselves, and so
    // do the indexes, so that they serve a hand-made table without the column collations too.
    // The folder column keeps the column's own collation, which browse's "FolderName = ?"
    // and its ORDER BY use.
    return {
        QStringLiteral("CREATE INDEX IF NOT EXISTS tblAttachment_owner ON %1 (CurrentUser "
                       "COLLATE NOCASE, FileName COLLATE NOCASE, FolderName COLLATE NOCASE)")
            .arg(item),
        // Find by user: a user's items in the list's order, with every column the list shows,
        // so that the rows come from the index alone: a user has thousands of items, spread
        // over the whole table.
        QStringLiteral("CREATE INDEX IF NOT EXISTS tblAttachment_userlist ON %1 (CurrentUser "
                       "COLLATE NOCASE, \"Date\", SaveFileName COLLATE BINARY, FileName, "
                       "FolderName)")
            .arg(item),
        // Its earlier form, without the list's columns.
        QStringLiteral("DROP INDEX IF EXISTS tblAttachment_userorder"),
        QStringLiteral(
            "CREATE INDEX IF NOT EXISTS tblAttachment_kindfolder ON %1 (tblFileKind, FolderName)")
            .arg(item),
        QStringLiteral("CREATE INDEX IF NOT EXISTS tblAttachment_titlefolder ON %1 "
                       "(title COLLATE NOCASE, FolderName)")
            .arg(item),
    };
}

QStringList createStatements(const SqlDialect& d)
{
    return tableStatements(d) + indexStatements(d) + ContentTable::createStatements(d);
}

} // namespace Schema
