// The Debian package as a fresh machine gets it: CPack makes it from this build, dpkg unpacks
// it into a temporary root (what `apt install ./kelvastra_*.deb` puts under /), and the
// program installed there starts from its desktop entry, with no library path of the build,
// and finds the personal library where an installed program keeps it; the server installed
// there is a confined service and answers a browser.

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The result of one command. An exit code of -1 stands for a command that did not start, ran out
// of time or was ended by a signal, so a caller that compares with 0 treats these like any other
// failure.
struct Run
{
    int exitCode = -1;
    QString output;
};

// Starts a command, feeds it the input and blocks until it ends or timeoutMs has passed. No event
// loop is needed, because QProcess's own wait functions move the data. The default limit of 600000
// ms is ten minutes.
Run run(const QString& program, const QStringList& arguments,
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
        const QByteArray& input = {}, int timeoutMs = 600000)
{
    QProcess p;
    p.setProcessEnvironment(environment);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    if (!p.waitForStarted()) {
        return {-1, program + QStringLiteral(": cannot start")};
    }
    if (!input.isEmpty()) {
        p.write(input);
    }
    // Closing the channel gives the child an end of file after the queued input. A tool that reads
    // its standard input to the end would otherwise wait until the timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        // kill() only sends the signal; the second wait collects the process, so that its last
        // output can be read and it is not destroyed while running.
        p.kill();
        p.waitForFinished();
        return {-1, QString::fromUtf8(p.readAll()) + QStringLiteral("\n(timed out)")};
    }
    // After a crash exitCode() has no meaning, so an end by signal is turned into -1.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAll())};
}

// The environment of a user's session on a fresh machine: a home of its own and nothing that
// points into the build.
QProcessEnvironment userSession(const QString& home)
{
    // Starts from the test's own environment, since tools still need PATH and the like. With
    // XDG_DATA_HOME gone, QStandardPaths falls back to .local/share under HOME, which is where the
    // desktop test puts its library. The home folder itself is not created here.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& name : {QStringLiteral("LD_LIBRARY_PATH"),
                                QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("XDG_DATA_HOME"),
                                QStringLiteral("XDG_CACHE_HOME"), QStringLiteral("QT_PLUGIN_PATH"),
                                QStringLiteral("TESTDATA"), QStringLiteral("KELVASTRA_DB_TOOL")}) {
        env.remove(name);
    }
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    // LC_ALL overrides LANG and would undo the UTF-8 locale set above.
    env.remove(QStringLiteral("LC_ALL"));
    return env;
}

} // namespace

// QtTest runs initTestCase first, then the slots in the order of their declaration, a slot with a
// _data partner once per row, and cleanupTestCase last. The tests share one unpacked tree, so a
// test that adds a file to it must take it away again, as the viewer module's test does.
class tst_DebPackage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void dependsNameTheRuntimePackages_data();
    void dependsNameTheRuntimePackages();
    void everyLinkedLibraryComesWithTheDepends();
    void filesGoWhereTheDesktopFindsThem_data();
    void filesGoWhereTheDesktopFindsThem();
    void desktopEntryAndAppStreamFileValidate();
    void iconsHaveTheirSizes();
    void installedProgramFindsItsViewerModule();
    void installedProgramStartsFromTheDesktopEntry();
    void serverRunsAsAConfinedService();
    void installedServerAnswers();
    void cleanupTestCase();

private:
    // Holds the package in out, the unpacked tree in root and the homes the programs run with; it
    // is removed with its contents when the test object is destroyed.
    QTemporaryDir m_dir;
    QString m_deb;
    QString m_root;
    // The value of the Depends field, still one string; the tests split it at ", ".
    QString m_depends;
    // A member rather than a local, so that cleanupTestCase can stop it even when the test that
    // started it returned early.
    QProcess m_screen;
    QString m_display;
};

