#pragma once

// Hands the answer of work done on a worker back to the thread of the HTTP handlers.
//
// QHttpServer 6.4 takes the answer out of the future a handler returns from within a
// continuation, and taking a result resets the future's state; a future that a QPromise
// stands behind (every QFuture::then() makes one) then looks unfinished to the promise's
// destructor, which runs the continuation a second time, on a response already sent: a crash.
// So the routes attach nothing to a worker's future. Here a watcher (told through events, not
// through a continuation) hands the answer to a plain future interface, finished on the
// handlers' own thread after the handler has returned it, so that QHttpServer's continuation
// is always attached before the answer is there, and runs once.

#include <QFuture>
#include <QHttpServerResponse>

class QObject;

// context: an object of the handlers' thread (the QHttpServer), which the answer waits in.
QFuture<QHttpServerResponse> AnswerOnHandlerThread(QObject* context,
                                                   QFuture<QHttpServerResponse> work);

// An answer that is there at once.
QFuture<QHttpServerResponse> ReadyAnswer(QHttpServerResponse&& response);
