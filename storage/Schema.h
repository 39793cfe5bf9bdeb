#pragma once

// The tables of a library, their kind and level codes, and the statements that make them.

#include "storage/SqlDialect.h"

#include <QString>
#include <QStringList>

namespace Schema {

inline const QString tblUser = QStringLiteral("tblUser");
inline const QString tblAttachment = QStringLiteral("tblAttachment");
inline const QString tblUsage = QStringLiteral("使用时间");

// Columns of tblUser.
inline const QString colUserName = QStringLiteral("UserName");
inline const QString colPassword = QStringLiteral("Password");
inline const QString colUserLevel = QStringLiteral("UserLevel");
inline const QString colUserID = QStringLiteral("UserID");

// Kind codes of library items (tblAttachment.tblFileKind).
enum FileKind : int
{
    KindFolder = 1,
    KindText = 2,
    KindImage = 3,
    KindMedia = 4,
    KindSound = 5,
    KindOffice = 6,
};

// Level codes of users (tblUser.UserLevel).
enum UserLevel : int
{
    LevelSuperAdmin = 1,
    LevelTeacher = 2,
    LevelStudent = 3,
};

// "文件夹" ... "Office软件"; empty for an unknown code.
QString kindText(int kind);
// The code of a kind text, or 0 when the text names no kind.
int kindFromText(const QString& text);
// "超级管理员", "教师", "学生"; empty for an unknown code.
QString levelText(int level);
int levelFromText(const QString& text);

// The titles that import windows record and knowledge-area browse windows select by.
QStringList itemTitles();

// The indexes that keep the import's duplicate test, browse and the exercise filter fast on
// a large library. A library works without them; each statement adds one if it is missing.
// concurrently (PostgreSQL): built while other connections write, each statement outside a
// transaction; one stopped half way leaves an invalid index, which the server does not use.
QStringList indexStatements(const SqlDialect& dialect, bool concurrently = false);
// The indexes of the items' table that indexStatements makes, by name, and the names of their
// earlier forms, which a library of an older layout still has.
QStringList indexNames();
QStringList earlierIndexNames();

// The statements that make an empty library, in order (the indexes above included).
QStringList createStatements(const SqlDialect& dialect);

} // namespace Schema