void tst_DebPackage::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // With -B the package goes into a folder that is new in each run, so the check for exactly one
    // file below cannot meet a package from an earlier run.
    const Run cpack =
        run(QStringLiteral("cpack"),
            {QStringLiteral("--config"), QStringLiteral(KELVASTRA_BUILD_DIR "/CPackConfig.cmake"),
             QStringLiteral("-B"), m_dir.filePath(QStringLiteral("out"))});
    QVERIFY2(cpack.exitCode == 0, qPrintable(cpack.output));
    const QStringList debs = QDir(m_dir.filePath(QStringLiteral("out")))
                                 .entryList({QStringLiteral("kelvastra_*.deb")}, QDir::Files);
    QCOMPARE(debs.size(), 1);
    m_deb = m_dir.filePath(QStringLiteral("out/") + debs.first());

    const Run info = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-I"), m_deb});
    QVERIFY2(info.exitCode == 0, qPrintable(info.output));
    // dpkg-deb indents the control fields by one space, and the pattern asks for that space at the
    // line start, which also keeps a Pre-Depends line from matching. MultilineOption lets ^ and $
    // match at each line of the output.
    const QRegularExpressionMatch depends =
        QRegularExpression(QStringLiteral("^ Depends: (.*)$"), QRegularExpression::MultilineOption)
            .match(info.output);
    QVERIFY2(depends.hasMatch(), qPrintable(info.output));
    m_depends = depends.captured(1);

    m_root = m_dir.filePath(QStringLiteral("root"));
    // dpkg -x lays out the files without running the maintainer scripts or recording the package
    // as installed, so no service user is made and the postinst script can only be inspected.
    const Run unpack = run(QStringLiteral("dpkg"), {QStringLiteral("-x"), m_deb, m_root});
    QVERIFY2(unpack.exitCode == 0, qPrintable(unpack.output));
}

// Fonts, icons, codecs and database drivers are not linked by the programs, so the ldd check in
// everyLinkedLibraryComesWithTheDepends cannot notice when one of them is left out. This list
// does.
void tst_DebPackage::dependsNameTheRuntimePackages_data()
{
    QTest::addColumn<QString>("package");
    for (const char* name : {"libqt6core6",
                             "libqt6gui6",
                             "libqt6widgets6",
                             "libqt6sql6",
                             "libqt6sql6-sqlite",
                             "libqt6sql6-psql",
                             "libqt6svg6",
                             "qt6-qpa-plugins",
                             "libqt6webenginecore6",
                             "libqt6webenginewidgets6",
                             "libqt6multimedia6",
                             "libqt6pdf6",
                             "gstreamer1.0-plugins-good",
                             "gstreamer1.0-plugins-bad",
                             "gstreamer1.0-plugins-ugly",
                             "gstreamer1.0-libav",
                             "libreoffice-core",
                             "libreoffice-writer",
                             "libreoffice-calc",
                             "libreoffice-impress",
                             "fonts-noto-cjk",
                             "breeze-icon-theme",
                             "libsodium23",
                             "libsqlite3-0",
                             "libqt6httpserver6",
                             "libssl3"}) {
        QTest::newRow(name) << QString::fromLatin1(name);
    }
}

void tst_DebPackage::dependsNameTheRuntimePackages()
{
    QFETCH(QString, package);
    // After the split, contains() compares whole entries: libqt6sql6 is not satisfied by
    // libqt6sql6-psql. An entry with a version, such as "libssl3 (>= 3.0)", would not match
    // either, so these names are expected bare.
    const QStringList depends = m_depends.split(QStringLiteral(", "));
    QVERIFY2(depends.contains(package), qPrintable(m_depends));
    // A name that Debian does not know would make `apt install` refuse the package.
    const Run known = run(QStringLiteral("apt-cache"), {QStringLiteral("show"), package});
    QVERIFY2(known.exitCode == 0 && known.output.contains(QStringLiteral("Package: ") + package),
             qPrintable(known.output));
}

