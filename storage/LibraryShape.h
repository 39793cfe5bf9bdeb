#pragma once

// Whether a database holds a library at all: the tables and columns every library has had.
// A file of another program, an empty file or a library that lost a table is told apart
// from a library before anything is read from it or written to it.

#include <QString>
#include <QStringList>

class DatabaseConnection;

struct TableShape
{
    QString name;
    QStringList columns;
    QStringList dateColumns; // those of the columns that hold a date and time
};

// The library's own tables and the columns each must have.
QList<TableShape> LibraryTableShapes();

// Empty text when the open database has every table and column of a library; otherwise
// what is missing, in words for the user ("缺少表 tblUser", "表 tblAttachment 缺少列 FolderName").
QString LibraryShapeProblem(DatabaseConnection& db);

// The message for a database that is not a library, naming it and what is missing.
QString NotALibraryMessage(const QString& databasePath, const QString& problem);
