#include "courseware/content/BinaryOfficeText.h"

#include "courseware/content/OfficeXmlText.h"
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

namespace BinaryOfficeText {

namespace {

// Each format and the zip-and-XML format it becomes.
const QHash<QString, QString> kTargets = {
    {QStringLiteral("doc"), QStringLiteral("docx")},
    {QStringLiteral("dot"), QStringLiteral("docx")},
    {QStringLiteral("rtf"), QStringLiteral("docx")},
    {QStringLiteral("wps"), QStringLiteral("docx")},
    {QStringLiteral("xls"), QStringLiteral("xlsx")},
    {QStringLiteral("et"), QStringLiteral("xlsx")},
    {QStringLiteral("ppt"), QStringLiteral("pptx")},
    {QStringLiteral("pps"), QStringLiteral("pptx")},
    {QStringLiteral("dps"), QStringLiteral("pptx")},
};

// What LibreOffice says when it has set up a fresh profile and wants to be started again.
constexpr int kRestart = 81;
// A document that takes longer is not read: the next ones wait meanwhile.
constexpr int kLimitMs = 120000;

// The process group of the conversion that runs now, 0 for none.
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
// beside the input under the input's name. Empty when it did, else why not.
QString convertHeadless(const QString& input, const QString& target)
{
    const QString program = officeProgram();
    if (program.isEmpty()) {
        return QStringLiteral("没有安装 LibreOffice,读不出这种 Office 文件的文字");
    }
    const QMutexLocker lock(&conversionLock());
    const QString profile = profileFolder();
    if (profile.isEmpty()) {
        return QStringLiteral("无法建立临时文件夹,读不出这个文件的文字");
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
                             QStringLiteral("--convert-to"), target, QStringLiteral("--outdir"),
                             QFileInfo(input).path(), input});
        office.setStandardOutputFile(QProcess::nullDevice());
        office.setStandardErrorFile(QProcess::nullDevice());
        OfficeProcess::tieToProgram(office, OfficeProcess::Ending::Killed, true);
        office.start();
        g_running = office.processId();
        const bool finished = office.waitForFinished(kLimitMs);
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

bool handles(const QString& suffix)
{
    return kTargets.contains(suffix);
}

ExtractedText read(const QString& path, const QString& suffix)
{
    ExtractedText result;
    const QString target = kTargets.value(suffix);
    QTemporaryDir output;
    if (!output.isValid()) {
        result.problem = QStringLiteral("无法建立临时文件夹,读不出这个文件的文字");
        return result;
    }
    // A copy of a plain name, so that neither the stored name nor its suffix confuses
    // LibreOffice (which names a headless conversion's output after its input).
    const QString input = output.filePath(QStringLiteral("document.") + suffix);
    if (!QFile::copy(path, input)) {
        result.problem = QStringLiteral("无法读取文件");
        return result;
    }
    const QString converted = output.filePath(QStringLiteral("document.") + target);
    QString problem;
    switch (WarmOfficeConverter::convert(input, converted, target, kLimitMs, &problem)) {
    case WarmOfficeConverter::Outcome::Converted:
        return OfficeXmlText::read(converted, target);
    case WarmOfficeConverter::Outcome::Failed:
        result.problem = problem;
        return result;
    case WarmOfficeConverter::Outcome::Unavailable:
        problem = convertHeadless(input, target);
        break;
    }
    if (!problem.isEmpty()) {
        result.problem = problem;
        return result;
    }
    if (!QFileInfo::exists(converted)) {
        result.problem = QStringLiteral("LibreOffice 打不开这个文件,它可能已损坏");
        return result;
    }
    return OfficeXmlText::read(converted, target);
}

void stopRunning()
{
    WarmOfficeConverter::stopAll();
    if (const qint64 group = g_running.exchange(0); group > 0) {
        ::kill(-pid_t(group), SIGKILL);
    }
}

} // namespace BinaryOfficeText
