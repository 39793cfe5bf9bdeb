#include "courseware/content/WarmOfficeConverter.h"

#include "courseware/viewers/OfficeProcess.h"
#include "courseware/viewers/OfficeWire.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonObject>
#include <QLocalSocket>
#include <QMetaObject>
#include <QMutexLocker>
#include <QObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <csignal>
#include <sys/types.h>

namespace {

// LibreOfficeKit's first start in a fresh profile sets the profile up.
constexpr int kStartMs = 60000;
// How long a waiting read blocks before it looks again whether the helper still lives.
constexpr int kPollMs = 1000;

// Whether the helpers were ever made: stopping or counting them must not make them (a program
// ending would start their threads while it goes, and they would run on with no event loop to
// join).
std::atomic<bool> g_helpersMade{false};

} // namespace

WarmOfficeConverter& WarmOfficeConverter::helper(int index)
{
    // Never destroyed: their threads and helpers end with the program.
    static WarmOfficeConverter* const helpers[kHelpers] = {new WarmOfficeConverter(0),
                                                           new WarmOfficeConverter(1)};
    g_helpersMade = true;
    return *helpers[index];
}

WarmOfficeConverter::WarmOfficeConverter(int index)
    : m_index(index), m_thread(new QThread), m_context(new QObject)
{
    m_thread->setObjectName(QStringLiteral("office texts %1").arg(index + 1));
    m_context->moveToThread(m_thread);
    m_thread->start();
}

WarmOfficeConverter::Outcome WarmOfficeConverter::convert(const QString& input,
                                                          const QString& output,
                                                          const QString& format, int limitMs,
                                                          QString* reason)
{
    static std::atomic<unsigned> next{0};
    return helper(int(next++ % kHelpers)).convertHere(input, output, format, limitMs, reason);
}

void WarmOfficeConverter::stopAll()
{
    if (!g_helpersMade) {
        return;
    }
    for (int index = 0; index < kHelpers; ++index) {
        helper(index).stop();
    }
}

qint64 WarmOfficeConverter::converted()
{
    if (!g_helpersMade) {
        return 0;
    }
    qint64 sum = 0;
    for (int index = 0; index < kHelpers; ++index) {
        sum += helper(index).m_converted.load();
    }
    return sum;
}

WarmOfficeConverter::Outcome WarmOfficeConverter::convertHere(const QString& input,
                                                              const QString& output,
                                                              const QString& format, int limitMs,
                                                              QString* reason)
{
    const QMutexLocker lock(&m_lock);
    if (m_cannotStart) {
        return Outcome::Unavailable;
    }
    Outcome outcome = Outcome::Unavailable;
    QMetaObject::invokeMethod(
        m_context, [&] { outcome = work(input, output, format, limitMs, reason); },
        Qt::BlockingQueuedConnection);
    return outcome;
}

void WarmOfficeConverter::stop()
{
    if (const qint64 group = m_group.exchange(0); group > 0) {
        ::kill(-pid_t(group), SIGKILL);
    }
}

