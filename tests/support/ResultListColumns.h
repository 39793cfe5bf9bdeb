#pragma once

// The result list's columns as a window lays them out, for the suites of the windows that
// show one (browse, find, the builders).

#include "library/ResultListView.h"

#include <QList>

// The designed widths of the four columns: 2440, 1440, 1440 and 1440 twips.
inline const QList<int> kDesignColumns = {163, 96, 96, 96};

inline QList<int> ColumnWidths(const ResultListView* list)
{
    QList<int> widths;
    for (int c = 0; c < list->model()->columnCount(); ++c) {
        widths << list->columnWidth(c);
    }
    return widths;
}
