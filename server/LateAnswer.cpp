#include "server/LateAnswer.h"

#include "server/ServerOptions.h"

#include <QObject>
#include <QPointer>
#include <QTcpSocket>

LateAnswer::LateAnswer(const ServerOptions& options)
    : m_context(std::make_unique<QObject>()),
      m_headers(SecurityHeaders::mainOrigin(!options.insecureHttp, options.contentOrigin()))
{
}

LateAnswer::~LateAnswer() = default;

void LateAnswer::send(QHttpServerResponder&& responder, QHttpServerResponse&& response) const
{
    for (const auto& [name, value] : m_headers) {
        if (!response.hasHeader(name)) {
            response.addHeader(name, value);
        }
    }
    response.write(std::move(responder));
}

void LateAnswer::sendLater(QHttpServerResponder&& responder,
                           QFuture<QHttpServerResponse>&& answer) const
{
    auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
    const QPointer<QTcpSocket> socket = held->socket();
    answer.then(m_context.get(), [this, held, socket](QHttpServerResponse&& response) {
        if (socket && socket->state() == QAbstractSocket::ConnectedState) {
            send(std::move(*held), std::move(response));
        }
    });
}
