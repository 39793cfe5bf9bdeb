// kelvastra-office: hosts LibreOfficeKit for the viewers, in a process of its own so that a
// crash or a hang inside LibreOffice never takes the program down. It listens on the local
// socket named by its first argument and serves one connection, the viewer module's, for all
// its views. Tiles go back through shared memory that the module makes.
//
// This thread only talks to the module; LibreOffice is called on a thread of its own
// (OfficeHost), so that this one keeps saying, four times a second, that the helper lives and
// how long LibreOffice has been at its current request without a sign of life. The helper ends
// with the module: when the connection closes, when its standard input (a pipe from the
// module) reaches its end, or, on Linux, when the module's process dies (the system sends it
// SIGTERM then). Each way it closes its documents, so that LibreOffice takes their owner files
// away, and ends within two seconds whatever LibreOffice does.
//
//   kelvastra-office SOCKET PROFILE_FOLDER [LIBREOFFICE_PROGRAM_FOLDER]

#include "courseware/viewers/OfficeWire.h"
#include "tools/office/OfficeHost.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kHeartbeatMs = 250;

// Closes the documents when LibreOffice is free to (it takes its owner files away), else the
// helper just ends a moment later.
void leaveSoon(OfficeHost* host)
{
    QMetaObject::invokeMethod(
        host, [host] { host->leave(); }, Qt::QueuedConnection);
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        _exit(0);
    }).detach();
}

// The module keeps the other end of standard input: its end, however the module ended.
void leaveWithStandardInput(OfficeHost* host)
{
    std::thread([host] {
        char buffer[256];
        while (true) {
            const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (got == 0 || (got < 0 && errno != EINTR)) {
                leaveSoon(host);
                return;
            }
        }
    }).detach();
}

int g_told[2] = {-1, -1}; // SIGTERM's note to the thread that acts on it

void noteTermination(int)
{
    const char note = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_told[1], &note, 1);
}

// The module's end sends SIGTERM too (see OfficeProcess): the documents are closed as above.
void leaveWhenTold(OfficeHost* host)
{
    if (::pipe2(g_told, O_CLOEXEC) != 0) {
        return;
    }
    std::thread([host] {
        char note = 0;
        while (::read(g_told[0], &note, 1) < 0 && errno == EINTR) {
        }
        leaveSoon(host);
    }).detach();
    struct sigaction action = {};
    action.sa_handler = noteTermination;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        fprintf(stderr, "usage: kelvastra-office SOCKET PROFILE_FOLDER [PROGRAM_FOLDER]\n");
        return 2;
    }
    const QString program =
        args.size() > 3 ? args.at(3) : QStringLiteral("/usr/lib/libreoffice/program");

    QThread office;
    office.start();
    auto* host = new OfficeHost;
    host->moveToThread(&office);
    leaveWithStandardInput(host);
    leaveWhenTold(host);
    bool started = false;
    QMetaObject::invokeMethod(
        host, [&] { started = host->start(program, args.at(2)); }, Qt::BlockingQueuedConnection);
    if (!started) {
        fprintf(stderr, "LibreOfficeKit did not start\n");
        _exit(3);
    }

    QLocalServer server;
    QLocalSocket* socket = nullptr;
    QByteArray buffer;
    QTimer heartbeat;
    QLocalServer::removeServer(args.at(1));
    if (!server.listen(args.at(1))) {
        fprintf(stderr, "cannot listen: %s\n", qPrintable(server.errorString()));
        _exit(4);
    }
    QObject::connect(host, &OfficeHost::answered, &app, [&](const QByteArray& frame) {
        if (socket) {
            socket->write(frame);
        }
    });
    QObject::connect(&heartbeat, &QTimer::timeout, &app, [&] {
        socket->write(OfficeWire::frame({{QStringLiteral("event"), QStringLiteral("alive")},
                                         {QStringLiteral("stalled"), OfficeHost::stalledMs()}}));
    });
    QObject::connect(&server, &QLocalServer::newConnection, &app, [&] {
        socket = server.nextPendingConnection();
        server.close(); // one module, one connection
        QObject::connect(socket, &QLocalSocket::readyRead, &app, [&] {
            buffer += socket->readAll();
            while (const auto message = OfficeWire::take(buffer)) {
                QMetaObject::invokeMethod(
                    host, [host, request = *message] { host->take(request); },
                    Qt::QueuedConnection);
            }
        });
        QObject::connect(socket, &QLocalSocket::disconnected, &app, [host] { leaveSoon(host); });
        heartbeat.start(kHeartbeatMs);
    });
    // The module connects once the helper says it listens.
    fprintf(stdout, "ready\n");
    fflush(stdout);
    app.exec();
    _exit(0);
}
