#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// Runs the built kelvastra-db with arguments and standard input, in workingFolder when one is
// given; waits for it, at most timeoutMs: a run still going then is ended and counts as failed
// (exit code -1).
struct ToolRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

inline ToolRun RunTool(const QStringList& arguments, const QByteArray& input = {},
                       const QString& workingFolder = {}, int timeoutMs = 120000)
{
    QProcess p;
    if (!workingFolder.isEmpty()) {
        p.setWorkingDirectory(workingFolder);
    }
    p.start(qEnvironmentVariable("KELVASTRA_DB_TOOL"), arguments);
    if (!p.waitForStarted()) {
        return {};
    }
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return {-1, QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// One kelvastra-db import of a file or folder into a library as admin, started and left
// running; the process belongs to parent.
inline QProcess* StartImporter(QObject* parent, const QString& library, const QString& folder,
                               const QString& source)
{
    auto* process = new QProcess(parent);
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->start(qEnvironmentVariable("KELVASTRA_DB_TOOL"),
                   {QStringLiteral("import"), QStringLiteral("--database"), library,
                    QStringLiteral("--attachments"), folder, QStringLiteral("--user"),
                    QStringLiteral("admin"), QStringLiteral("--password-stdin"),
                    QStringLiteral("--kind"), QStringLiteral("2"), source});
    process->write("secret\n"); // asked for on a server, where no file's owner decides
    process->closeWriteChannel();
    return process;
}
