/*
 * Runs the office process and exchanges framed JSON messages with it over a local socket. A
 * request gets its id from one counter: call() loops on the socket until the reply with that id
 * comes, while send() leaves an entry in m_pending that handle() later matches to its reply. Both
 * ways fill the same m_buffer, so m_inCall keeps the socket's signal from reading while a call
 * waits. Teardown goes through drop(), which resets the connection, process and buffers and
 * answers what was still pending.
 */
#include "courseware/viewers/OfficeHelper.h"

#include "core/InstallLayout.h"
#include "courseware/viewers/OfficeWire.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocalSocket>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTimer>
#include <utility>

namespace {

// Also compared in call() to tell an ended helper from other failures, so code that reports such
// an end must use this same text.
const QString kEnded = QStringLiteral("显示它的进程意外退出");

QString helperProgram()
{
    const QString program = QCoreApplication::applicationDirPath();
    for (const QString& folder : {program, PrivateFolderOf(program)}) {
        const QString helper = QDir(folder).filePath(QStringLiteral("kelvastra-office"));
        if (QFileInfo(helper).isExecutable()) {
            return helper;
        }
    }
#ifdef KELVASTRA_OFFICE_HELPER
    if (QFileInfo(QStringLiteral(KELVASTRA_OFFICE_HELPER)).isExecutable()) {
        return QStringLiteral(KELVASTRA_OFFICE_HELPER);
    }
#endif
    return QString();
}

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

// LibreOffice's program folder, where LibreOfficeKit loads it from.
QString officeFolder()
{
    const QString folder = qEnvironmentVariable("KELVASTRA_LIBREOFFICE_PROGRAM");
    return folder.isEmpty() ? QStringLiteral("/usr/lib/libreoffice/program") : folder;
}

} // namespace

// Looks only at files and the earlier failure and starts nothing, so start() can still fail after
// this returned true.
bool OfficeHelper::usable() const
{
    const QDir office(officeFolder());
    return !m_cannotStart && !helperProgram().isEmpty() &&
           (office.exists(QStringLiteral("libmergedlo.so")) ||
            office.exists(QStringLiteral("libsofficeapp.so")));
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
}

bool OfficeHelper::start(QString* problem)
{
    if (m_socket && m_socket->state() == QLocalSocket::ConnectedState) {
        return true;
    }
    drop(QString());
    const QString program = helperProgram();
    if (program.isEmpty()) {
        *problem = QStringLiteral("找不到kelvastra-office");
        return false;
    }
    // The counter gives each start a name of its own. In process 4711 the first is
    // kelvastra-office-4711-1, and since requests share the counter, the first request then has id
    // 2.
    const QString name = QStringLiteral("kelvastra-office-%1-%2")
                             .arg(QCoreApplication::applicationPid())
                             .arg(++m_nextId);
    m_process = new QProcess(this);
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(program, {name, profileFolder(), officeFolder()});
    // Ready once it says so (LibreOffice takes a second or two on a fresh profile).
    // LibreOffice may have its say on the same output first.
    QByteArray said;
    // Only a whole line counts: a line "already" ends in the same letters but does not match.
    const auto ready = [&said] { return said.startsWith("ready\n") || said.contains("\nready\n"); };
    const QDeadlineTimer deadline(60000);
    while (!ready() && m_process->state() != QProcess::NotRunning && !deadline.hasExpired()) {
        m_process->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        said += m_process->readAllStandardOutput();
    }
    if (!ready()) {
        // One that ends before it is ready will not start another time either; one that is
        // only slow (a busy computer) is tried again for the next document.
        if (m_process->state() == QProcess::NotRunning) {
            *problem = QStringLiteral("LibreOfficeKit不能启动");
            m_cannotStart = true;
        } else {
            *problem = QStringLiteral("LibreOfficeKit启动太慢");
        }
        drop(QString());
        return false;
    }
    // Whatever else LibreOffice prints is of no use here.
    connect(m_process, &QProcess::readyReadStandardOutput, m_process,
            [process = m_process] { process->readAllStandardOutput(); });
    m_socket = new QLocalSocket(this);
    m_socket->connectToServer(name);
    if (!m_socket->waitForConnected(10000)) {
        *problem = QStringLiteral("不能连接kelvastra-office:") + m_socket->errorString();
        drop(QString());
        return false;
    }
    // What the helper says between waiting calls.
    connect(m_socket, &QLocalSocket::readyRead, this, &OfficeHelper::readArrived);
    // Compared with the current process, so a signal from an earlier helper cannot end its
    // successor.
    QProcess* process = m_process;
    connect(m_process, &QProcess::finished, this, [this, process] {
        if (process == m_process) {
            drop(kEnded);
        }
    });
    return true;
}