// A library linked by one of the installed programs that no package of the Depends brings
// (directly or through its own dependencies) would be missing on a fresh machine.
void tst_DebPackage::everyLinkedLibraryComesWithTheDepends()
{
    // Follows the dependencies to their own dependencies and so on. The --no options leave out
    // relations that do not force a package onto the machine, so a library that merely tends to be
    // present does not count as brought.
    QStringList arguments{QStringLiteral("depends"),         QStringLiteral("--recurse"),
                          QStringLiteral("--no-recommends"), QStringLiteral("--no-suggests"),
                          QStringLiteral("--no-conflicts"),  QStringLiteral("--no-breaks"),
                          QStringLiteral("--no-replaces"),   QStringLiteral("--no-enhances")};
    arguments += m_depends.split(QStringLiteral(", "));
    const Run closure = run(QStringLiteral("apt-cache"), arguments);
    QVERIFY2(closure.exitCode == 0, qPrintable(closure.output.left(2000)));
    QSet<QString> brought;
    for (const QString& line : closure.output.split(u'\n')) {
        QString name = line.trimmed();
        // Reduces a line to a bare package name: "Depends: libc6" becomes libc6 and "PreDepends:
        // python3:any" becomes python3. The angle brackets that apt-cache puts around virtual
        // packages go too.
        name.remove(QRegularExpression(QStringLiteral("^(Pre)?Depends: ")));
        name.remove(QRegularExpression(QStringLiteral(":any$|[<>]")));
        brought.insert(name);
    }

    // The viewer module is listed beside the programs because it is loaded at run time, so ldd on
    // a program does not show what the module links.
    for (const QString& file :
         {QStringLiteral("usr/bin/kelvastra"), QStringLiteral("usr/bin/kelvastra-db"),
          QStringLiteral("usr/bin/kelvastra-server"),
          QStringLiteral("usr/lib/kelvastra/kelvastra-office"),
          QStringLiteral("usr/lib/kelvastra/kelvastra_viewers.so")}) {
        const Run ldd = run(QStringLiteral("ldd"), {QDir(m_root).filePath(file)});
        // Takes the lines that resolved to an absolute path. A "not found" line has no slash after
        // its arrow and is passed over here; filesGoWhereTheDesktopFindsThem looks for it in the
        // executables.
        const QRegularExpression resolved(QStringLiteral("=> (/\\S+)"));
        for (auto it = resolved.globalMatch(ldd.output); it.hasNext();) {
            // dpkg knows a file by the path its package gave, which the merged /usr hides.
            const QString linked = it.next().captured(1);
            // With a merged /usr, a library linked as /lib/x/libfoo.so.1 may really be
            // /usr/lib/x/libfoo.so.1.2. The names tried are then these two and
            // /lib/x/libfoo.so.1.2.
            const QString real = QFileInfo(linked).canonicalFilePath();
            Run owner;
            for (const QString& library :
                 {linked, real,
                  QString(real).remove(QRegularExpression(QStringLiteral("^/usr")))}) {
                owner = run(QStringLiteral("dpkg"), {QStringLiteral("-S"), library});
                // Stopping at the first hit keeps the good answer in owner; after three misses it
                // holds dpkg's last message for the failure text.
                if (owner.exitCode == 0) {
                    break;
                }
            }
            QVERIFY2(owner.exitCode == 0, qPrintable(linked + u' ' + owner.output));
            // dpkg -S answers "libc6:amd64: /path"; the part before the first colon is the name
            // without the architecture, as it stands in brought.
            const QString package = owner.output.section(u':', 0, 0).trimmed();
            QVERIFY2(brought.contains(package),
                     qPrintable(file + QStringLiteral(" needs ") + linked +
                                QStringLiteral(" from ") + package));
        }
    }
}

