#include "courseware/viewers/OfficeConverter.h"

#include "courseware/viewers/OfficeHelper.h"
#include "courseware/viewers/OfficeProcess.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>

#ifdef Q_OS_UNIX
#include <csignal>
#include <unistd.h>
#endif

namespace {

// Previews kept; the oldest go first.
constexpr int kKeptPreviews = 200;

QString cacheFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (folder.isEmpty()) {
        folder = QDir::temp().filePath(QStringLiteral("kelvastra-cache"));
    }
    return folder;
}

QString previewFolder()
{
    return QDir(cacheFolder()).filePath(QStringLiteral("office-previews"));
}

QString profileFolder()
{
    return QDir(cacheFolder()).filePath(QStringLiteral("libreoffice-profile"));
}

// Each preview has a folder named for the document's path, size and modification time (a
// changed document gets a new one); inside it keeps the document's own name, which the PDF
// viewer shows.
QString previewFolderOf(const QString& document)
{
    const QFileInfo info(document);
    const QString identity = info.absoluteFilePath() + u'\n' + QString::number(info.size()) +
                             u'\n' + QString::number(info.lastModified().toMSecsSinceEpoch());
    const QByteArray hash =
        QCryptographicHash::hash(identity.toUtf8(), QCryptographicHash::Sha1).toHex();
    return QDir(previewFolder()).filePath(QString::fromLatin1(hash));
}

// The PDF in a preview's folder; empty when there is none.
QString pdfIn(const QString& folder)
{
    const QFileInfoList found = QDir(folder).entryInfoList({QStringLiteral("*.pdf")}, QDir::Files);
    for (const QFileInfo& pdf : found) {
        QFile file(pdf.absoluteFilePath());
        if (file.open(QIODevice::ReadOnly) && file.read(1024).contains("%PDF-")) {
            return pdf.absoluteFilePath();
        }
    }
    return {};
}

QString findLibreOffice()
{
    for (const QString& name : {QStringLiteral("soffice"), QStringLiteral("libreoffice")}) {
        const QString found = QStandardPaths::findExecutable(name);
        if (!found.isEmpty()) {
            return found;
        }
    }
#ifdef Q_OS_WIN
    for (const char* folder : {"ProgramFiles", "ProgramFiles(x86)"}) {
        const QString program =
            qEnvironmentVariable(folder) + QStringLiteral("/LibreOffice/program/soffice.exe");
        if (QFile::exists(program)) {
            return program;
        }
    }
#endif
    return {};
}

// The office process itself rather than the script and launcher in front of it, so that
// nothing is left running when the program ends: the launcher leaves its office running when it
// is killed. Where there is no such file (another system, a stand-in), what was found.
QString officeProcess(const QString& soffice)
{
    const QFileInfo found(soffice);
    const QString office =
        QFileInfo(found.canonicalFilePath()).dir().filePath(QStringLiteral("soffice.bin"));
    return found.fileName() != QLatin1String("soffice.bin") && QFileInfo(office).isExecutable()
               ? office
               : soffice;
}

// What the office process says when it has set up a fresh profile and wants to be started again
// (the launcher would do so).
constexpr int kRestart = 81;

// How long converting document may take before it is stopped: longer for a larger one, as
// for LibreOffice's work in place. KELVASTRA_CONVERSION_LIMIT_MS sets it (a slow machine, or a
// test that must not wait a minute).
int limitMs(const QString& document)
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("KELVASTRA_CONVERSION_LIMIT_MS", &ok);
    return ok && ms > 0 ? ms : OfficeHelper::workLimitMs(QFileInfo(document).size());
}

} // namespace

OfficeConverter& OfficeConverter::shared()
{
    static QPointer<OfficeConverter> converter;
    if (!converter) {
        converter = new OfficeConverter(QCoreApplication::instance());
    }
    return *converter;
}

OfficeConverter::OfficeConverter(QObject* parent) : QObject(parent)
{
    m_limit.setSingleShot(true);
    connect(&m_limit, &QTimer::timeout, this, [this] {
        m_timedOut = true;
        stopProcess();
    });
}

OfficeConverter::~OfficeConverter()
{
    if (m_process) {
        m_process->disconnect(this);
        stopProcess();
        // Killed outright, it is gone at once; this only collects it.
        m_process->waitForFinished(1000);
    }
}

QString OfficeConverter::cachedPreview(const QString& document) const
{
    return pdfIn(previewFolderOf(document));
}

void OfficeConverter::request(QObject* requester, const QString& document)
{
    cancel(requester);
    m_wanted.append({requester, document});
    startNext();
}

void OfficeConverter::cancel(QObject* requester)
{
    m_wanted.removeIf([requester](const Wanted& w) { return w.requester == requester; });
}

