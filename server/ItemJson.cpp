/*
 * Maps an item row to a flat JSON object, field by field.
 */
#include "server/ItemJson.h"

QJsonObject ItemJson(const ItemRow& item)
{
    QJsonObject o{{QStringLiteral("id"), item.id},
                  {QStringLiteral("name"), item.name},
                  {QStringLiteral("folder"), item.folder},
                  {QStringLiteral("user"), item.user},
                  {QStringLiteral("date"), item.date},
                  {QStringLiteral("kind"), item.kind},
                  {QStringLiteral("title"), item.title},
                  {QStringLiteral("size"), double(std::max<qint64>(item.size, 0))}};
    // A size of -1 was sent as 0 above, so this key alone tells a missing file from an empty one.
    if (item.size < 0) {
        o.insert(QStringLiteral("missing"), true);
    }
    return o;
}
