#pragma once

// A kelvastra-server with the uploads' routes in a process of its own, for what one process
// cannot show of itself: its memory alone, or its end by a kill. The test or benchmark starts
// its own program again with "--serve LIBRARY ATTACHMENTS STATE"; that process runs the server
// on a free loopback port with the senders of HeaderAuth, prints "port N" and serves until it
// is ended. Header-only, for whatever links the server library.

#include "server/KelvastraServer.h"
#include "server/UploadRoutes.h"
#include "support/HeaderAuth.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <cstdio>

namespace ServedProcess {

// Whether the program was started to serve (its first argument).
inline bool wanted(int argc, char* argv[])
{
    return argc > 1 && qstrcmp(argv[1], "--serve") == 0;
}

// The serving process itself: runs until it is ended.
inline int serve(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(2);
    ServerOptions o;
    o.library = args.value(0);
    o.attachments = args.value(1);
    o.stateFolder = args.value(2);
    o.listenAddress = QHostAddress::LocalHost;
    o.contentAddress = QHostAddress::LocalHost;
    o.listenPort = 0;
    o.contentPort = 0;
    o.insecureHttp = true;
    o.workers = 4;
    KelvastraServer server(o);
    server.setAuth(std::make_unique<HeaderAuth>());
    server.add(std::make_unique<UploadRoutes>());
    if (const Result<> started = server.start(); !started) {
        std::fprintf(stderr, "%s\n", qPrintable(started.error()));
        return 1;
    }
    std::printf("port %d\n", server.mainPort());
    std::fflush(stdout);
    return QCoreApplication::exec();
}

// Starts this program as a serving process over the library; its port, 0 when it did not
// start within half a minute.
inline quint16 start(QProcess& process, const QString& library, const QString& attachments,
                     const QString& state)
{
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--serve"), library, attachments, state});
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 30000 && process.waitForReadyRead(30000)) {
        while (process.canReadLine()) {
            const QByteArray line = process.readLine().trimmed();
            if (line.startsWith("port ")) {
                return quint16(line.mid(5).toUInt());
            }
        }
    }
    return 0;
}

} // namespace ServedProcess
