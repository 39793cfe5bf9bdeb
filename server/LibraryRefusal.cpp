/*
 * Lets a library through only with a database object that is open and an attachment folder that is
 * named. The pointer is tested first, so a context without a database gives 503 instead of a null
 * dereference.
 */
#include "server/LibraryRefusal.h"

#include "server/JsonReply.h"
#include "storage/DatabaseConnection.h"

std::optional<QHttpServerResponse> LibraryRefusal(const LibraryContext& library)
{
    if (library.db && library.db->isOpen() && !library.attachmentFolder.isEmpty()) {
        return std::nullopt;
    }
    return ErrorReply(QHttpServerResponse::StatusCode::ServiceUnavailable,
                      QStringLiteral("无法连接积件库的数据库,请稍后再试或告知管理员"));
}
