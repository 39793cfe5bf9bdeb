/*
 * Builds JSON answers that no cache may store, errors being an object with the single key "error"
 * sent through the same path.
 */
#include "server/JsonReply.h"

QHttpServerResponse JsonReply(const QJsonObject& body, QHttpServerResponse::StatusCode status)
{
    QHttpServerResponse response(body, status);
    response.setHeader("Cache-Control", "no-store");
    return response;
}

QHttpServerResponse ErrorReply(QHttpServerResponse::StatusCode status,
                               const QString& chineseMessage)
{
    return JsonReply(QJsonObject{{QStringLiteral("error"), chineseMessage}}, status);
}
