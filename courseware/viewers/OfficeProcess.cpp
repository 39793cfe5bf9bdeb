/*
 * Prepares what LibreOffice and its helper need before they start: a locale, the paths of their
 * programs, the profile's language and the tie to this program's life. environment looks for an
 * installed UTF-8 locale, and pathProblem judges a path against the environment that the child
 * will get, so both apply the same test to the same variables. setProfileLanguage edits the
 * profile's settings file as text. Nothing is remembered between calls: each looks at the computer
 * afresh.
 */
#include "courseware/viewers/OfficeProcess.h"

#include "core/InstallLayout.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>
#include <algorithm>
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
// Asks the C library to load the locale, since a name in the environment says nothing about
// whether the computer has it.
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
    // Both spellings are in use for the same locale: zh_CN.UTF-8 and zh_CN.utf8.
    const QString lower = name.toLower();
    return lower.contains(QStringLiteral("utf-8")) || lower.contains(QStringLiteral("utf8"));
}

// The locale that counts for the text of file names, as the C library picks it.
QString fileNameLocale(const QProcessEnvironment& env)
{
    // The order matters: LC_ALL outranks LC_CTYPE, and that outranks LANG. A variable set to
    // nothing counts as not set.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const QString value = env.value(QString::fromLatin1(name));
        if (!value.isEmpty()) {
            return value;
        }
    }
    return {};
}

// Whether a program started in this locale reads file names as UTF-8.
bool namesInUtf8(const QString& locale)
{
    return isUtf8(locale) && installed(locale.toLocal8Bit());
}
#endif

} // namespace

QProcessEnvironment environment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
#ifdef Q_OS_UNIX
    const QString current = fileNameLocale(env);
    if (namesInUtf8(current)) {
        return env;
    }
    // The same language in UTF-8 if the computer has it, else the one every system has.
    const QString language = current.section(u'.', 0, 0).section(u'@', 0, 0);
    // From zh_CN.GB18030 the language is zh_CN and the first candidate zh_CN.UTF-8; de_DE@euro
    // gives de_DE.UTF-8. C and POSIX name no language, so they go straight to the fixed list.
    QStringList candidates;
    if (!language.isEmpty() && language != u"C" && language != u"POSIX") {
        candidates << language + QStringLiteral(".UTF-8");
    }
    candidates << QStringLiteral("zh_CN.UTF-8") << QStringLiteral("C.UTF-8")
               << QStringLiteral("en_US.UTF-8");
    for (const QString& candidate : candidates) {
        if (installed(candidate.toLatin1())) {
            // LC_ALL, because it overrides whatever LC_CTYPE and LANG still say in this
            // environment.
            env.insert(QStringLiteral("LC_ALL"), candidate);
            return env;
        }
    }
#endif
    // Reached on Unix when no candidate is installed: the environment goes back unchanged, and
    // pathProblem then reports paths that are not ASCII.
    return env;
}

QString pathProblem(const QProcessEnvironment& env, const QString& path)
{
#ifdef Q_OS_UNIX
    const QString current = fileNameLocale(env);
    // An ASCII path is spelled the same in any of these locales, so it opens even without a UTF-8
    // one.
    const bool ascii =
        std::all_of(path.begin(), path.end(), [](QChar c) { return c.unicode() < 128; });
    if (!ascii && !namesInUtf8(current)) {
        return QStringLiteral("这台电脑没有UTF-8语言环境,LibreOffice不能打开含有中文的路径");
    }
#else
    Q_UNUSED(env);
    Q_UNUSED(path);
#endif
    return {};
}

QString helperProgram()
{
    const QString program = QCoreApplication::applicationDirPath();
    // The first executable found wins, so a helper beside the program is preferred to one in the
    // private folder, and both to the build's own.
    for (const QString& folder : {program, PrivateFolderOf(program)}) {
        const QString helper = QDir(folder).filePath(QStringLiteral("kelvastra-office"));
        if (QFileInfo(helper).isExecutable()) {
            return helper;
        }
    }
#ifdef KELVASTRA_OFFICE_HELPER
    if (QFileInfo(QStringLiteral(KELVASTRA_OFFICE_HELPER)).isExecutable()) {
        return QStringLiteral(KELVASTRA_OFFICE_HELPER);
    }
#endif
    return QString();
}

