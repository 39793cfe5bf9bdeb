#include "server/LevelRefusal.h"

#include "server/JsonReply.h"
#include "storage/Schema.h"

std::optional<QHttpServerResponse> LevelRefusal(const ServerUser& who, int weakest,
                                                const QString& why)
{
    // A level that is none of the three (an old row's 0) has no rights at all.
    if (who.level < Schema::LevelSuperAdmin || who.level > weakest) {
        return ErrorReply(QHttpServerResponse::StatusCode::Forbidden, why);
    }
    return std::nullopt;
}