void OfficeConverter::startNext()
{
    m_wanted.removeIf([](const Wanted& w) { return w.requester.isNull(); });
    if (m_process || m_wanted.isEmpty()) {
        return;
    }
    const QString document = m_wanted.constFirst().document;
    auto fail = [this, document](const QString& problem) {
        m_wanted.removeIf([&](const Wanted& w) { return w.document == document; });
        // Told after the caller's request has returned, like every other outcome.
        QMetaObject::invokeMethod(
            this,
            [this, document, problem] {
                Q_EMIT finished(document, Fail(problem));
                startNext();
            },
            Qt::QueuedConnection);
    };
    const QString soffice = findLibreOffice();
    if (soffice.isEmpty()) {
        fail(QStringLiteral("没有安装LibreOffice,不能打开Office文档"));
        return;
    }
    if (!QDir().mkpath(previewFolder())) {
        fail(QStringLiteral("不能写入缓存文件夹") + QDir::toNativeSeparators(previewFolder()));
        return;
    }
    // LibreOffice writes into a folder of its own beside the previews: a preview appears
    // whole or not at all.
    m_output = std::make_unique<QTemporaryDir>(
        QDir(previewFolder()).filePath(QStringLiteral("converting-XXXXXX")));
    if (!m_output->isValid()) {
        m_output.reset();
        fail(QStringLiteral("不能写入缓存文件夹") + QDir::toNativeSeparators(previewFolder()));
        return;
    }
    if (!QFileInfo(document).isReadable()) {
        fail(QStringLiteral("不能读取这个文件,请检查它的权限"));
        return;
    }
    const QProcessEnvironment env = OfficeProcess::environment();
    if (const QString problem = OfficeProcess::pathProblem(env, document); !problem.isEmpty()) {
        fail(problem);
        return;
    }
    m_running = document;
    m_runningFolder = previewFolderOf(document);
    m_timedOut = false;
    m_restarts = 0;
    if (!OfficeProcess::setProfileLanguage(profileFolder())) {
        qWarning("cannot write LibreOffice's settings in %s", qUtf8Printable(profileFolder()));
    }
    m_process = new QProcess(this);
    m_process->setProgram(officeProcess(soffice));
    m_process->setProcessEnvironment(env);
    m_process->setArguments(
        {QStringLiteral("--headless"), QStringLiteral("--invisible"), QStringLiteral("--nologo"),
         QStringLiteral("--norestore"), QStringLiteral("--nolockcheck"),
         QStringLiteral("-env:UserInstallation=") +
             QUrl::fromLocalFile(profileFolder()).toString(QUrl::FullyEncoded),
         QStringLiteral("--convert-to"), QStringLiteral("pdf"), QStringLiteral("--outdir"),
         m_output->path(), QFileInfo(document).absoluteFilePath()});
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setStandardErrorFile(QProcess::nullDevice());
    // A group of its own, so that stopping it also stops any process it starts.
    OfficeProcess::tieToProgram(*m_process, OfficeProcess::Ending::Killed, true);
    connect(m_process, &QProcess::finished, this, &OfficeConverter::conversionEnded);
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            conversionEnded();
        }
    });
    m_limitMs = limitMs(document);
    m_limit.start(m_limitMs);
    m_process->start();
}

void OfficeConverter::stopProcess()
{
    if (!m_process || m_process->state() == QProcess::NotRunning) {
        return;
    }
#ifdef Q_OS_UNIX
    if (const qint64 pid = m_process->processId(); pid > 0) {
        ::kill(-static_cast<pid_t>(pid), SIGKILL);
    }
#endif
    m_process->kill();
}

void OfficeConverter::conversionEnded()
{
    if (!m_process) {
        return;
    }
    if (!m_timedOut && m_process->exitStatus() == QProcess::NormalExit &&
        m_process->exitCode() == kRestart && m_restarts++ < 2) {
        m_process->start();
        return;
    }
    m_limit.stop();
    const QString document = m_running;
    QString preview;
    QString problem;
    if (m_timedOut) {
        problem = QStringLiteral("转换时间超过%1秒,已停止").arg(m_limitMs / 1000.0);
        // A killed office leaves its profile marked as in use.
        QFile::remove(QDir(profileFolder()).filePath(QStringLiteral(".lock")));
    } else if (m_process->error() == QProcess::FailedToStart) {
        problem = QStringLiteral("LibreOffice不能启动,请检查它是否安装完整");
        qWarning("LibreOffice did not start: %s", qUtf8Printable(m_process->errorString()));
    } else {
        const QString made = pdfIn(m_output->path());
        if (made.isEmpty()) {
            // It could read the file and spell its path: the file itself is what it cannot take.
            problem = QStringLiteral("LibreOffice不能转换它,文件可能已损坏");
        } else {
            // The whole folder moves into place at once.
            QDir(m_runningFolder).removeRecursively();
            if (QDir().rename(m_output->path(), m_runningFolder)) {
                m_output->setAutoRemove(false);
                preview = QDir(m_runningFolder).filePath(QFileInfo(made).fileName());
            } else {
                problem = QStringLiteral("不能写入缓存文件夹") +
                          QDir::toNativeSeparators(previewFolder());
            }
        }
    }
    m_output.reset();
    m_process->deleteLater();
    m_process = nullptr;
    m_running.clear();
    m_runningFolder.clear();
    m_wanted.removeIf([&](const Wanted& w) { return w.document == document; });
    Q_EMIT finished(document,
                    preview.isEmpty() ? Result<QString>(Fail(problem)) : Result<QString>(preview));
    if (!preview.isEmpty()) {
        prune();
    }
    startNext();
}

void OfficeConverter::prune()
{
    const QFileInfoList folders = QDir(previewFolder())
                                      .entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot,
                                                     QDir::Time); // newest first
    int kept = 0;
    const QDateTime dayAgo = QDateTime::currentDateTime().addDays(-1);
    for (const QFileInfo& folder : folders) {
        // What a conversion cut short by the end of the program left behind.
        const bool left = folder.fileName().startsWith(QStringLiteral("converting-"));
        if (left ? folder.lastModified() < dayAgo : ++kept > kKeptPreviews) {
            QDir(folder.absoluteFilePath()).removeRecursively();
        }
    }
}