QString officeFolder()
{
    const QString folder = qEnvironmentVariable("KELVASTRA_LIBREOFFICE_PROGRAM");
    return folder.isEmpty() ? QStringLiteral("/usr/lib/libreoffice/program") : folder;
}

bool officeKitInstalled()
{
    // Either library will do: a merged build of LibreOffice has the first, others the second.
    const QDir office(officeFolder());
    return office.exists(QStringLiteral("libmergedlo.so")) ||
           office.exists(QStringLiteral("libsofficeapp.so"));
}

QString officeLanguage()
{
    return QStringLiteral("zh-CN");
}

// Call it before LibreOffice starts on this profile: one already running would write the values it
// had read back over these when it ends.
bool setProfileLanguage(const QString& folder)
{
    // LibreOffice's settings: one <item> a line inside <oor:items>, which it rewrites when it
    // ends, keeping what it read.
    const struct
    {
        const char* path;
        const char* name;
    } settings[] = {{"/org.openoffice.Setup/L10N", "ooLocale"},
                    {"/org.openoffice.Setup/L10N", "ooSetupSystemLocale"},
                    {"/org.openoffice.Office.Linguistic/General", "UILocale"}};
    const QString path = QDir(folder).filePath(QStringLiteral("user/registrymodifications.xcu"));
    QFile existing(path);
    QString text;
    if (existing.open(QIODevice::ReadOnly)) {
        text = QString::fromUtf8(existing.readAll());
        existing.close();
    }
    const qsizetype end = text.lastIndexOf(QStringLiteral("</oor:items>"));
    // No closing tag, as when there is no file yet: begin with an empty list, so that the
    // insertion below has its place.
    if (end < 0) {
        text = QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<oor:items "
            "xmlns:oor=\"http://openoffice.org/2001/registry\" "
            "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n</oor:items>\n");
    }
    QString ours;
    // Each setting's old item is taken out of text and a new one collected in ours, so repeated
    // calls leave one item for each setting rather than a growing pile.
    for (const auto& setting : settings) {
        const QString item =
            QStringLiteral("<item oor:path=\"%1\"><prop oor:name=\"%2\" oor:op=\"fuse\">")
                .arg(QLatin1String(setting.path), QLatin1String(setting.name));
        // The value written before, by LibreOffice or by this.
        text.remove(QRegularExpression(QRegularExpression::escape(item) +
                                       QStringLiteral("<value>[^<]*</value></prop></item>\n?")));
        ours += item + QStringLiteral("<value>") + officeLanguage() +
                QStringLiteral("</value></prop></item>\n");
    }
    // Looked up again, because the removals above may have moved the closing tag since end was
    // found.
    text.insert(text.lastIndexOf(QStringLiteral("</oor:items>")), ours);
    if (!QDir().mkpath(QDir(folder).filePath(QStringLiteral("user")))) {
        return false;
    }
    // QSaveFile writes beside the target and replaces it only on commit, so a failed write leaves
    // the old settings whole. It makes no folders, hence mkpath first.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0 && file.commit();
}

// Must come before the process is started: the modifier runs in the child, between fork and exec.
void tieToProgram(QProcess& process, Ending ending, bool ownGroup)
{
#ifdef Q_OS_LINUX
    // Taken here, in the parent, so that the child can compare it with its own parent's id.
    const pid_t program = ::getpid();
    const int signal = ending == Ending::Killed ? SIGKILL : SIGTERM;
    process.setChildProcessModifier([program, signal, ownGroup] {
        if (ownGroup) {
            ::setpgid(0, 0);
        }
        ::prctl(PR_SET_PDEATHSIG, signal);
        // The program may have ended before the line above: then nobody would kill the child.
        if (::getppid() != program) {
            // _exit and not exit: the child is still a copy of this program and must not run its
            // exit handlers.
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
