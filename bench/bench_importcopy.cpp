// Copies large files into the library with the import's copy and with cp; prints the ratio.

#include "core/FileCopy.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir(QDir::current().filePath(QStringLiteral("bench-copy-XXXXXX")));
    const qint64 sizes[] = {64ll << 20, 256ll << 20};
    for (qint64 size : sizes) {
        const QString source = dir.filePath(QStringLiteral("source-%1.bin").arg(size));
        {
            QFile f(source);
            f.open(QIODevice::WriteOnly);
            QByteArray block(1 << 20, Qt::Uninitialized);
            for (char& c : block) {
                c = char(QRandomGenerator::global()->bounded(256));
            }
            for (qint64 done = 0; done < size; done += block.size()) {
                f.write(block);
            }
        }
        double ours = 0, cp = 0;
        constexpr int kRounds = 3;
        for (int round = 0; round < kRounds; ++round) {
            const QString a = dir.filePath(QStringLiteral("ours-%1").arg(round));
            const QString b = dir.filePath(QStringLiteral("cp-%1").arg(round));
            QElapsedTimer t;
            t.start();
            CopyWholeFile(source, a);
            ours += t.nsecsElapsed() / 1e6;
            t.restart();
            QProcess::execute(QStringLiteral("cp"), {source, b});
            cp += t.nsecsElapsed() / 1e6;
            QFile::remove(a);
            QFile::remove(b);
        }
        std::printf("copy %lld MiB: import copy %.1f ms, cp %.1f ms, ratio %.2f\n", size >> 20,
                    ours / kRounds, cp / kRounds, ours / cp);
    }
    return 0;
}