void tst_DebPackage::filesGoWhereTheDesktopFindsThem_data()
{
    // Paths have no leading slash: QDir::filePath returns an absolute path unchanged, and the test
    // would then look at the running system instead of the unpacked tree.
    QTest::addColumn<QString>("path");
    // false is a demand as well: a configuration file or a module installed with an execute bit
    // fails the comparison.
    QTest::addColumn<bool>("executable");
    QTest::newRow("program") << "usr/bin/kelvastra" << true;
    QTest::newRow("tool") << "usr/bin/kelvastra-db" << true;
    QTest::newRow("server") << "usr/bin/kelvastra-server" << true;
    QTest::newRow("server configuration") << "etc/kelvastra/server.conf" << false;
    QTest::newRow("server service") << "lib/systemd/system/kelvastra-server.service" << false;
    QTest::newRow("office helper") << "usr/lib/kelvastra/kelvastra-office" << true;
    QTest::newRow("viewer module") << "usr/lib/kelvastra/kelvastra_viewers.so" << false;
    QTest::newRow("flash player") << "usr/lib/kelvastra/ruffle/ruffle.js" << false;
    QTest::newRow("desktop entry")
        << "usr/share/applications/" KELVASTRA_APP_ID ".desktop" << false;
    QTest::newRow("appstream") << "usr/share/metainfo/" KELVASTRA_APP_ID ".metainfo.xml" << false;
    QTest::newRow("icon") << "usr/share/icons/hicolor/scalable/apps/" KELVASTRA_APP_ID ".svg"
                          << false;
}

void tst_DebPackage::filesGoWhereTheDesktopFindsThem()
{
    QFETCH(QString, path);
    QFETCH(bool, executable);
    const QFileInfo file(QDir(m_root).filePath(path));
    QVERIFY2(file.isFile(), qPrintable(path));
    QCOMPARE(file.isExecutable(), executable);
    if (executable) {
        // Everything it links comes from the system: no path into the build.
        const Run elf = run(QStringLiteral("readelf"), {QStringLiteral("-d"), file.filePath()});
        // The dynamic section is where a run path into the build would stand. It would hide a
        // missing library on the machine that has the build.
        QVERIFY(!elf.output.contains(QStringLiteral(KELVASTRA_BUILD_DIR)));
        const Run ldd = run(QStringLiteral("ldd"), {file.filePath()}, userSession(m_root));
        QVERIFY2(!ldd.output.contains(QStringLiteral("not found")), qPrintable(ldd.output));
    }
}

void tst_DebPackage::desktopEntryAndAppStreamFileValidate()
{
    const QString desktop =
        m_root + QStringLiteral("/usr/share/applications/" KELVASTRA_APP_ID ".desktop");
    const Run entry = run(QStringLiteral("desktop-file-validate"), {desktop});
    // The validator can print warnings and still return 0, so silence is required too.
    QVERIFY2(entry.exitCode == 0 && entry.output.trimmed().isEmpty(), qPrintable(entry.output));
    QFile file(desktop);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    for (const QString& line :
         {QStringLiteral("Name=Kelvastra"), QStringLiteral("Name[zh_CN]=中学物理积件库"),
          QStringLiteral("Categories=Education;Physics;"),
          QStringLiteral("Icon=" KELVASTRA_APP_ID)}) {
        // The newlines on both sides demand the whole line: "GenericName=Kelvastra" does not pass
        // for "Name=Kelvastra".
        QVERIFY2(text.contains(u'\n' + line + u'\n'), qPrintable(line));
    }
    QVERIFY(text.contains(QStringLiteral("\nComment=")));

    const Run appstream =
        run(QStringLiteral("appstreamcli"),
            {QStringLiteral("validate"), QStringLiteral("--no-net"),
             m_root + QStringLiteral("/usr/share/metainfo/" KELVASTRA_APP_ID ".metainfo.xml")});
    QVERIFY2(appstream.exitCode == 0, qPrintable(appstream.output));
}

