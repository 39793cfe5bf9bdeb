/*
 * Passes a response from one future to another by way of a watcher living in the context object.
 * The watcher's slot holds a copy of the answer's interface, which shares its state with the
 * future returned to the caller, so the result reported there arrives in that future.
 */
#include "server/HandlerAnswer.h"

#include "server/JsonReply.h"

#include <QFutureInterface>
#include <QFutureWatcher>

QFuture<QHttpServerResponse> AnswerOnHandlerThread(QObject* context,
                                                   QFuture<QHttpServerResponse> work)
{
    QFutureInterface<QHttpServerResponse> answer;
    answer.reportStarted();
    auto* watcher = new QFutureWatcher<QHttpServerResponse>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, answer]() mutable {
        QFuture<QHttpServerResponse> done = watcher->future();
        if (done.isValid() && done.resultCount() > 0) {
            answer.reportAndMoveResult(done.takeResult());
        } else {
            // The work was given up (the server is stopping).
            answer.reportAndMoveResult(
                ErrorReply(QHttpServerResponse::StatusCode::ServiceUnavailable,
                           QStringLiteral("服务器正在停止,请稍后再试。")));
        }
        answer.reportFinished();
        watcher->deleteLater();
    });
    // Set only after the connection is made, so that work already finished by now still reaches
    // the slot.
    watcher->setFuture(work);
    return answer.future();
}

QFuture<QHttpServerResponse> ReadyAnswer(QHttpServerResponse&& response)
{
    QFutureInterface<QHttpServerResponse> answer;
    answer.reportStarted();
    answer.reportAndMoveResult(std::move(response));
    answer.reportFinished();
    return answer.future();
}
