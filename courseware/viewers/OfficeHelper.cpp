/*
 * Runs LibreOffice in a separate process and exchanges framed JSON messages with it over a local
 * socket. A request() made while nothing runs is queued and starts the helper; once the helper
 * prints its ready line the socket connects, and connected() sends the queue in order. transmit()
 * numbers each message and keeps it in m_pending until handle() gets the answer with the same id.
 * A watchdog timer ends a helper that starts too slowly, falls silent or makes no progress.
 * Failures go through drop(), which returns to Stopped, so that a later request() can start a
 * fresh process.
 */
#include "courseware/viewers/OfficeHelper.h"

#include "courseware/viewers/OfficeProcess.h"
#include "courseware/viewers/OfficeWire.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <utility>

namespace {

// drop() compares its reason with this text to choose what is sent again, so an ended helper must
// be reported with exactly this string.
const QString kEnded = QStringLiteral("显示它的进程意外退出");
const QString kSilent = QStringLiteral("LibreOffice没有响应");
// Differs from silence: messages still come, but the stalled time they report has passed the
// limit.
const QString kStalled = QStringLiteral("LibreOffice长时间没有进展,已停止");

// LibreOfficeKit keeps its own profile, apart from the one of the PDF previews: two office
// instances cannot share one.
QString profileFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (folder.isEmpty()) {
        folder = QDir::temp().filePath(QStringLiteral("kelvastra-cache"));
    }
    return QDir(folder).filePath(QStringLiteral("libreofficekit-profile"));
}

} // namespace

bool OfficeHelper::usable() const
{
    return !m_cannotStart && !OfficeProcess::helperProgram().isEmpty() &&
           OfficeProcess::officeKitInstalled();
}

// A minute to begin with and one more per megabyte: 0 bytes give 60000 ms, 1 MB gives 120000, and
// from 29 MB on the cap of 30 minutes holds. The product needs 64 bits, as 40000 bytes times 60000
// already exceeds an int.
int OfficeHelper::workLimitMs(qint64 bytes)
{
    // A busy computer lays out a page of text in well under a second; a megabyte of office
    // document holds a few hundred. Capped, so that a document that LibreOffice works on
    // without end is stopped some time.
    const qint64 perMegabyte = 60000;
    return int(
        qBound(qint64(60000), 60000 + bytes * perMegabyte / (1024 * 1024), qint64(30 * 60000)));
}

OfficeHelper& OfficeHelper::shared()
{
    static OfficeHelper* helper = new OfficeHelper;
    return *helper;
}

OfficeHelper::OfficeHelper() : m_watchdog(new QTimer(this))
{
    m_watchdog->setInterval(250);
    connect(m_watchdog, &QTimer::timeout, this, &OfficeHelper::watch);
    // The program ends: the helper closes its documents and ends, for a moment at most.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (m_phase == Phase::Running && m_socket) {
            m_socket->write(OfficeWire::frame({{QStringLiteral("op"), QStringLiteral("quit")}}));
            m_socket->flush();
            // Its end is no loss of anything any more.
            m_process->disconnect(this);
            m_socket->disconnect(this);
            m_process->waitForFinished(1000);
        }
    });
}

// Only a request sent straight to a running helper and naming no document is marked to be sent
// again. A queued one is not, so a helper that keeps ending is not restarted without end.
void OfficeHelper::request(QJsonObject request, QObject* context, Answer answer, int limitMs)
{
    Pending pending{std::move(request), context, std::move(answer), limitMs, false};
    if (m_phase == Phase::Running) {
        pending.again = !pending.request.contains(QStringLiteral("doc"));
        transmit(std::move(pending));
        return;
    }
    // Appended before startHelper(), whose drop() must find it in the queue to fail it when there
    // is no program.
    m_queued.append(std::move(pending));
    if (m_phase == Phase::Stopped) {
        startHelper();
    }
}

// Unlike request(), this neither waits nor starts a helper. The failure is delivered from the
// event loop, so the caller is not re-entered; without an answer or context the message is dropped
// quietly.
void OfficeHelper::send(QJsonObject request, QObject* context, Answer answer, int limitMs)
{
    if (m_phase != Phase::Running) {
        if (answer && context) {
            QTimer::singleShot(0, context,
                               [answer] { answer(Fail(QStringLiteral("显示它的进程没有运行"))); });
        }
        return;
    }
    transmit(Pending{std::move(request), context, std::move(answer), limitMs, false});
}

