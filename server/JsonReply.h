#pragma once

// The answers of the JSON routes: a JSON object, or an error whose body is
// {"error": "<Chinese message>"}. Neither is ever kept by a browser or a proxy (Cache-Control:
// no-store): they hold the library's rows and the user's rights of this moment.

#include <QHttpServerResponse>
#include <QJsonObject>
#include <QString>

QHttpServerResponse
JsonReply(const QJsonObject& body,
          QHttpServerResponse::StatusCode status = QHttpServerResponse::StatusCode::Ok);
QHttpServerResponse ErrorReply(QHttpServerResponse::StatusCode status,
                               const QString& chineseMessage);
