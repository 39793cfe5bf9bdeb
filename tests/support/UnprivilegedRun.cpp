#include "support/UnprivilegedRun.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <unistd.h>
#endif

namespace {

const char* const kUser = "nobody";

void fail(const QString& what, const std::source_location& where)
{
    QTest::qFail(qPrintable(what), where.file_name(), int(where.line()));
}

} // namespace

bool RanAsUnprivilegedUser(std::source_location where)
{
#ifdef Q_OS_UNIX
    if (::geteuid() != 0) {
        return false;
    }
    const passwd* user = ::getpwnam(kUser);
    if (!user) {
        fail(QStringLiteral("there is no user \"%1\" to run this permission test as")
                 .arg(QLatin1String(kUser)),
             where);
        return true;
    }
    // The run's own home and temporary folder, where its test world is made: the user's home
    // and the root's temporary folder need not be writable for it.
    QTemporaryDir home;
    if (!home.isValid() ||
        ::chown(QFile::encodeName(home.path()).constData(), user->pw_uid, user->pw_gid) != 0) {
        fail(QStringLiteral("cannot make a folder for the user \"%1\"").arg(QLatin1String(kUser)),
             where);
        return true;
    }
    const QString function = QString::fromLatin1(QTest::currentTestFunction());
    const char* dataTag = QTest::currentDataTag();
    const QString tag = dataTag ? QString::fromUtf8(dataTag) : QString();
    const QString test = tag.isEmpty() ? function : function + u':' + tag;

    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.setWorkingDirectory(home.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), home.path());
    run.setProcessEnvironment(environment);
    // runuser keeps the environment (the platform plugin, test data, engine) but sets HOME to
    // the user's own, which for "nobody" does not exist.
    run.start(QStringLiteral("runuser"),
              {QStringLiteral("-u"), QString::fromLatin1(kUser), QStringLiteral("--"),
               QStringLiteral("env"), QStringLiteral("HOME=") + home.path(),
               QCoreApplication::applicationFilePath(), test});
    if (!run.waitForStarted()) {
        fail(QStringLiteral("cannot start runuser: %1").arg(run.errorString()), where);
        return true;
    }
    // A guard against a hanging run only; the test's own timeout is longer.
    if (!run.waitForFinished(100000)) {
        run.kill();
        run.waitForFinished();
        fail(QStringLiteral("the run as \"%1\" did not finish").arg(QLatin1String(kUser)), where);
        return true;
    }
    const QString output = QString::fromLocal8Bit(run.readAll());
    qInfo().noquote() << QStringLiteral("run as \"%1\":\n").arg(QLatin1String(kUser)) + output;
    if (run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0) {
        // env answers 126 or 127 when it cannot run the program at all.
        const bool unreachable = run.exitCode() == 126 || run.exitCode() == 127;
        fail(QStringLiteral("the run as \"%1\" failed (exit code %2); its output is above%3")
                 .arg(QLatin1String(kUser))
                 .arg(run.exitCode())
                 .arg(unreachable ? QStringLiteral(". The test program and its folders must be "
                                                   "readable and executable by that user.")
                                  : QString()),
             where);
        return true;
    }
    // "SKIP   : tst_Class::function(tag) reason"
    const QString skipped = QStringLiteral("SKIP   : ");
    const qsizetype skip = output.indexOf(skipped);
    if (skip >= 0) {
        QString reason = output.mid(skip, output.indexOf(u'\n', skip) - skip);
        const QString id = function + u'(' + tag + QStringLiteral(") ");
        const qsizetype at = reason.indexOf(id);
        reason = at >= 0 ? reason.mid(at + id.size()) : reason.mid(skipped.size());
        QTest::qSkip(qPrintable(QStringLiteral("as \"%1\": ").arg(QLatin1String(kUser)) + reason),
                     where.file_name(), int(where.line()));
    }
    return true;
#else
    Q_UNUSED(where);
    return false;
#endif
}
