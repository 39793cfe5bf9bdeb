#pragma once

// What a browser asks of the library's lists, read from the query of /api/search and
// /api/browse and checked before any database is touched: the desktop's find (condition,
// text, kind, exercises only) or browse choice (a kind or a title, then a folder), and the
// page wanted. A value out of bounds is refused with the reason, in Chinese, never guessed.

#include "library/LibraryQueries.h"

#include <QString>
#include <optional>

class QUrlQuery;

struct PageRequest
{
    static constexpr int kDefaultLimit = 100;
    static constexpr int kMostLimit = 500;
    qint64 offset = 0;
    int limit = kDefaultLimit;
};

struct SearchRequest
{
    // ?field=name|user|content&q=TEXT&kind=0..6&exercises=0|1&offset=N&limit=M
    QString condition; // the desktop's find condition: "文件名", "用户名" or "内容"
    QString content;   // the text typed, "%" and "_" as wildcards
    QString kindText;  // "全部" or a kind's text
    bool exercisesOnly = false;
    bool byContent = false;
    PageRequest page;
};

struct BrowseRequest
{
    // ?kind=N or ?title=T, then &folder=F (or &all=1 for every folder), &offset, &limit
    BrowseChoice choice;
    bool folderGiven = false;
    QString folder;
    bool allFolders = false;
    PageRequest page;
};

// The longest text searched for, in characters.
constexpr int kLongestSearchText = 200;

std::optional<SearchRequest> ParseSearchRequest(const QUrlQuery& query, QString* error);
std::optional<BrowseRequest> ParseBrowseRequest(const QUrlQuery& query, QString* error);
