// How the viewers start LibreOffice: in a UTF-8 locale that the computer has, whatever the
// program's own, so that a file whose path holds Chinese characters converts.

#include "courseware/viewers/OfficeProcess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <locale.h>

class tst_OfficeProcess : public QObject
{
    Q_OBJECT

private slots:
    void libreOfficeGetsAUtf8LocaleThatExists_data();
    void libreOfficeGetsAUtf8LocaleThatExists();
};

void tst_OfficeProcess::libreOfficeGetsAUtf8LocaleThatExists_data()
{
    QTest::addColumn<QString>("lcAll");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<bool>("kept"); // the program's own locale is passed on as it is
    QTest::newRow("UTF-8 and installed") << QString() << "C.UTF-8" << true;
    QTest::newRow("not installed") << QString() << "zz_ZZ.UTF-8" << false;
    QTest::newRow("not UTF-8") << "C"
                               << "C.UTF-8" << false;
    QTest::newRow("LC_ALL goes before LANG") << "zz_ZZ.UTF-8"
                                             << "C.UTF-8" << false;
}

void tst_OfficeProcess::libreOfficeGetsAUtf8LocaleThatExists()
{
    QFETCH(QString, lcAll);
    QFETCH(QString, lang);
    QFETCH(bool, kept);
    const QByteArray savedAll = qgetenv("LC_ALL");
    const QByteArray savedLang = qgetenv("LANG");
    lcAll.isEmpty() ? qunsetenv("LC_ALL") : qputenv("LC_ALL", lcAll.toUtf8());
    qputenv("LANG", lang.toUtf8());
    const QProcessEnvironment env = OfficeProcess::environment();
    savedAll.isNull() ? qunsetenv("LC_ALL") : qputenv("LC_ALL", savedAll);
    qputenv("LANG", savedLang);

    QCOMPARE(env.value(QStringLiteral("LC_ALL")), kept ? lcAll : env.value("LC_ALL"));
    if (kept) {
        return;
    }
    const QString given = env.value(QStringLiteral("LC_ALL"));
    QVERIFY2(given.contains(QStringLiteral("UTF-8"), Qt::CaseInsensitive), qPrintable(given));
    locale_t found = ::newlocale(LC_CTYPE_MASK, given.toLatin1().constData(), locale_t(0));
    QVERIFY2(found != locale_t(0), qPrintable(given));
    ::freelocale(found);

    // What it is for: LibreOffice converts a file whose path is Chinese.
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    QVERIFY(!soffice.isEmpty());
    QTemporaryDir folder;
    const QString document = folder.filePath(QStringLiteral("光的折射.txt"));
    QFile text(document);
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("第二节\n");
    text.close();
    QProcess office;
    office.setProcessEnvironment(env);
    office.setProcessChannelMode(QProcess::MergedChannels);
    office.start(soffice, {QStringLiteral("--headless"), QStringLiteral("--norestore"),
                           QStringLiteral("-env:UserInstallation=") +
                               QUrl::fromLocalFile(folder.filePath(QStringLiteral("profile")))
                                   .toString(QUrl::FullyEncoded),
                           QStringLiteral("--convert-to"), QStringLiteral("pdf"),
                           QStringLiteral("--outdir"), folder.path(), document});
    QVERIFY(office.waitForFinished(120000));
    QVERIFY2(QFile::exists(folder.filePath(QStringLiteral("光的折射.pdf"))),
             office.readAll().constData());
}

QTEST_GUILESS_MAIN(tst_OfficeProcess)
#include "tst_officeprocess.moc"
