// kelvastra-server as the administrator starts it: what it says when it cannot start (in
// Chinese, naming the option, file or port), the certificate's fingerprint it prints at start,
// and its clean stop on the signal systemd stops it with.

#include "storage/NewLibrary.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

// The tests share one library, made before the first of them, and judge the real program only by
// what a child process shows: exit code, standard output and standard error.
class tst_ServerProgram : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void refusesToStart_data();
    void refusesToStart();
    void printsTheFingerprintAndStopsCleanly();

private:
    // Holds the library and the servers' state folders, and is deleted with the test object.
    QTemporaryDir m_dir;
    QString m_library;
};

void tst_ServerProgram::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_library = m_dir.filePath(QStringLiteral("Data.mdb"));
    // A failure here makes Qt Test skip the tests that need the library.
    const Result<> made = CreateLibrary(m_library, QStringLiteral("admin"), QStringLiteral("x"));
    QVERIFY2(made.ok(), qPrintable(made.error()));
}

void tst_ServerProgram::refusesToStart_data()
{
    QTest::addColumn<QStringList>("arguments"); // {library} and {taken} are filled in
    // The rows about the command line and the library expect 2; a taken port or an unreadable
    // certificate, met only while starting, expects 1.
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");
    QTest::newRow("no library") << QStringList{"--insecure-http"} << 2
                                << QStringLiteral("没有指定积件库");
    QTest::newRow("no such library file")
        << QStringList{"--insecure-http", "--library", "/nonexistent/Data.mdb"} << 2
        << QStringLiteral("“/nonexistent/Data.mdb”不存在");
    QTest::newRow("unknown option") << QStringList{"--library", "{library}", "--frobnicate"} << 2
                                    << QStringLiteral("没有“frobnicate”这个选项");
    // The option must stay last, or the next argument would be taken as its value.
    QTest::newRow("option without its value")
        << QStringList{"--library"} << 2 << QStringLiteral("缺少它的值");
    QTest::newRow("port taken") << QStringList{"--insecure-http", "--library", "{library}",
                                               "--listen", "127.0.0.1:{taken}"}
                                << 1 << QStringLiteral("端口 {taken} 上监听");
    // Port 0 lets the system choose a free port, so only the missing file can stop this start.
    QTest::newRow("certificate missing")
        << QStringList{"--library",   "{library}",           "--listen",
                       "127.0.0.1:0", "--certificate",       "/nonexistent/cert.pem",
                       "--key",       "/nonexistent/key.pem"}
        << 1 << QStringLiteral("/nonexistent/cert.pem");
}

void tst_ServerProgram::refusesToStart()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    QTcpServer taken;
    // Without a port given, the system picks a free one. The listener holds it until the test
    // returns, so the server cannot bind it.
    QVERIFY(taken.listen(QHostAddress::LocalHost));
    const QString port = QString::number(taken.serverPort());
    for (QString& a : arguments) {
        a.replace(QLatin1String("{library}"), m_library).replace(QLatin1String("{taken}"), port);
    }
    said.replace(QLatin1String("{taken}"), port);
    // Prepended in reverse order: the path first, then its option, which gives "--state <path>"
    // ahead of the row's own arguments.
    arguments.prepend(m_dir.filePath(QStringLiteral("state-refused")));
    arguments.prepend(QStringLiteral("--state"));

    QProcess server;
    server.start(QStringLiteral(KELVASTRA_SERVER_PROGRAM), arguments);
    // Also false on a timeout, so a server that starts after all fails here.
    QVERIFY(server.waitForFinished(20000));
    const QString err = QString::fromUtf8(server.readAllStandardError());
    QCOMPARE(server.exitCode(), exitCode);
    QVERIFY2(err.contains(said), qPrintable(err));
    // Nothing else: no English line of a library on the way, nor English words in the line.
    QCOMPARE(err.trimmed().count(QLatin1Char('\n')), 0);
    QVERIFY2(!err.contains(QRegularExpression(QStringLiteral("[A-Za-z]{3,} [A-Za-z]{3,}"))),
             qPrintable(err));
}

void tst_ServerProgram::printsTheFingerprintAndStopsCleanly()
{
    const QString state = m_dir.filePath(QStringLiteral("state"));
    QProcess server;
    server.start(QStringLiteral(KELVASTRA_SERVER_PROGRAM),
                 {QStringLiteral("--library"), m_library, QStringLiteral("--listen"),
                  QStringLiteral("127.0.0.1:0"), QStringLiteral("--content-listen"),
                  QStringLiteral("127.0.0.1:0"), QStringLiteral("--state"), state});
    QVERIFY(server.waitForStarted());
    QString out;
    // The macro evaluates its condition again and again, and each read takes only the newly
    // arrived bytes, so they are added to what came before. A server that ends early stops the
    // wait at once.
    QTRY_VERIFY2_WITH_TIMEOUT((out += QString::fromUtf8(server.readAllStandardOutput()))
                                      .contains(QStringLiteral("已启动")) ||
                                  server.state() != QProcess::Running,
                              qPrintable(out), 20000);
    // MultilineOption lets ^ and $ match at each line, since other lines surround the fingerprint.
    const QRegularExpressionMatch printed =
        QRegularExpression(QStringLiteral("^证书指纹\\(SHA-256\\): ([0-9A-F:]+)$"),
                           QRegularExpression::MultilineOption)
            .match(out);
    QVERIFY2(printed.hasMatch(), qPrintable(out));
    const QList<QSslCertificate> made =
        QSslCertificate::fromPath(state + QStringLiteral("/certificate.pem"));
    QCOMPARE(made.size(), 1);
    // Both sides have the form "0A:FF:...": 32 bytes give 64 hex digits and 31 colons.
    QCOMPARE(printed.captured(1).toLatin1(),
             made.first().digest(QCryptographicHash::Sha256).toHex(':').toUpper());
    QVERIFY2(out.contains(QStringLiteral("https://127.0.0.1:")), qPrintable(out));

    // On Unix this sends SIGTERM. A program that merely died of the signal would fail the
    // NormalExit check below.
    server.terminate();
    QVERIFY(server.waitForFinished(10000));
    QCOMPARE(server.exitStatus(), QProcess::NormalExit);
    QCOMPARE(server.exitCode(), 0);
    QVERIFY(QString::fromUtf8(server.readAllStandardOutput()).contains(QStringLiteral("已停止")));
    const QByteArray complaints = server.readAllStandardError().trimmed();
    QVERIFY2(complaints.isEmpty(), complaints.constData());
}

QTEST_GUILESS_MAIN(tst_ServerProgram)
#include "tst_server_program.moc"
