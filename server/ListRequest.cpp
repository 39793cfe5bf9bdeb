/*
 * Turns the query of a search or browse address into a checked request. Both parsers go through
 * the parameters in turn and stop at the first bad one, writing its reason to error and returning
 * nothing; when all pass, error is left alone. Kind and page are read by shared helpers, so both
 * addresses keep the same bounds. Error is written without a null check, so callers must pass a
 * real string.
 */
#include "server/ListRequest.h"

#include "storage/Schema.h"

#include <QUrlQuery>
#include <limits>

namespace {

// A missing key and an empty value both come back as an empty string; where the difference
// matters, callers ask hasQueryItem first.
QString valueOf(const QUrlQuery& query, const char* key)
{
    return query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
}

// A whole number between least and most, or nothing.
std::optional<qint64> numberOf(const QString& text, qint64 least, qint64 most)
{
    bool ok = false;
    // Empty text, stray letters and numbers too big for 64 bits all clear ok, so they are refused
    // like a number out of bounds.
    const qint64 n = text.toLongLong(&ok);
    if (!ok || n < least || n > most) {
        return std::nullopt;
    }
    return n;
}

// Absent parameters keep the defaults, offset 0 and limit 100. One that is present must be a
// number: "limit=500" passes, "limit=501" and a bare "limit=" are refused.
bool readPage(const QUrlQuery& query, PageRequest& page, QString* error)
{
    if (query.hasQueryItem(QStringLiteral("offset"))) {
        const auto offset = numberOf(valueOf(query, "offset"), 0, std::numeric_limits<int>::max());
        if (!offset) {
            *error = QStringLiteral("起始位置(offset)应是不小于 0 的整数");
            return false;
        }
        page.offset = *offset;
    }
    if (query.hasQueryItem(QStringLiteral("limit"))) {
        const auto limit = numberOf(valueOf(query, "limit"), 1, PageRequest::kMostLimit);
        if (!limit) {
            *error = QStringLiteral("每页行数(limit)应是 1 到 %1 之间的整数")
                         .arg(PageRequest::kMostLimit);
            return false;
        }
        page.limit = int(*limit);
    }
    return true;
}

// A kind code of the library, 1..6; "0" or nothing for every kind.
std::optional<int> kindOf(const QUrlQuery& query, QString* error)
{
    if (!query.hasQueryItem(QStringLiteral("kind"))) {
        return 0;
    }
    const auto kind = numberOf(valueOf(query, "kind"), 0, Schema::KindOffice);
    if (!kind) {
        *error = QStringLiteral("类型(kind)应是 0 到 %1 之间的整数").arg(int(Schema::KindOffice));
        return std::nullopt;
    }
    return int(*kind);
}

} // namespace

std::optional<SearchRequest> ParseSearchRequest(const QUrlQuery& query, QString* error)
{
    SearchRequest r;
    const QString field = valueOf(query, "field");
    if (field.isEmpty() || field == u"name") {
        r.condition = QStringLiteral("文件名");
    } else if (field == u"user") {
        r.condition = QStringLiteral("用户名");
    } else if (field == u"content") {
        r.condition = ContentCondition();
        r.byContent = true;
    } else {
        *error = QStringLiteral("查找的内容(field)只能是 name、user 或 content");
        return std::nullopt;
    }
    r.content = valueOf(query, "q");
    // size() counts UTF-16 units, so a character outside the basic plane counts as two of the 200.
    if (r.content.size() > kLongestSearchText) {
        *error = QStringLiteral("查找的文字太长(最多 %1 个字)").arg(kLongestSearchText);
        return std::nullopt;
    }
    const std::optional<int> kind = kindOf(query, error);
    if (!kind) {
        return std::nullopt;
    }
    r.kindText = *kind > 0 ? Schema::kindText(*kind) : QStringLiteral("全部");
    const QString exercises = valueOf(query, "exercises");
    if (!exercises.isEmpty() && exercises != u"0" && exercises != u"1") {
        *error = QStringLiteral("只查习题(exercises)只能是 0 或 1");
        return std::nullopt;
    }
    r.exercisesOnly = exercises == u"1";
    if (!readPage(query, r.page, error)) {
        return std::nullopt;
    }
    return r;
}

// Exactly one of kind and title must choose: kind=0 without a title is refused as no choice,
// kind=2 with a title as two.
std::optional<BrowseRequest> ParseBrowseRequest(const QUrlQuery& query, QString* error)
{
    BrowseRequest r;
    const std::optional<int> kind = kindOf(query, error);
    if (!kind) {
        return std::nullopt;
    }
    r.choice.kind = *kind;
    r.choice.title = valueOf(query, "title");
    if (r.choice.kind == 0 && r.choice.title.isEmpty()) {
        *error = QStringLiteral("请指定浏览的类型(kind)或知识分类(title)");
        return std::nullopt;
    }
    if (r.choice.kind > 0 && !r.choice.title.isEmpty()) {
        *error = QStringLiteral("类型(kind)和知识分类(title)只能指定一个");
        return std::nullopt;
    }
    if (r.choice.title.size() > kLongestSearchText) {
        *error = QStringLiteral("知识分类(title)太长");
        return std::nullopt;
    }
    r.allFolders = valueOf(query, "all") == u"1";
    // "folder=" with no value still counts as given, so an empty folder name can be asked for;
    // without the key the folder text is equally empty, and only this flag tells them apart.
    r.folderGiven = query.hasQueryItem(QStringLiteral("folder")) || r.allFolders;
    r.folder = valueOf(query, "folder");
    if (!readPage(query, r.page, error)) {
        return std::nullopt;
    }
    return r;
}
