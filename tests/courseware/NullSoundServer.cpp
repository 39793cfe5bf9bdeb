/*
 * Runs a PulseAudio server as a child process and points this process's sound at it. start() gives
 * the child an environment inside a temporary folder, launches it with a null sink and a socket in
 * that folder, waits until the socket exists and only then sets PULSE_SERVER. stop() ends the
 * server and clears the variable again; the destructor calls it while the process object and the
 * folder still exist.
 */
#include "NullSoundServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

NullSoundServer::~NullSoundServer()
{
    stop();
}

QString NullSoundServer::start()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (program.isEmpty()) {
        return QStringLiteral("pulseaudio is not installed");
    }
    if (!m_folder.isValid()) {
        return QStringLiteral("no temporary folder");
    }
    const QString socket = QDir(m_folder.path()).filePath(QStringLiteral("native"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Its cookie, its runtime files and its state stay in the test's folder.
    environment.insert(QStringLiteral("HOME"), m_folder.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_folder.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_folder.path());
    // The server must not inherit the address of another one.
    environment.remove(QStringLiteral("PULSE_SERVER"));
    m_server.setProcessEnvironment(environment);
    m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
#ifdef Q_OS_LINUX
    // A test that crashes or is killed for its time takes the server with it.
    m_server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
    // As root it warns that it is meant for ordinary users and runs all the same.
    m_server.start(program,
                   {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                    QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--realtime=no"),
                    QStringLiteral("--high-priority=no"), QStringLiteral("--use-pid-file=no"),
                    QStringLiteral("--log-level=error"),
                    QStringLiteral("--load=module-null-sink sink_name=nullsink"),
                    QStringLiteral("--load=module-native-protocol-unix socket=") + socket});
    if (!m_server.waitForStarted()) {
        return QStringLiteral("pulseaudio did not start: ") + m_server.errorString();
    }
    // The socket appears once the server accepts clients.
    const QDeadlineTimer deadline(20000);
    while (!QFileInfo::exists(socket)) {
        if (m_server.state() != QProcess::Running) {
            return QStringLiteral("pulseaudio ended at start (exit code %1)")
                .arg(m_server.exitCode());
        }
        if (deadline.hasExpired()) {
            stop();
            return QStringLiteral("pulseaudio did not open its socket");
        }
        // Waits up to 20 ms before the next look at the socket. No event loop runs here, so this
        // call is also what lets QProcess notice that the server has ended and change its state.
        m_server.waitForFinished(20);
    }
    qputenv("PULSE_SERVER", QByteArray("unix:") + QFile::encodeName(socket));
    return {};
}

void NullSoundServer::stop()
{
    // Also the way out when start() returned early or stop() is called twice.
    if (m_server.state() == QProcess::NotRunning) {
        return;
    }
    m_server.terminate();
    // The server gets ten seconds to end in order before it is killed.
    if (!m_server.waitForFinished(10000)) {
        m_server.kill();
        m_server.waitForFinished();
    }
    qunsetenv("PULSE_SERVER");
}
