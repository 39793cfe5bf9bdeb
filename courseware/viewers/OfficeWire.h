#pragma once

// The messages between the viewer module and kelvastra-office (tools/office): each one a 32-bit
// big-endian length and that many bytes of compact JSON. Both sides include this file and nothing
// else of each other. The module sends requests ("op", and an "id" that the answer repeats); the
// helper answers each with "ok" (and "reason" in Chinese, "detail" in LibreOffice's words, when
// not), tells "changed" events of a document (what LibreOffice painted anew, new page sizes,
// and "modified" when the document came to differ from its file or stopped to), and four times
// a second {"event": "alive",
// "stalled": ms}: how long LibreOffice has worked on the current request without a sign of life.

#include <QByteArray>
#include <QIODevice>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>
#include <optional>

namespace OfficeWire {

inline QByteArray frame(const QJsonObject& message)
{
    const QByteArray body = QJsonDocument(message).toJson(QJsonDocument::Compact);
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(quint32(body.size()), out.data());
    return out + body;
}

// Takes one whole message off the front of buffer, if one has arrived.
inline std::optional<QJsonObject> take(QByteArray& buffer)
{
    if (buffer.size() < 4) {
        return std::nullopt;
    }
    const quint32 length = qFromBigEndian<quint32>(buffer.constData());
    if (quint32(buffer.size()) < 4 + length) {
        return std::nullopt;
    }
    const QJsonObject message = QJsonDocument::fromJson(buffer.mid(4, length)).object();
    buffer.remove(0, 4 + length);
    return message;
}

} // namespace OfficeWire