bool WarmOfficeConverter::ensureRunning()
{
    if (m_socket && m_group.load() != 0) {
        // Notices a helper that died since the last request, which the socket tells only once
        // it is read.
        m_socket->waitForReadyRead(0);
        m_socket->readAll();
        if (m_socket->state() == QLocalSocket::ConnectedState) {
            return true;
        }
    }
    drop();
    const QString program = OfficeProcess::helperProgram();
    if (program.isEmpty() || !OfficeProcess::officeKitInstalled()) {
        m_cannotStart = true;
        return false;
    }
    if (!m_profile) {
        // Apart from the viewers' profile and from any other program's: one LibreOffice a
        // profile.
        m_profile =
            new QTemporaryDir(QDir::temp().filePath(QStringLiteral("kelvastra-textkit-XXXXXX")));
    }
    if (!m_profile->isValid() || !OfficeProcess::setProfileLanguage(m_profile->path())) {
        m_cannotStart = true;
        return false;
    }
    const QString name = QStringLiteral("kelvastra-texts-%1-%2-%3")
                             .arg(QCoreApplication::applicationPid())
                             .arg(m_index + 1)
                             .arg(++m_started);
    m_process = new QProcess;
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->setProcessEnvironment(OfficeProcess::environment());
    // It holds no document between requests: nothing to tidy up when it is killed.
    OfficeProcess::tieToProgram(*m_process, OfficeProcess::Ending::Killed, true);
    m_process->start(program, {name, m_profile->path(), OfficeProcess::officeFolder()});
    if (!m_process->waitForStarted()) {
        drop();
        m_cannotStart = true;
        return false;
    }
    m_group = m_process->processId();
    QByteArray said;
    const QDeadlineTimer started(kStartMs);
    // LibreOffice may have its say on the same output first.
    while (!said.startsWith("ready\n") && !said.contains("\nready\n")) {
        if (!m_process->waitForReadyRead(int(started.remainingTime()))) {
            // One that cannot get ready will not another time either.
            m_cannotStart = m_group.load() != 0;
            drop();
            return false;
        }
        said += m_process->readAllStandardOutput();
    }
    // What LibreOffice prints later is of no use: read away, so that its pipe never fills.
    QObject::connect(m_process, &QProcess::readyReadStandardOutput, m_process,
                     [process = m_process] { process->readAllStandardOutput(); });
    m_socket = new QLocalSocket;
    // Between requests only its heartbeat comes: read away, so that it does not pile up.
    QObject::connect(m_socket, &QLocalSocket::readyRead, m_socket, [this] {
        if (!m_asking) {
            m_socket->readAll();
        }
    });
    m_socket->connectToServer(name);
    if (!m_socket->waitForConnected(5000)) {
        drop();
        return false;
    }
    return true;
}

void WarmOfficeConverter::drop()
{
    stop();
    delete m_socket;
    m_socket = nullptr;
    if (m_process) {
        m_process->kill();
        m_process->waitForFinished(2000);
        delete m_process;
        m_process = nullptr;
    }
    m_buffer.clear();
}

WarmOfficeConverter::Outcome WarmOfficeConverter::work(const QString& input, const QString& output,
                                                       const QString& format, int limitMs,
                                                       QString* reason)
{
    if (!ensureRunning()) {
        if (m_cannotStart) {
            return Outcome::Unavailable;
        }
        *reason = QStringLiteral("不能启动读取这种 Office 文件的 LibreOffice");
        return Outcome::Failed;
    }
    m_buffer.clear();
    m_asking = true;
    const auto asked = qScopeGuard([this] { m_asking = false; });
    const int id = ++m_nextId;
    m_socket->write(OfficeWire::frame({{QStringLiteral("op"), QStringLiteral("convert")},
                                       {QStringLiteral("id"), id},
                                       {QStringLiteral("path"), input},
                                       {QStringLiteral("to"), output},
                                       {QStringLiteral("format"), format}}));
    m_socket->flush();
    const QDeadlineTimer deadline(limitMs);
    while (true) {
        while (const auto message = OfficeWire::take(m_buffer)) {
            if (message->value(QStringLiteral("id")).toInt() != id) {
                continue; // its heartbeat
            }
            if (message->value(QStringLiteral("ok")).toBool()) {
                ++m_converted;
                return Outcome::Converted;
            }
            *reason = message->value(QStringLiteral("reason")).toString();
            return Outcome::Failed;
        }
        if (deadline.hasExpired()) {
            drop();
            *reason = QStringLiteral("LibreOffice 读这个文件的时间太长,已停止");
            return Outcome::Failed;
        }
        if (m_socket->waitForReadyRead(int(qMin<qint64>(kPollMs, deadline.remainingTime())))) {
            m_buffer += m_socket->readAll();
        } else if (m_socket->state() != QLocalSocket::ConnectedState) {
            drop();
            *reason = QStringLiteral("读取这个文件时 LibreOffice 停止了");
            return Outcome::Failed;
        }
    }
}
