#pragma once

// The result list's columns as a window lays them out, for the suites of the windows that
// show one (browse, find, the builders).

#include "library/ResultListView.h"

#include <QHeaderView>
#include <QList>
#include <numeric>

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

// Whether the columns are laid out for the list's width: the file name and the user at their
// designed widths, the folder and the date at least at theirs, and together exactly as wide
// as the list where it is wider than the design (no empty room on the right); a text that
// says what is wrong, empty when nothing is.
inline QString ColumnsMisfit(const ResultListView* list)
{
    const QList<int> widths = ColumnWidths(list);
    const int design = std::accumulate(kDesignColumns.begin(), kDesignColumns.end(), 0);
    const int sum = std::accumulate(widths.begin(), widths.end(), 0);
    const int room = list->viewport()->width();
    QStringList texts;
    for (int w : widths) {
        texts << QString::number(w);
    }
    const QString shown =
        QStringLiteral("columns %1 in a list of %2").arg(texts.join(u' ')).arg(room);
    if (widths.size() != 4 || widths.at(0) != kDesignColumns.at(0) ||
        widths.at(2) != kDesignColumns.at(2) || widths.at(1) < kDesignColumns.at(1) ||
        widths.at(3) < kDesignColumns.at(3) || sum != std::max(room, design)) {
        return shown;
    }
    return {};
}
