#include "courseware/viewers/OfficeHelper.h"

#include "core/InstallLayout.h"
#include "courseware/viewers/OfficeWire.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTimer>

namespace {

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
    const QString name = QStringLiteral("kelvastra-office-%1-%2")
                             .arg(QCoreApplication::applicationPid())
                             .arg(++m_nextId);
    m_process = new QProcess(this);
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(program, {name, profileFolder(), officeFolder()});
    // Ready once it says so (LibreOffice takes a second or two on a fresh profile).
    QByteArray said;
    const QDeadlineTimer deadline(60000);
    while (!said.contains('\n') && m_process->state() != QProcess::NotRunning &&
           !deadline.hasExpired()) {
        m_process->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        said += m_process->readAllStandardOutput();
    }
    if (!said.startsWith("ready")) {
        *problem = QStringLiteral("LibreOfficeKit不能启动");
        m_cannotStart = true;
        drop(QString());
        return false;
    }
    m_socket = new QLocalSocket(this);
    m_socket->connectToServer(name);
    if (!m_socket->waitForConnected(10000)) {
        *problem = QStringLiteral("不能连接kelvastra-office:") + m_socket->errorString();
        drop(QString());
        return false;
    }
    // What the helper says between requests.
    connect(m_socket, &QLocalSocket::readyRead, this, [this] {
        if (!m_inCall) {
            m_buffer += m_socket->readAll();
            takeMessages(0);
        }
    });
    QProcess* process = m_process;
    connect(m_process, &QProcess::finished, this, [this, process] {
        if (process == m_process) {
            drop(QStringLiteral("显示它的进程意外退出"));
        }
    });
    return true;
}

std::optional<QJsonObject> OfficeHelper::call(QJsonObject request, QString* problem, int timeoutMs)
{
    if (!start(problem)) {
        return std::nullopt;
    }
    const int id = ++m_nextId;
    m_inCall = true;
    const auto done = qScopeGuard([this] { m_inCall = false; });
    request.insert(QStringLiteral("id"), id);
    m_socket->write(OfficeWire::frame(request));
    const QDeadlineTimer deadline(timeoutMs);
    while (true) {
        if (const auto reply = takeMessages(id)) {
            if (!reply->value(QStringLiteral("ok")).toBool()) {
                *problem = reply->value(QStringLiteral("reason")).toString();
                return std::nullopt;
            }
            return reply;
        }
        if (m_socket->state() != QLocalSocket::ConnectedState) {
            *problem = QStringLiteral("显示它的进程意外退出");
            drop(*problem);
            return std::nullopt;
        }
        if (deadline.hasExpired()) {
            *problem = QStringLiteral("LibreOffice没有响应");
            drop(*problem);
            return std::nullopt;
        }
        if (m_socket->bytesAvailable() == 0) {
            m_socket->waitForReadyRead(
                int(qBound(qint64(1), deadline.remainingTime(), qint64(200))));
        }
        m_buffer += m_socket->readAll();
    }
}

std::optional<QJsonObject> OfficeHelper::takeMessages(int id)
{
    while (const auto message = OfficeWire::take(m_buffer)) {
        if (message->contains(QStringLiteral("event"))) {
            // Told after the answer is in, never in the middle of a request.
            QTimer::singleShot(
                0, this,
                [this, doc = message->value(QStringLiteral("doc")).toInt()] { emit changed(doc); });
        } else if (id != 0 && message->value(QStringLiteral("id")).toInt() == id) {
            return message;
        }
        // else the answer to a request given up on
    }
    return std::nullopt;
}

void OfficeHelper::drop(const QString& reason)
{
    const bool wasRunning = m_process != nullptr;
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    if (m_process) {
        m_process->disconnect(this);
        if (m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
        m_process->deleteLater();
        m_process = nullptr;
    }
    m_buffer.clear();
    if (wasRunning && !reason.isEmpty()) {
        emit lost(reason);
    }
}
