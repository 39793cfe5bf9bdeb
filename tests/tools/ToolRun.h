#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// Runs the built kelvastra-db with arguments and standard input; waits for it.
struct ToolRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

inline ToolRun RunTool(const QStringList& arguments, const QByteArray& input = {})
{
    QProcess p;
    p.start(qEnvironmentVariable("KELVASTRA_DB_TOOL"), arguments);
    if (!p.waitForStarted()) {
        return {};
    }
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}