std::optional<QJsonObject> OfficeHelper::call(QJsonObject request, QString* problem, int timeoutMs)
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const auto restore = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
    // A helper that has ended unnoticed (its end not yet seen by the event loop) gets no
    // request that needs no document of it: the request goes to a new one.
    const bool wasRunning = m_socket != nullptr;
    if (!start(problem)) {
        return std::nullopt;
    }
    const auto reply = exchange(request, problem, timeoutMs);
    // One retry at most, and only when the helper ended. A refusal or a timeout is returned as it
    // is, and a request with "doc" names a document that ended with the old process.
    if (!reply && wasRunning && m_socket == nullptr && *problem == kEnded &&
        !request.contains(QStringLiteral("doc")) && start(problem)) {
        return exchange(request, problem, timeoutMs);
    }
    return reply;
}

// Needs a connected socket, so start() must have succeeded. A reply with "ok" false leaves the
// helper running; a lost connection or an expired deadline drops it.
std::optional<QJsonObject> OfficeHelper::exchange(QJsonObject request, QString* problem,
                                                  int timeoutMs)
{
    const int id = ++m_nextId;
    m_inCall = true;
    const auto done = qScopeGuard([this] {
        m_inCall = false;
        // The helper was busy with this call: what else it owes counts from now.
        m_silence.setRemainingTime(kInteractiveMs);
        // What came with the answer, or after it, is handled once the caller has gone on: the
        // socket may stay silent until then.
        QTimer::singleShot(0, this, [this] {
            // The list is emptied before the loop because a handler may make another waiting call,
            // which appends to m_deferred.
            const QList<QJsonObject> arrived = std::exchange(m_deferred, {});
            for (const QJsonObject& message : arrived) {
                handle(message);
            }
            // Messages can still be whole in m_buffer: when the answer and an event arrive in one
            // read, takeMessages() returns at the answer and the event stays there until now.
            readArrived();
        });
    });
    request.insert(QStringLiteral("id"), id);
    m_socket->write(OfficeWire::frame(request));
    const QDeadlineTimer deadline(timeoutMs);
    while (true) {
        // Looked at before the connection state, so an answer read just before the helper ended is
        // still returned.
        if (const auto reply = takeMessages(id)) {
            if (!reply->value(QStringLiteral("ok")).toBool()) {
                *problem = reply->value(QStringLiteral("reason")).toString();
                return std::nullopt;
            }
            return reply;
        }
        if (m_socket->state() != QLocalSocket::ConnectedState) {
            *problem = kEnded;
            drop(*problem);
            return std::nullopt;
        }
        if (deadline.hasExpired()) {
            *problem = QStringLiteral("LibreOffice没有响应");
            drop(*problem);
            return std::nullopt;
        }
        if (m_socket->bytesAvailable() == 0) {
            // Waits in slices of at most 200 ms, so the state and deadline are checked again: with
            // 60000 ms left it waits 200, with 50 left it waits 50.
            m_socket->waitForReadyRead(
                int(qBound(qint64(1), deadline.remainingTime(), qint64(200))));
        }
        m_buffer += m_socket->readAll();
    }
}

