/*
 * Parses the request's body and answers each unusable one with the same text.
 */
#include "server/JsonBodyRefusal.h"

#include "server/AuthTexts.h"
#include "server/JsonReply.h"

#include <QHttpServerRequest>
#include <QJsonDocument>

std::optional<QHttpServerResponse> JsonBodyRefusal(const QHttpServerRequest& request,
                                                   QJsonObject& body)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(request.body(), &error);
    // An array such as [1] parses without error, so the object test is needed too.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return ErrorReply(QHttpServerResponse::StatusCode::BadRequest, kUnreadableRequest);
    }
    body = doc.object();
    return std::nullopt;
}
