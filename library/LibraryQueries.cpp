#include "library/LibraryQueries.h"

#include "storage/DatabaseConnection.h"
#include "storage/Schema.h"
#include "storage/SharedState.h"

#include <QStringList>

ItemQuery FindQuery(const QString& condition, const QString& content, const QString& kindText,
                    bool exercisesOnly)
{
    const SqlDialect& d = CurrentDb().dialect();
    QStringList where;
    ItemQuery q;
    // The text is a LIKE pattern as typed: a teacher who types "%" or "_" gets the
    // wildcards, as the program has always done.
    const QString pattern = u'%' + content + u'%';
    if (condition == QStringLiteral("用户名")) {
        // A search by user spans every kind, whatever the kind box says.
        where << d.textLike(QStringLiteral("CurrentUser"));
        q.params << pattern;
    } else {
        where << d.textLike(QStringLiteral("FileName"));
        q.params << pattern;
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
    q.sql = QStringLiteral("SELECT * FROM %1 WHERE %2 %3")
                .arg(d.quote(Schema::tblAttachment), where.join(QStringLiteral(" AND ")),
                     ItemOrderBy(d));
    return q;
}

QString ItemOrderBy(const SqlDialect& d)
{
    return QStringLiteral("ORDER BY %1 NULLS FIRST, %2")
        .arg(d.quote(QStringLiteral("Date")), d.textOrder(QStringLiteral("SaveFileName")));
}
