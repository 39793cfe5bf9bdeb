#include "courseware/viewers/OfficeProcess.h"

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <clocale>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#endif
#ifdef Q_OS_UNIX
#include <locale.h>
#endif

namespace OfficeProcess {

namespace {

#ifdef Q_OS_UNIX
bool installed(const QByteArray& name)
{
    locale_t found = ::newlocale(LC_CTYPE_MASK, name.constData(), locale_t(0));
    if (found == locale_t(0)) {
        return false;
    }
    ::freelocale(found);
    return true;
}

bool isUtf8(const QString& name)
{
    const QString lower = name.toLower();
    return lower.contains(QStringLiteral("utf-8")) || lower.contains(QStringLiteral("utf8"));
}
#endif

} // namespace

QProcessEnvironment environment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
#ifdef Q_OS_UNIX
    // The locale that counts for the text of file names, as the C library picks it.
    QString current;
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        current = env.value(QString::fromLatin1(name));
        if (!current.isEmpty()) {
            break;
        }
    }
    if (isUtf8(current) && installed(current.toLocal8Bit())) {
        return env;
    }
    // The same language in UTF-8 if the computer has it, else the one every system has.
    const QString language = current.section(u'.', 0, 0).section(u'@', 0, 0);
    QStringList candidates;
    if (!language.isEmpty() && language != u"C" && language != u"POSIX") {
        candidates << language + QStringLiteral(".UTF-8");
    }
    candidates << QStringLiteral("zh_CN.UTF-8") << QStringLiteral("C.UTF-8")
               << QStringLiteral("en_US.UTF-8");
    for (const QString& candidate : candidates) {
        if (installed(candidate.toLatin1())) {
            env.insert(QStringLiteral("LC_ALL"), candidate);
            return env;
        }
    }
#endif
    return env;
}

void tieToProgram(QProcess& process, Ending ending, bool ownGroup)
{
#ifdef Q_OS_LINUX
    const pid_t program = ::getpid();
    const int signal = ending == Ending::Killed ? SIGKILL : SIGTERM;
    process.setChildProcessModifier([program, signal, ownGroup] {
        if (ownGroup) {
            ::setpgid(0, 0);
        }
        ::prctl(PR_SET_PDEATHSIG, signal);
        // The program may have ended before the line above: then nobody would kill the child.
        if (::getppid() != program) {
            _exit(1);
        }
    });
#elif defined(Q_OS_UNIX)
    if (ownGroup) {
        process.setChildProcessModifier([] { ::setpgid(0, 0); });
    }
#else
    Q_UNUSED(process);
    Q_UNUSED(ownGroup);
#endif
    Q_UNUSED(ending);
}

} // namespace OfficeProcess
