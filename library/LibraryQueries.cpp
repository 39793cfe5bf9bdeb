#include "library/LibraryQueries.h"

#include "storage/ContentTable.h"
#include "storage/DatabaseConnection.h"
#include "storage/FolderLists.h"
#include "storage/Schema.h"
#include "storage/SearchIndex.h"

#include <QSqlQuery>
#include <QStringList>

namespace {

// A user's items in the list's order, with the list's columns; a library made by an earlier
// version has the same order without the columns.
const QString kUserListIndex = QStringLiteral("tblAttachment_userlist");
const QString kUserOrderIndex = QStringLiteral("tblAttachment_userorder");
// The items of a title ("习题") by folder.
const QString kExercisesIndex = QStringLiteral("tblAttachment_titlefolder");

// The index of the users' items that the library has, empty for none.
QString userIndexOf(DatabaseConnection& db)
{
    for (const QString& index : {kUserListIndex, kUserOrderIndex}) {
        if (SearchIndex::indexExists(db, index)) {
            return index;
        }
    }
    return {};
}

// The users whose name fits the pattern, found by stepping from one distinct user name to the
// next along the index of the users' items, which starts with the user: a library has few
// users and many items. A condition choosing their rows, with its values appended to params;
// empty when that index is missing, which would make each step read the whole table.
QString usersFitting(DatabaseConnection& db, const QString& pattern, const QString& index,
                     QVariantList& params)
{
    const SqlDialect& d = db.dialect();
    // A text of wildcards alone fits every user: reading the whole table is quicker.
    if (SearchIndex::literalParts(pattern).isEmpty() || index.isEmpty()) {
        return {};
    }
    // The user as the index holds it: compared ignoring letter case.
    const QString user = d.engine() == SqlDialect::PostgreSQL
                             ? QStringLiteral("lower(currentuser)")
                             : QStringLiteral("CurrentUser COLLATE NOCASE");
    QSqlQuery q(db.conn());
    q.prepare(QStringLiteral("WITH RECURSIVE u(name) AS (SELECT min(%1) FROM %2 UNION ALL "
                             "SELECT (SELECT min(%1) FROM %2 WHERE %1 > u.name) FROM u WHERE "
                             "u.name IS NOT NULL) SELECT u.name FROM u WHERE %3")
                  .arg(user, d.quote(Schema::tblAttachment), d.textLike(QStringLiteral("name"))));
    q.addBindValue(pattern);
    if (!q.exec()) {
        return {};
    }
    QStringList marks;
    while (q.next()) {
        marks << QStringLiteral("?");
        params << q.value(0);
    }
    if (marks.isEmpty()) {
        return QStringLiteral("1 = 0");
    }
    // One user, the usual search, is an equality: the index then gives the rows in the list's
    // order, and nothing is sorted.
    return marks.size() == 1 ? user + QStringLiteral(" = ?")
                             : QStringLiteral("%1 IN (%2)").arg(user, marks.join(u','));
}

} // namespace

QString ContentCondition()
{
    return QStringLiteral("内容");
}

ItemQuery FindQuery(DatabaseConnection& db, const QString& condition, const QString& content,
                    const QString& kindText, bool exercisesOnly)
{
    const SqlDialect& d = db.dialect();
    QStringList where;
    ItemQuery q;
    // The text is a LIKE pattern as typed: a teacher who types "%" or "_" gets the
    // wildcards, as the program has always done.
    const QString pattern = u'%' + content + u'%';
    // SQLite's planner, knowing how many rows a user has but not how many users fit, prefers
    // reading the whole table in list order to reading the few rows found and sorting them.
    QString indexToUse;
    // The indexes only narrow the rows; the LIKE decides which of them are found, so that
    // the rows are the same with or without an index.
    if (condition == QStringLiteral("用户名")) {
        // A search by user spans every kind, whatever the kind box says.
        const QString index = userIndexOf(db);
        const QString users = usersFitting(db, pattern, index, q.params);
        if (!users.isEmpty()) {
            where << users;
            indexToUse = index;
        }
        where << d.textLike(QStringLiteral("CurrentUser"));
        q.params << pattern;
    } else {
        if (condition == ContentCondition()) {
            // The texts found are few against the items: their items are read by stored name.
            where << ContentTable::condition(db, content, q.params);
            if (ContentTable::tableExists(db.conn(), d)) {
                indexToUse = ContentTable::itemIndex();
            }
        } else {
            const QString names = SearchIndex::narrowing(db, content, q.params);
            if (!names.isEmpty()) {
                where << names;
                indexToUse = SearchIndex::nameIndex();
            }
            where << d.textLike(QStringLiteral("FileName"));
            q.params << pattern;
        }
        // Only an entry of the kind list narrows the search; "全部" and any other typed
        // text search every kind.
        const int kind = Schema::kindFromText(kindText);
        if (kind > 0) {
            where << QStringLiteral("%1 = ?").arg(d.quote(QStringLiteral("tblFileKind")));
            q.params << kind;
        }
    }
    if (exercisesOnly) {
        where << d.textEquals(QStringLiteral("title"));
        q.params << QStringLiteral("习题");
    }
    QString from = d.quote(Schema::tblAttachment);
    if (d.engine() == SqlDialect::SQLite) {
        if (!indexToUse.isEmpty()) {
            from += QStringLiteral(" INDEXED BY ") + indexToUse;
        } else if (!SearchIndex::literalParts(content).isEmpty() &&
                   !(exercisesOnly && SearchIndex::indexExists(db, kExercisesIndex))) {
            // Without an index that narrows the rows, the planner would rather walk the index
            // of the list's order and fetch every row of the table one by one than sort the
            // few that match: several times slower than one plain pass over the table. A text
            // of wildcards alone lists everything, which that walk gives in order as it reads;
            // the exercises are few, and their index narrows them.
            from += QStringLiteral(" NOT INDEXED");
        }
    }
    q.sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3 %4")
                .arg(ItemListColumns(d), from, where.join(QStringLiteral(" AND ")), ItemOrderBy(d));
    return q;
}

