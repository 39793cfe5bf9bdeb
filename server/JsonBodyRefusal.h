#pragma once

// The body of a route that takes JSON: one object, or the request is refused before anything
// is looked at.

#include <QHttpServerResponse>
#include <QJsonObject>
#include <optional>

class QHttpServerRequest;

// 400 when the body is not a JSON object, or none with body filled.
std::optional<QHttpServerResponse> JsonBodyRefusal(const QHttpServerRequest& request,
                                                   QJsonObject& body);