void OfficeHelper::send(QJsonObject request, QObject* context, Answer answer)
{
    if (!m_socket || m_socket->state() != QLocalSocket::ConnectedState) {
        if (answer && context) {
            // Queued even here, so the answer never runs before send() has returned.
            QTimer::singleShot(0, context, [answer] {
                answer(std::nullopt, QStringLiteral("显示它的进程没有运行"));
            });
        }
        return;
    }
    const int id = ++m_nextId;
    // The silence is counted from the first outstanding request. Later requests do not extend it;
    // only messages from the helper, or the end of a waiting call, do.
    if (m_pending.empty()) {
        m_silence.setRemainingTime(kInteractiveMs);
        m_watchdog->start();
    }
    // Entered even without an answer function, so the watchdog covers such requests too.
    m_pending[id] = Pending{context, std::move(answer)};
    request.insert(QStringLiteral("id"), id);
    m_socket->write(OfficeWire::frame(request));
}

void OfficeHelper::readArrived()
{
    // A waiting call reads for itself.
    if (!m_inCall && m_socket) {
        m_buffer += m_socket->readAll();
        takeMessages(0);
    }
}

// Ids start at 1, so 0 stands for no waiting call and everything is passed on. An incomplete
// message stays in m_buffer until the rest arrives.
std::optional<QJsonObject> OfficeHelper::takeMessages(int id)
{
    while (const auto message = OfficeWire::take(m_buffer)) {
        m_silence.setRemainingTime(kInteractiveMs);
        if (id != 0 && !message->contains(QStringLiteral("event")) &&
            message->value(QStringLiteral("id")).toInt() == id) {
            return message;
        }
        if (m_inCall) {
            m_deferred.append(*message);
        } else {
            handle(*message);
        }
    }
    return std::nullopt;
}

void OfficeHelper::handle(const QJsonObject& message)
{
    if (message.contains(QStringLiteral("event"))) {
        emit changed(message.value(QStringLiteral("doc")).toInt(), message);
        return;
    }
    const auto found = m_pending.find(message.value(QStringLiteral("id")).toInt());
    if (found == m_pending.end()) {
        return; // the answer to a waiting call given up on
    }
    // Copied and erased before the answer runs, since the answer may send again or lead to drop(),
    // and both change m_pending.
    const Pending pending = found->second;
    m_pending.erase(found);
    if (m_pending.empty()) {
        m_watchdog->stop();
    }
    if (pending.answer && pending.context) {
        if (message.value(QStringLiteral("ok")).toBool()) {
            pending.answer(message, QString());
        } else {
            pending.answer(std::nullopt, message.value(QStringLiteral("reason")).toString());
        }
    }
}

// With a request sent at 0 s and an event received at 7 s, the helper is given up at about 17 s,
// not 10.
void OfficeHelper::watch()
{
    if (m_pending.empty()) {
        m_watchdog->stop();
    } else if (!m_inCall && m_silence.hasExpired()) {
        drop(QStringLiteral("LibreOffice没有响应"));
    }
}

void OfficeHelper::drop(const QString& reason)
{
    const bool wasRunning = m_process != nullptr;
    if (m_socket) {
        // Disconnected before abort(), so closing the socket cannot call back into this object;
        // the same goes for the process and kill() below.
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    if (m_process) {
        m_process->disconnect(this);
        if (m_process->state() != QProcess::NotRunning) {
            // Also ends a helper that is stopped or stuck.
            m_process->kill();
            // The next helper uses the same profile folder, so the old one gets up to 5 seconds to
            // be gone.
            m_process->waitForFinished(5000);
        }
        // Not deleted at once, because drop() may be running from this process's own finished
        // signal.
        m_process->deleteLater();
        m_process = nullptr;
    }
    // Half a message left here would be read as the start of the next helper's first one.
    m_buffer.clear();
    m_deferred.clear();
    m_watchdog->stop();
    // Taken out before lost is emitted: a slot may start a new helper and send to it, and those
    // requests must not be answered as failed below.
    const std::map<int, Pending> unanswered = std::exchange(m_pending, {});
    if (wasRunning && !reason.isEmpty()) {
        emit lost(reason);
    }
    const QString why = reason.isEmpty() ? kEnded : reason;
    for (const auto& [id, pending] : unanswered) {
        if (pending.answer && pending.context) {
            QTimer::singleShot(0, pending.context.data(),
                               [answer = pending.answer, why] { answer(std::nullopt, why); });
        }
    }
}
