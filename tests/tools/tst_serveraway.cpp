// The database server goes away in the middle of a batch import and comes back: the batch
// names every file it did not record, and the library holds each recorded file whole and
// nothing half-recorded of the others.

#include "support/LibraryConsistency.h"
#include "support/PgServer.h"
#include "support/TestWorld.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QThread>

class tst_ServerAway : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void batchNamesWhatItCouldNotRecord();
};

void tst_ServerAway::batchNamesWhatItCouldNotRecord()
{
    PgServer* server = PgServer::instance();
    if (!server) {
        QSKIP(qPrintable(PgServer::startError()));
    }
    TestWorld world;
    const QString folder = world.path(QStringLiteral("shared/Attachment"));
    const QString address = world.makeServerLibrary(folder);
    constexpr int kFiles = 1200; // enough that the server goes away mid-batch on a busy machine too
    QSet<QString> sources;
    for (int i = 0; i < kFiles; ++i) {
        sources << QDir::toNativeSeparators(
            world.writeFile(QStringLiteral("batch/课件%1.txt").arg(i, 3, 10, QChar(u'0')),
                            QByteArray::number(i).repeated(100)));
    }

    QProcess tool;
    tool.start(qEnvironmentVariable("KELVASTRA_DB_TOOL"),
               {QStringLiteral("import"), QStringLiteral("--database"), address,
                QStringLiteral("--attachments"), folder, QStringLiteral("--user"),
                QStringLiteral("admin"), QStringLiteral("--password-stdin"),
                QStringLiteral("--kind"), QStringLiteral("2"),
                world.path(QStringLiteral("batch"))});
    tool.write("secret\n");
    tool.closeWriteChannel();
    QVERIFY(tool.waitForStarted());
    // Away once a tenth of the batch is in the library folder, back a moment later.
    QTRY_VERIFY_WITH_TIMEOUT(QDir(folder).entryList(QDir::Files).size() >= kFiles / 10 ||
                                 tool.state() != QProcess::Running,
                             60000);
    QVERIFY(server->goAway());
    QThread::msleep(300);
    QVERIFY(server->comeBack());
    QVERIFY(tool.waitForFinished(120000));
    const QString printed = QString::fromUtf8(tool.readAllStandardOutput());
    const QString errors = QString::fromUtf8(tool.readAllStandardError());
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 1); // some files failed, and the tool says so

    QSet<QString> recorded, failed;
    static const QRegularExpression importedLine(QStringLiteral("^已导入:(.+) → .+$"),
                                                 QRegularExpression::MultilineOption);
    for (auto it = importedLine.globalMatch(printed); it.hasNext();) {
        recorded << it.next().captured(1);
    }
    static const QRegularExpression failedLine(QStringLiteral("^失败:(.+?\\.txt):"),
                                               QRegularExpression::MultilineOption);
    for (auto it = failedLine.globalMatch(errors); it.hasNext();) {
        failed << it.next().captured(1);
    }
    QVERIFY2(!failed.isEmpty(), qPrintable(errors.left(2000)));
    QCOMPARE(recorded + failed, sources); // every file is accounted for
    QVERIFY((recorded & failed).isEmpty());
    QVERIFY2(printed.contains(QStringLiteral("没有记录进积件库的文件 %1 个").arg(failed.size())),
             qPrintable(printed.right(2000)));

    // Read back through a connection of its own, now that the server is back.
    const LibraryInspection found = InspectLibrary(address, folder);
    QVERIFY2(found.consistent(), qPrintable(found.problems.join(u'\n')));
    QCOMPARE(found.rows, int(recorded.size()));
    QCOMPARE(found.unnamedFiles + found.leftoverTemporaries, 0); // no half-recorded item
    qInfo().noquote() << QStringLiteral("cases tried: a server away in the middle of a batch: "
                                        "%1 recorded, %2 named as not recorded")
                             .arg(recorded.size())
                             .arg(failed.size());
}

QTEST_GUILESS_MAIN(tst_ServerAway)
#include "tst_serveraway.moc"
