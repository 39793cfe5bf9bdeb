#pragma once

// One table's rows held in memory: its column names as the database spells them, and its rows
// as values in column order (a null QVariant for a null value). Columns are found ignoring
// letter case, as both our engines and the old Access engine find them.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

struct TableRows
{
    QStringList columns;
    QList<QVariantList> rows;

    // The index of a column; -1 when the table has none of that name.
    int column(const QString& name) const
    {
        for (int i = 0; i < columns.size(); ++i) {
            if (columns.at(i).compare(name, Qt::CaseInsensitive) == 0) {
                return i;
            }
        }
        return -1;
    }
    // The value of a row's column; a null QVariant when the table has no such column.
    QVariant value(int row, const QString& name) const
    {
        const int k = column(name);
        return k < 0 ? QVariant() : rows.at(row).value(k);
    }
};