namespace {

QString browseCondition(const SqlDialect& d, const BrowseChoice& choice, QVariantList& params)
{
    if (choice.kind > 0) {
        params << choice.kind;
        return d.quote(QStringLiteral("tblFileKind")) + QStringLiteral(" = ?");
    }
    params << choice.title;
    return d.textEquals(QStringLiteral("title"));
}

} // namespace

ItemQuery FolderListQuery(DatabaseConnection& db, const BrowseChoice& choice)
{
    const SqlDialect& d = db.dialect();
    ItemQuery q;
    const bool byKind = choice.kind > 0;
    // A library has far fewer folders than items: the list of the folders of each kind and
    // title, where the library has it, holds one row per folder as written.
    const bool lists = FolderLists::isPresent(db);
    const QString table =
        lists ? d.quote(FolderLists::table(byKind)) : d.quote(Schema::tblAttachment);
    const QString index = byKind ? QStringLiteral("tblAttachment_kindfolder")
                                 : QStringLiteral("tblAttachment_titlefolder");
    if (!lists && d.engine() == SqlDialect::PostgreSQL && SearchIndex::indexExists(db, index)) {
        // Without the lists the server steps from each folder name to the next along the
        // index of the choice and its folders, instead of reading every item of the choice.
        // Each step is "the least name after this one", in the column's own comparison, as
        // GROUP BY and ORDER BY compare. (SQLite reads the index's entries quicker than it
        // takes such steps.)
        const QString folderName = d.quote(QStringLiteral("FolderName"));
        const QString condition = browseCondition(d, choice, q.params);
        browseCondition(d, choice, q.params);
        q.sql = QStringLiteral("WITH RECURSIVE f(n, name) AS (SELECT 1, (SELECT min(%1) FROM %2 "
                               "WHERE %3 AND %1 <> '') UNION ALL SELECT f.n + 1, (SELECT min(%1) "
                               "FROM %2 WHERE %3 AND %1 > f.name) FROM f WHERE f.name IS NOT "
                               "NULL) SELECT name AS %1 FROM f WHERE name IS NOT NULL ORDER BY n")
                    .arg(folderName, table, condition);
        return q;
    }
    const QString folder = table + u'.' + d.quote(QStringLiteral("FolderName"));
    // Folders whose names differ only in letter case are one where the column ignores it
    // (SQLite): each is listed once, in the spelling that comes first by character codes,
    // whichever table the list is read from. The server tells them apart.
    const QString shown = d.engine() == SqlDialect::SQLite
                              ? QStringLiteral("min(%1 COLLATE BINARY)").arg(folder)
                              : folder;
    // Items without a folder have no entry of their own; the all-folders entry lists them.
    q.sql = QStringLiteral("SELECT %1 AS %2 FROM %3 WHERE %4 AND %5 IS NOT NULL AND %5 <> '' "
                           "GROUP BY %5 ORDER BY %5")
                .arg(shown, d.quote(QStringLiteral("FolderName")), table,
                     browseCondition(d, choice, q.params), folder);
    return q;
}

ItemQuery FolderItemsQuery(const SqlDialect& d, const BrowseChoice& choice, const QString& folder,
                           bool allFolders)
{
    ItemQuery q;
    q.sql = QStringLiteral("SELECT %1 FROM %2 WHERE ")
                .arg(ItemListColumns(d), d.quote(Schema::tblAttachment)) +
            browseCondition(d, choice, q.params);
    if (!allFolders) {
        // An exact match, with the column's own comparison, the same one that made the
        // folder list distinct: "_" and "%" in a folder's name are characters like any
        // other, so an entry never lists items of a folder whose name merely fits a pattern.
        q.sql += QStringLiteral(" AND ") + d.quote(QStringLiteral("FolderName")) +
                 QStringLiteral(" = ?");
        q.params << folder;
    }
    q.sql += u' ' + ItemOrderBy(d);
    return q;
}

QString ItemListColumns(const SqlDialect& d)
{
    // The lists read tens of thousands of rows at a time, and the drivers' own conversions
    // cost more than the query: SQLite's turns every text into UTF-16 a character at a time,
    // where the list decodes the bytes itself and decodes a folder or user that many rows
    // share once; PostgreSQL's makes every date a local date-time, where the list needs only
    // the stored day and time. The columns keep their names for those who read them by name.
    QStringList columns;
    for (const char* name : {"SaveFileName", "FileName", "FolderName", "CurrentUser", "Date"}) {
        const QString c = d.quote(QLatin1String(name));
        if (d.engine() == SqlDialect::SQLite) {
            columns << QStringLiteral("CAST(%1 AS BLOB) AS %1").arg(c);
        } else if (qstrcmp(name, "Date") == 0) {
            columns << QStringLiteral("to_char(%1, 'YYYY-MM-DD HH24:MI:SS') AS %1").arg(c);
        } else {
            columns << c;
        }
    }
    return columns.join(QStringLiteral(", "));
}

QString ItemOrderBy(const SqlDialect& d)
{
    // The table's own columns, not the list's columns of the same names, which hold the
    // values in another form and have no index.
    const QString t = d.quote(Schema::tblAttachment) + u'.';
    return QStringLiteral("ORDER BY %1 NULLS FIRST, %2")
        .arg(t + d.quote(QStringLiteral("Date")), t + d.textOrder(QStringLiteral("SaveFileName")));
}
