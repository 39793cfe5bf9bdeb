#pragma once

// Writes a small Microsoft Access (Jet 4) database file from tables held in memory, after
// the page layout that mdbtools documents (HACKING.md: the database definition page, table
// definition pages, data pages, usage maps, the MSysObjects catalog on page 2). For test
// fixtures only: no indexes, no long values beyond one data page, no deleted or added
// columns; every table's rows fit the pages it is given.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

namespace Jet4 {

enum ColumnType : quint8
{
    Boolean = 0x01,
    Integer = 0x03, // 16 bits
    LongInteger = 0x04,
    DateTime = 0x08,
    Text = 0x0a,
    LongBinary = 0x0b,
    Memo = 0x0c,
};

struct Column
{
    QString name;
    ColumnType type;
    int maxChars = 0; // text only
    bool autoNumber = false;
};

struct Table
{
    QString name;
    QList<Column> columns;
    QList<QVariantList> rows; // a null QVariant is a null value; dates as QDateTime
};

// The whole file. Text is stored the way Access stores it: in its compressed form where
// that is shorter, else as UCS-2.
QByteArray Write(const QList<Table>& tables);

} // namespace Jet4