void tst_DebPackage::iconsHaveTheirSizes()
{
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        // One arg() call fills both places of %2, so 48 gives hicolor/48x48/apps.
        const QString png =
            QStringLiteral("%1/usr/share/icons/hicolor/%2x%2/apps/" KELVASTRA_APP_ID ".png")
                .arg(m_root)
                .arg(size);
        QImageReader reader(png);
        // A missing or unreadable file has an invalid size, so it fails the same comparison as a
        // wrongly scaled icon.
        QCOMPARE(reader.size(), QSize(size, size));
    }
}

void tst_DebPackage::installedProgramFindsItsViewerModule()
{
    // Beside the installed program, the module in the build comes only after the installed
    // one; the one loaded must be the installed one.
    const QString probe = m_root + QStringLiteral("/usr/bin/viewer_probe");
    QVERIFY(QFile::copy(QStringLiteral(KELVASTRA_VIEWER_PROBE), probe));
    QProcessEnvironment env = userSession(m_dir.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const Run loaded = run(probe, {}, env, {}, 60000);
    // Removed before the results are checked, because a failing QVERIFY2 returns at once and would
    // leave the probe in the shared tree.
    QFile::remove(probe);
    QVERIFY2(loaded.exitCode == 0, qPrintable(loaded.output));
    QVERIFY2(
        loaded.output.contains(m_root + QStringLiteral("/usr/lib/kelvastra/kelvastra_viewers.so")),
        qPrintable(loaded.output));
}

void tst_DebPackage::installedProgramStartsFromTheDesktopEntry()
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty()) {
        QSKIP("needs Xvfb and xwininfo (scripts/install-deps.sh installs them)");
    }
    const QString home = m_dir.filePath(QStringLiteral("home"));
    QProcessEnvironment env = userSession(home);
    env.insert(QStringLiteral("PATH"),
               m_root + QStringLiteral("/usr/bin:") + env.value(QStringLiteral("PATH")));

    // A personal library, made by the installed tool where an installed program looks first.
    const QString library = home + QStringLiteral("/.local/share/Kelvastra/Data.mdb");
    const Run create = run(m_root + QStringLiteral("/usr/bin/kelvastra-db"),
                           {QStringLiteral("create"), library, QStringLiteral("--admin"),
                            QStringLiteral("admin"), QStringLiteral("--password-stdin")},
                           env, "secret\n", 60000);
    QVERIFY2(create.exitCode == 0, qPrintable(create.output));

    // A virtual screen of our own; it tells its display number on its standard output.
    m_screen.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                    QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                    QStringLiteral("tcp")});
    QVERIFY(m_screen.waitForStarted());
    // Xvfb writes the number once it has chosen a free display, so a whole line must be there
    // before it is read. "99" and its newline become ":99".
    QTRY_VERIFY_WITH_TIMEOUT(m_screen.canReadLine(), 20000);
    m_display = u':' + QString::fromLatin1(m_screen.readLine()).trimmed();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    // With xcb the program opens a real X window that xwininfo can list, whatever platform the
    // test's own environment names.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

    // The desktop entry's command, as a desktop starts it.
    QFile entry(m_root + QStringLiteral("/usr/share/applications/" KELVASTRA_APP_ID ".desktop"));
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QRegularExpressionMatch exec =
        QRegularExpression(QStringLiteral("^Exec=(.*)$"), QRegularExpression::MultilineOption)
            .match(QString::fromUtf8(entry.readAll()));
    QVERIFY(exec.hasMatch());
    // splitCommand undoes the quoting, and the field codes, which a desktop replaces by files or
    // links, are dropped: "kelvastra %F" would leave just the program.
    QStringList command = QProcess::splitCommand(exec.captured(1));
    command.removeIf([](const QString& a) { return a.startsWith(u'%'); });
    // The search is limited to the unpacked usr/bin, so the entry must name the program without a
    // path. An absolute /usr/bin/kelvastra would be looked up on the running machine and could not
    // equal the expected path.
    const QString program =
        QStandardPaths::findExecutable(command.takeFirst(), {m_root + QStringLiteral("/usr/bin")});
    QCOMPARE(program, m_root + QStringLiteral("/usr/bin/kelvastra"));

    QProcess kelvastra;
    kelvastra.setProcessEnvironment(env);
    kelvastra.setProcessChannelMode(QProcess::MergedChannels);
    kelvastra.start(program, command);
    QVERIFY(kelvastra.waitForStarted());
    // A failed check returns from the function at once; the guard then still ends the program.
    auto end = qScopeGuard([&kelvastra] {
        kelvastra.kill();
        kelvastra.waitForFinished();
    });
    // xwininfo prints each title in double quotes. The opening quote in the text searched for
    // below ties the match to the start of a title and leaves its end free.
    auto titles = [this, &env] {
        return run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")},
                   env, {}, 10000)
            .output;
    };
    // The splash, then the login window: the library in the data folder was found without
    // a question, so the program knew it runs installed.
    QTRY_VERIFY2_WITH_TIMEOUT(titles().contains(QStringLiteral("\"Varnelo用户登陆")),
                              qPrintable(titles() + QString::fromUtf8(kelvastra.readAll())), 60000);
    QCOMPARE(kelvastra.state(), QProcess::Running);
    end.dismiss();
    kelvastra.terminate();
    if (!kelvastra.waitForFinished(10000)) {
        kelvastra.kill();
        kelvastra.waitForFinished();
    }
    // A module that fails to load need not keep the login window from opening, so the program's
    // messages are searched as well.
    const QString said = QString::fromUtf8(kelvastra.readAll());
    QVERIFY2(!said.contains(QStringLiteral("Cannot load")) &&
                 !said.contains(QStringLiteral("not found")),
             qPrintable(said));
}