void OfficeHelper::startHelper()
{
    const QString program = OfficeProcess::helperProgram();
    if (program.isEmpty()) {
        drop(QStringLiteral("找不到kelvastra-office"));
        return;
    }
    m_phase = Phase::Starting;
    // The counter gives each start a socket name of its own, apart from that of an earlier helper
    // that may still be ending.
    m_name = QStringLiteral("kelvastra-office-%1-%2")
                 .arg(QCoreApplication::applicationPid())
                 .arg(++m_nextId);
    m_said.clear();
    m_process = new QProcess(this);
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->setProcessEnvironment(OfficeProcess::environment());
    // Told to end, it closes its documents first: LibreOffice takes their owner files away.
    OfficeProcess::tieToProgram(*m_process, OfficeProcess::Ending::Asked, false);
    connect(m_process, &QProcess::readyReadStandardOutput, this, &OfficeHelper::helperSaid);
    QProcess* process = m_process;
    connect(m_process, &QProcess::finished, this, [this, process] {
        if (process != m_process) {
            return;
        }
        if (m_phase == Phase::Starting) {
            // One that ends before it is ready will not start another time either.
            m_cannotStart = true;
            drop(QStringLiteral("LibreOfficeKit不能启动"));
        } else {
            drop(kEnded);
        }
    });
    // One deadline covers both starting and connecting. Missing it does not set m_cannotStart,
    // unlike ending before being ready.
    m_started.setRemainingTime(kStartMs);
    m_silence.setRemainingTime(kStartMs);
    m_watchdog->start();
    if (!OfficeProcess::setProfileLanguage(profileFolder())) {
        qWarning("cannot write LibreOfficeKit's settings in %s", qUtf8Printable(profileFolder()));
    }
    m_process->start(program, {m_name, profileFolder(), OfficeProcess::officeFolder()});
}

void OfficeHelper::helperSaid()
{
    const QByteArray said = m_process->readAllStandardOutput();
    if (m_phase != Phase::Starting) {
        return; // whatever else LibreOffice prints is of no use here
    }
    // Output can arrive in pieces, such as "rea" and then "dy\n", so it is gathered first. Only a
    // whole line counts: "already\n" passes neither test.
    m_said += said;
    // LibreOffice may have its say on the same output first.
    if (!m_said.startsWith("ready\n") && !m_said.contains("\nready\n")) {
        return;
    }
    m_said.clear();
    m_phase = Phase::Connecting;
    m_socket = new QLocalSocket(this);
    connect(m_socket, &QLocalSocket::connected, this, &OfficeHelper::connected);
    connect(m_socket, &QLocalSocket::readyRead, this, &OfficeHelper::readArrived);
    connect(m_socket, &QLocalSocket::disconnected, this, [this] { drop(kEnded); });
    connect(m_socket, &QLocalSocket::errorOccurred, this, [this] {
        // Once running, a broken connection is handled through disconnected instead.
        if (m_phase == Phase::Connecting) {
            drop(QStringLiteral("不能连接kelvastra-office"));
        }
    });
    m_socket->connectToServer(m_name);
}

void OfficeHelper::connected()
{
    m_phase = Phase::Running;
    m_silence.setRemainingTime(kSilentMs);
    for (Pending& pending : std::exchange(m_queued, {})) {
        transmit(std::move(pending));
    }
}

void OfficeHelper::transmit(Pending pending)
{
    const int id = ++m_nextId;
    // While nothing is pending the watchdog stops and the silence deadline may run out; without a
    // new one the next tick would drop an idle helper.
    if (m_pending.empty()) {
        // What it owes counts from now.
        m_silence.setRemainingTime(kSilentMs);
        m_stalled = 0;
        m_watchdog->start();
    }
    QJsonObject message = pending.request;
    message.insert(QStringLiteral("id"), id);
    m_pending[id] = std::move(pending);
    m_socket->write(OfficeWire::frame(message));
}

void OfficeHelper::readArrived()
{
    if (!m_socket) {
        return;
    }
    m_buffer += m_socket->readAll();
    // Checked on each round, because what handle() calls may lead to drop(), which clears the
    // socket and the buffer. An incomplete message stays in m_buffer until more bytes arrive.
    while (m_socket) {
        const auto message = OfficeWire::take(m_buffer);
        if (!message) {
            break;
        }
        m_silence.setRemainingTime(kSilentMs);
        handle(*message);
    }
}

