#include "courseware/content/OfficeFileConversion.h"

#include "courseware/content/WarmOfficeConverter.h"
#include "courseware/viewers/OfficeProcess.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <atomic>
#include <csignal>
#include <sys/types.h>

namespace OfficeFileConversion {

namespace {

// What LibreOffice says when it has set up a fresh profile and wants to be started again.
constexpr int kRestart = 81;

// The process group of the headless conversion that runs now, 0 for none.
std::atomic<qint64> g_running{0};

QMutex& conversionLock()
{
    static QMutex lock;
    return lock;
}

// The profile of this process's conversions, made on first use and gone with the process.
QString profileFolder()
{
    static QTemporaryDir profile(QDir::temp().filePath(QStringLiteral("kelvastra-texts-XXXXXX")));
    return profile.isValid() ? profile.path() : QString();
}

// The office process itself rather than the script in front of it, so that killing it leaves
// nothing running.
QString officeProgram()
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty()) {
        return {};
    }
    const QString office = QFileInfo(QFileInfo(soffice).canonicalFilePath())
                               .dir()
                               .filePath(QStringLiteral("soffice.bin"));
    return QFileInfo(office).isExecutable() ? office : soffice;
}

// Without the helper: a headless LibreOffice for this one document, which writes its result
// beside the input under the input's name. Empty when it ran to its end, else why not.
QString convertHeadless(const QString& input, const QString& format, int limitMs)
{
    const QString program = officeProgram();
    if (program.isEmpty()) {
        return QStringLiteral("没有安装 LibreOffice,不能转换这种 Office 文件");
    }
    const QMutexLocker lock(&conversionLock());
    const QString profile = profileFolder();
    if (profile.isEmpty()) {
        return QStringLiteral("无法建立临时文件夹,不能转换这个文件");
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        QProcess office;
        office.setProgram(program);
        office.setProcessEnvironment(OfficeProcess::environment());
        office.setArguments({QStringLiteral("--headless"), QStringLiteral("--invisible"),
                             QStringLiteral("--nologo"), QStringLiteral("--norestore"),
                             QStringLiteral("--nolockcheck"),
                             QStringLiteral("-env:UserInstallation=") +
                                 QUrl::fromLocalFile(profile).toString(QUrl::FullyEncoded),
                             QStringLiteral("--convert-to"), format, QStringLiteral("--outdir"),
                             QFileInfo(input).path(), input});
        office.setStandardOutputFile(QProcess::nullDevice());
        office.setStandardErrorFile(QProcess::nullDevice());
        OfficeProcess::tieToProgram(office, OfficeProcess::Ending::Killed, true);
        office.start();
        g_running = office.processId();
        const bool finished = office.waitForFinished(limitMs);
        g_running = 0;
        if (office.exitStatus() == QProcess::CrashExit && finished) {
            return QStringLiteral("读取这个文件时 LibreOffice 停止了");
        }
        if (!finished) {
            office.kill();
            office.waitForFinished();
            return QStringLiteral("LibreOffice 读这个文件的时间太长,已停止");
        }
        if (office.exitCode() != kRestart) {
            break;
        }
    }
    return {};
}

} // namespace

QString convert(const QString& input, const QString& output, const QString& format, int limitMs)
{
    QString problem;
    switch (WarmOfficeConverter::convert(input, output, format, limitMs, &problem)) {
    case WarmOfficeConverter::Outcome::Converted:
        return {};
    case WarmOfficeConverter::Outcome::Failed:
        return problem;
    case WarmOfficeConverter::Outcome::Unavailable:
        problem = convertHeadless(input, format, limitMs);
        break;
    }
    if (!problem.isEmpty()) {
        return problem;
    }
    if (!QFileInfo::exists(output)) {
        return QStringLiteral("LibreOffice 打不开这个文件,它可能已损坏");
    }
    return {};
}

void stopRunning()
{
    WarmOfficeConverter::stopAll();
    if (const qint64 group = g_running.exchange(0); group > 0) {
        ::kill(-pid_t(group), SIGKILL);
    }
}

} // namespace OfficeFileConversion