void tst_DebPackage::serverRunsAsAConfinedService()
{
    QFile unit(m_root + QStringLiteral("/lib/systemd/system/kelvastra-server.service"));
    QVERIFY(unit.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(unit.readAll());
    for (const QString& line :
         {QStringLiteral("User=kelvastra"),
          QStringLiteral("ExecStart=/usr/bin/kelvastra-server --config /etc/kelvastra/server.conf"),
          QStringLiteral("StateDirectory=kelvastra-server"), QStringLiteral("NoNewPrivileges=yes"),
          QStringLiteral("ProtectSystem=strict"), QStringLiteral("ProtectHome=read-only"),
          QStringLiteral("PrivateTmp=yes")}) {
        // A whole line must match here too, so a setting that is commented out or has another
        // value does not count.
        QVERIFY2(text.contains(u'\n' + line + u'\n'), qPrintable(line));
    }
    // An administrator's changes to the configuration survive an upgrade, and the service's
    // user exists once the package is configured.
    const Run conffiles = run(QStringLiteral("dpkg-deb"),
                              {QStringLiteral("--info"), m_deb, QStringLiteral("conffiles")});
    // Equality also fails when a further file joins the list.
    QCOMPARE(conffiles.output.trimmed(), QStringLiteral("/etc/kelvastra/server.conf"));
    const Run postinst = run(QStringLiteral("dpkg-deb"),
                             {QStringLiteral("--info"), m_deb, QStringLiteral("postinst")});
    QVERIFY2(postinst.output.contains(QStringLiteral("useradd --system")) &&
                 postinst.output.contains(QStringLiteral(" kelvastra\n")),
             qPrintable(postinst.output));
    // sh -n parses the script without running it, so no user is created on the test machine.
    const Run syntax =
        run(QStringLiteral("sh"), {QStringLiteral("-n"), QStringLiteral("-c"), postinst.output});
    QVERIFY2(syntax.exitCode == 0, qPrintable(syntax.output));
}

void tst_DebPackage::installedServerAnswers()
{
    // A home apart from the desktop test's, so that neither program finds the other's library. No
    // folder is made here; the tool has to make them for create to succeed.
    const QString home = m_dir.filePath(QStringLiteral("server-home"));
    const QProcessEnvironment env = userSession(home);
    const QString library = home + QStringLiteral("/library/Data.mdb");
    const Run create = run(m_root + QStringLiteral("/usr/bin/kelvastra-db"),
                           {QStringLiteral("create"), library, QStringLiteral("--admin"),
                            QStringLiteral("admin"), QStringLiteral("--password-stdin")},
                           env, "secret\n", 60000);
    QVERIFY2(create.exitCode == 0, qPrintable(create.output));

    // Two free ports of the loopback.
    quint16 ports[2];
    {
        // Both listeners are open at once, so the system must give them different ports. The end
        // of the block closes them, and the server can take the numbers over.
        QTcpServer a, b;
        QVERIFY(a.listen(QHostAddress::LocalHost) && b.listen(QHostAddress::LocalHost));
        ports[0] = a.serverPort();
        ports[1] = b.serverPort();
    }
    // With the package's own configuration, all of it comments, under the options a test gives.
    QProcess server;
    server.setProcessEnvironment(env);
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(m_root + QStringLiteral("/usr/bin/kelvastra-server"),
                 {QStringLiteral("--config"), m_root + QStringLiteral("/etc/kelvastra/server.conf"),
                  QStringLiteral("--insecure-http"), QStringLiteral("--library"), library,
                  QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(ports[0]),
                  QStringLiteral("--content-listen"), QStringLiteral("127.0.0.1:%1").arg(ports[1]),
                  QStringLiteral("--state"), home + QStringLiteral("/state")});
    QVERIFY(server.waitForStarted());
    auto end = qScopeGuard([&server] {
        server.terminate();
        if (!server.waitForFinished(10000)) {
            server.kill();
            server.waitForFinished();
        }
    });
    QString said;
    // readAll() empties the buffer, so each try appends to said and a message that comes in two
    // pieces is still found. The wait also ends when the server exits, which shows a failed start
    // at once instead of after 30 seconds; the next check tells the two cases apart.
    QTRY_VERIFY2_WITH_TIMEOUT(
        (said += QString::fromUtf8(server.readAll())).contains(QStringLiteral("已启动")) ||
            server.state() != QProcess::Running,
        qPrintable(said), 30000);
    QVERIFY2(server.state() == QProcess::Running, qPrintable(said));

    QNetworkAccessManager network;
    // Declared after the manager, so the reply is destroyed before it.
    std::unique_ptr<QNetworkReply> reply(
        network.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(ports[0])))));
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 10000);
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    QVERIFY(reply->readAll().contains("<html"));
    QCOMPARE(reply->rawHeader("X-Content-Type-Options"), QByteArray("nosniff"));

    // It stops cleanly on the signal systemd stops it with.
    end.dismiss();
    // terminate() sends SIGTERM. A program that does not handle it is ended by the signal and
    // reported as CrashExit, so a normal exit with code 0 shows that the server ended by its own
    // choice.
    server.terminate();
    QVERIFY(server.waitForFinished(10000));
    QCOMPARE(server.exitStatus(), QProcess::NormalExit);
    QCOMPARE(server.exitCode(), 0);
}

void tst_DebPackage::cleanupTestCase()
{
    // The screen is not running when its test was skipped or failed before starting it.
    if (m_screen.state() != QProcess::NotRunning) {
        m_screen.terminate();
        m_screen.waitForFinished(5000);
    }
}

// A QCoreApplication is enough: the programs with windows run as child processes, and reading an
// image's size needs no GUI application.
QTEST_GUILESS_MAIN(tst_DebPackage)
#include "tst_debpackage.moc"