void OfficeHelper::handle(const QJsonObject& message)
{
    const QString event = message.value(QStringLiteral("event")).toString();
    if (event == QLatin1String("alive")) {
        m_stalled = message.value(QStringLiteral("stalled")).toInteger();
        return;
    }
    if (!event.isEmpty()) {
        emit changed(message.value(QStringLiteral("doc")).toInt(), message);
        return;
    }
    const auto found = m_pending.find(message.value(QStringLiteral("id")).toInt());
    if (found == m_pending.end()) {
        return;
    }
    // Taken out before the answer is called, since the answer may send another request and so
    // change m_pending.
    const Pending pending = std::move(found->second);
    m_pending.erase(found);
    m_stalled = 0;
    if (!pending.answer || !pending.context) {
        return;
    }
    if (message.value(QStringLiteral("ok")).toBool()) {
        pending.answer(message);
        return;
    }
    const QString reason = message.value(QStringLiteral("reason")).toString();
    if (const QString detail = message.value(QStringLiteral("detail")).toString();
        !detail.isEmpty()) {
        qWarning("kelvastra-office: %s (%s)", qUtf8Printable(reason), qUtf8Printable(detail));
    }
    pending.answer(Fail(reason));
}

void OfficeHelper::watch()
{
    if (m_phase == Phase::Starting || m_phase == Phase::Connecting) {
        if (m_started.hasExpired()) {
            drop(QStringLiteral("LibreOfficeKit启动太慢"));
        }
        return;
    }
    if (m_pending.empty()) {
        m_watchdog->stop();
        return;
    }
    // The stalled time is one figure for the whole helper, so the most patient request decides:
    // limits of 0 and 120000 allow 120000 ms. The floor is the minute from workLimitMs(0).
    int limit = 0;
    for (const auto& [id, pending] : m_pending) {
        limit = qMax(limit, pending.limitMs);
    }
    if (m_silence.hasExpired()) {
        drop(kSilent);
    } else if (m_stalled > qMax(limit, workLimitMs(0))) {
        drop(kStalled);
    }
}

// Resets the state and takes both lists before emitting lost(), so a slot may call request() at
// once without its request failing along with the old ones. The failed answers follow from the
// event loop, after lost().
void OfficeHelper::drop(const QString& reason)
{
    const bool wasRunning = m_process && m_phase == Phase::Running;
    m_phase = Phase::Stopped;
    if (m_socket) {
        // Disconnected first, because abort() can emit disconnected and would enter drop() again.
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    if (m_process) {
        m_process->disconnect(this);
        if (m_process->state() != QProcess::NotRunning) {
            // Also ends a helper that is stopped or stuck; it goes once the system says so.
            m_process->kill();
            connect(m_process, &QProcess::finished, m_process, &QObject::deleteLater);
        } else {
            // Not deleted directly, as this may be running inside the process's own finished
            // signal.
            m_process->deleteLater();
        }
        m_process = nullptr;
    }
    m_buffer.clear();
    m_watchdog->stop();
    m_stalled = 0;
    const std::map<int, Pending> unanswered = std::exchange(m_pending, {});
    QList<Pending> waiting = std::exchange(m_queued, {});
    if (wasRunning) {
        emit lost(reason);
    }
    QList<Pending> again;
    for (const auto& [id, pending] : unanswered) {
        // A helper dropped for silence or stalling gets no repeat, since the same request could
        // hold up the next one too.
        if (pending.again && reason == kEnded) {
            again.append(pending);
        } else {
            waiting.append(pending);
        }
    }
    for (const Pending& pending : waiting) {
        if (pending.answer && pending.context) {
            QTimer::singleShot(0, pending.context.data(),
                               [answer = pending.answer, reason] { answer(Fail(reason)); });
        }
    }
    // Sent to a helper that had ended before it could take them: once more, to a new one.
    for (Pending& pending : again) {
        // The first call starts the new helper and the rest join its queue, all unmarked now, so a
        // second end answers them with a failure.
        request(std::move(pending.request), pending.context, std::move(pending.answer),
                pending.limitMs);
    }
}
