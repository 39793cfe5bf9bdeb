// How the viewers start LibreOffice: in a UTF-8 locale that the computer has, whatever the
// program's own, so that a file whose path holds Chinese characters converts; and speaking
// Chinese, its profile's language and locale settings made so, every other setting kept.

#include "courseware/viewers/OfficeProcess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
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
    void aPathTheLocaleCannotSpellIsNamedAsTheProblem_data();
    void aPathTheLocaleCannotSpellIsNamedAsTheProblem();
    void theProfileSpeaksChineseAndKeepsItsOtherSettings_data();
    void theProfileSpeaksChineseAndKeepsItsOtherSettings();
};

void tst_OfficeProcess::libreOfficeGetsAUtf8LocaleThatExists_data()
{
    QTest::addColumn<QString>("lcAll");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<bool>("kept"); // the program's own locale is passed on as it is
    QTest::newRow("UTF-8 and installed") << QString() << "C.UTF-8" << true;
    QTest::newRow("not installed") << QString() << "zz_ZZ.UTF-8" << false;
    QTest::newRow("Chinese, not UTF-8, not installed") << QString() << "zh_CN.GBK" << false;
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

void tst_OfficeProcess::aPathTheLocaleCannotSpellIsNamedAsTheProblem_data()
{
    QTest::addColumn<QString>("lcAll");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("problem");
    QTest::newRow("Chinese path, UTF-8 locale") << "C.UTF-8"
                                                << "/课件/讲义.doc" << false;
    QTest::newRow("Chinese path, C locale") << "C"
                                            << "/课件/讲义.doc" << true;
    QTest::newRow("Chinese path, UTF-8 locale not installed") << "zz_ZZ.UTF-8"
                                                              << "/课件/讲义.doc" << true;
    QTest::newRow("plain path, C locale") << "C"
                                          << "/lessons/notes.doc" << false;
}

void tst_OfficeProcess::aPathTheLocaleCannotSpellIsNamedAsTheProblem()
{
    QFETCH(QString, lcAll);
    QFETCH(QString, path);
    QFETCH(bool, problem);
    QProcessEnvironment env;
    env.insert(QStringLiteral("LC_ALL"), lcAll);
    const QString said = OfficeProcess::pathProblem(env, path);
    QCOMPARE(!said.isEmpty(), problem);
    if (problem) {
        QVERIFY2(said.contains(QStringLiteral("路径")) && !said.contains(QStringLiteral("损坏")),
                 qPrintable(said));
    }
}

namespace {

// The values of LibreOffice's setting name in a profile's settings file, in their order.
QStringList valuesOf(const QString& profile, const QString& name)
{
    QFile file(profile + QStringLiteral("/user/registrymodifications.xcu"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {QStringLiteral("(no settings file)")};
    }
    QStringList values;
    const QRegularExpression setting(QStringLiteral("oor:name=\"%1\"[^>]*><value>([^<]*)<")
                                         .arg(QRegularExpression::escape(name)));
    for (auto match = setting.globalMatch(QString::fromUtf8(file.readAll())); match.hasNext();) {
        values << match.next().captured(1);
    }
    return values;
}

// LibreOffice run headless on profile, converting a small text to PDF; empty when it did.
QString runOffice(const QString& profile, const QString& folder)
{
    const QString document = folder + QStringLiteral("/光的折射.txt");
    QFile text(document);
    if (!text.open(QIODevice::WriteOnly) || text.write("第二节\n") < 0) {
        return QStringLiteral("cannot write ") + document;
    }
    text.close();
    QProcess office;
    office.setProcessEnvironment(OfficeProcess::environment());
    office.setProcessChannelMode(QProcess::MergedChannels);
    office.start(QStandardPaths::findExecutable(QStringLiteral("soffice")),
                 {QStringLiteral("--headless"), QStringLiteral("--norestore"),
                  QStringLiteral("-env:UserInstallation=") +
                      QUrl::fromLocalFile(profile).toString(QUrl::FullyEncoded),
                  QStringLiteral("--convert-to"), QStringLiteral("pdf"), QStringLiteral("--outdir"),
                  folder, document});
    if (!office.waitForFinished(120000) ||
        !QFile::exists(folder + QStringLiteral("/光的折射.pdf"))) {
        return QString::fromLocal8Bit(office.readAll());
    }
    return {};
}

} // namespace

void tst_OfficeProcess::theProfileSpeaksChineseAndKeepsItsOtherSettings_data()
{
    QTest::addColumn<bool>("used"); // LibreOffice has run on the profile before
    QTest::newRow("a new profile") << false;
    QTest::newRow("a profile LibreOffice made, in another language") << true;
}

void tst_OfficeProcess::theProfileSpeaksChineseAndKeepsItsOtherSettings()
{
    QFETCH(bool, used);
    QTemporaryDir folder;
    const QString profile = folder.filePath(QStringLiteral("profile"));
    const QString other = QStringLiteral("UseSystemFileDialog"); // a setting that must stay
    if (used) {
        QString ran = runOffice(profile, folder.path());
        QVERIFY2(ran.isEmpty(), qPrintable(ran));
        // Another language in its place, as a profile of an English system holds it, and a
        // setting of the user's own.
        QFile file(profile + QStringLiteral("/user/registrymodifications.xcu"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(file.readAll());
        file.close();
        text.replace(QStringLiteral(">zh-CN<"), QStringLiteral(">en-US<"))
            .replace(QStringLiteral("\"%1\" oor:op=\"fuse\"><value>true").arg(other),
                     QStringLiteral("\"%1\" oor:op=\"fuse\"><value>false").arg(other));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
        file.close();
        QCOMPARE(valuesOf(profile, other), QStringList{"false"});
    }
    QVERIFY(OfficeProcess::setProfileLanguage(profile));
    for (const char* name : {"ooLocale", "ooSetupSystemLocale", "UILocale"}) {
        QCOMPARE(valuesOf(profile, QString::fromLatin1(name)), QStringList{"zh-CN"});
    }
    // LibreOffice reads the settings and writes them back when it ends, with what it holds.
    // Its user interface can speak only a language it has installed, and falls back to its
    // own; the locale setting, which decides how dates and numbers are written, is taken.
    const QString ran = runOffice(profile, folder.path());
    QVERIFY2(ran.isEmpty(), qPrintable(ran));
    QCOMPARE(valuesOf(profile, QStringLiteral("ooSetupSystemLocale")), QStringList{"zh-CN"});
    if (used) {
        QCOMPARE(valuesOf(profile, other), QStringList{"false"});
    }
}

QTEST_GUILESS_MAIN(tst_OfficeProcess)
#include "tst_officeprocess.moc"
