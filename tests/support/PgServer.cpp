/*
 * Gives suites a PostgreSQL server on the loopback address: one made in a temporary folder for
 * this process, or the one whose folder KELVASTRA_TEST_PG_SERVER names. instance() settles which
 * on its first call and keeps the outcome, a failure too, in the file-level variables.
 * createDatabase() then makes databases through runAdmin() and returns their URLs. A suite can
 * stop, restart and reconfigure a server of its own, which is stopped at exit; on a shared one
 * goAway() and requirePassword() abort the process, and only the databases made here are dropped.
 */
#include "support/PgServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <cstdlib>

#ifdef Q_OS_UNIX
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

std::unique_ptr<PgServer> g_server;
QString g_error;
bool g_tried = false;

QString findBinaries()
{
    QDir lib(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = lib.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // Compared as numbers, highest first: 16 comes before 9, where text order would put 9 first. A
    // name that is not a whole number counts as 0 and goes last.
    std::sort(versions.begin(), versions.end(),
              [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
    for (const QString& v : versions) {
        const QString bin = lib.filePath(v + QStringLiteral("/bin"));
        if (QFileInfo(bin + QStringLiteral("/initdb")).isExecutable()) {
            return bin;
        }
    }
    return {};
}

// Binds a socket to port 0, for which the kernel picks a free port, reads the number back and
// closes the socket. Nothing reserves the port after that, so another process may take it before
// the server does.
int freePort()
{
#ifdef Q_OS_UNIX
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    ::close(s);
    return port;
#else
    return 54329;
#endif
}

// Runs a program to its end and puts its standard output and errors together in output. True only
// for a normal exit with code 0. For root the command becomes runuser -u postgres -- program args,
// where the -- keeps the program's options from being read as runuser's.
bool runAsServerUser(const QString& program, const QStringList& args, QString& output)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
#ifdef Q_OS_UNIX
    if (::geteuid() == 0) {
        // The server refuses to run as root.
        p.start(QStringLiteral("runuser"),
                QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"),
                            program} +
                    args);
    } else {
        p.start(program, args);
    }
#else
    p.start(program, args);
#endif
    if (!p.waitForFinished(120000)) {
        output = QStringLiteral("%1 did not finish").arg(program);
        p.kill();
        return false;
    }
    output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

bool TestOnServer()
{
    return qEnvironmentVariable("KELVASTRA_TEST_ENGINE") == QStringLiteral("postgresql");
}

PgServer* PgServer::instance()
{
    // One attempt per process: after a failure later calls return null at once, and startError()
    // still has the reason.
    if (!g_tried) {
        g_tried = true;
        std::unique_ptr<PgServer> server(new PgServer);
        const QString shared = qEnvironmentVariable("KELVASTRA_TEST_PG_SERVER");
        if (shared.isEmpty() ? server->start(g_error) : server->attach(shared, g_error)) {
            // Only a server that works gets here. One that failed is destroyed with the local
            // pointer, and its stop() does nothing because m_running is false.
            g_server = std::move(server);
            std::atexit([] { g_server.reset(); });
        }
    }
    return g_server.get();
}

QString PgServer::startError()
{
    return g_error;
}

bool PgServer::start(QString& error)
{
    m_bin = findBinaries();
    if (m_bin.isEmpty()) {
        error = QStringLiteral("no PostgreSQL server binaries under /usr/lib/postgresql");
        return false;
    }
    if (!m_dir.isValid()) {
        error = QStringLiteral("no temporary folder");
        return false;
    }
#ifdef Q_OS_UNIX
    if (::geteuid() == 0) {
        if (const passwd* pw = ::getpwnam("postgres")) {
            // initdb runs as postgres and has to create the data folder in here, so the change of
            // owner must come before it.
            if (::chown(QFile::encodeName(m_dir.path()).constData(), pw->pw_uid, pw->pw_gid) != 0) {
                error = QStringLiteral("cannot hand the folder to the postgres user");
                return false;
            }
        }
    }
#endif
    const QString data = m_dir.filePath(QStringLiteral("data"));
    QString out;
    // With trust, kelvastra logs in without a password, as the URLs from createDatabase() and the
    // connection in runAdmin() do.
    if (!runAsServerUser(m_bin + QStringLiteral("/initdb"),
                         {QStringLiteral("-D"), data, QStringLiteral("-A"), QStringLiteral("trust"),
                          QStringLiteral("-U"), QStringLiteral("kelvastra"), QStringLiteral("-E"),
                          QStringLiteral("UTF8"), QStringLiteral("--locale=C.UTF-8"),
                          QStringLiteral("--no-sync")},
                         out)) {
        error = QStringLiteral("initdb failed: ") + out;
        return false;
    }
    // Each attempt takes a new port, since the one freePort() found may be in use by the time the
    // server binds it. After five failures out holds the last attempt's output.
    for (int attempt = 0; attempt < 5 && !m_running; ++attempt) {
        m_port = freePort();
        m_running = launch(out);
    }
    if (!m_running) {
        error = QStringLiteral("pg_ctl start failed: ") + out;
    }
    return m_running;
}

bool PgServer::attach(const QString& folder, QString& error)
{
    QFile port(QDir(folder).filePath(QStringLiteral("port")));
    if (!port.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("the test run's server in %1 has not started").arg(folder);
        return false;
    }
    // Text that is not a number gives 0, which is reported below as a missing port.
    m_port = port.readAll().trimmed().toInt();
    m_shared = true;
    // While the application object and its database drivers are still there.
    qAddPostRoutine([] {
        // g_server is still empty if attach() failed, as instance() fills it only after success.
        if (g_server) {
            g_server->dropDatabases();
        }
    });
    m_running = m_port > 0;
    if (!m_running) {
        error = QStringLiteral("no port in %1").arg(port.fileName());
    }
    return m_running;
}

bool PgServer::launch(QString& out)
{
    // The socket folder is the temporary one, so the server needs no right to write to the
    // system's default place. Turning off fsync and its companions gives up surviving a power cut
    // for speed.
    const QString options = QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off "
                                           "-c synchronous_commit=off -c full_page_writes=off")
                                .arg(m_port)
                                .arg(m_dir.path());
    // -w waits until the server accepts connections, so a true result means that clients can
    // connect.
    return runAsServerUser(m_bin + QStringLiteral("/pg_ctl"),
                           {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")),
                            QStringLiteral("-o"), options, QStringLiteral("-l"),
                            m_dir.filePath(QStringLiteral("server.log")), QStringLiteral("-w"),
                            QStringLiteral("start")},
                           out);
}

bool PgServer::goAway()
{
    // Other suites may be using the shared server at the same moment.
    if (m_shared) {
        qFatal("a suite that stops its server needs a server of its own");
    }
    // Fast, not immediate: the test server acknowledges commits before it writes them
    // (synchronous_commit=off, for speed), so an immediate stop would lose commits that any
    // server of a school, committing synchronously, keeps. Its clients are cut off all the same.
    QString out;
    runAsServerUser(m_bin + QStringLiteral("/pg_ctl"),
                    {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")),
                     QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w"),
                     QStringLiteral("stop")},
                    out);
    m_running = false;
    return true;
}

bool PgServer::comeBack()
{
    QString out;
    // m_port is unchanged since the first start, so URLs handed out before goAway() work again. A
    // server that is still running is left alone.
    m_running = m_running || launch(out);
    return m_running;
}

void PgServer::stop()
{
    if (m_shared || !m_running) {
        return;
    }
    QString out;
    // An immediate stop skips the clean shutdown, so a later start on this data would go through
    // crash recovery.
    runAsServerUser(m_bin + QStringLiteral("/pg_ctl"),
                    {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")),
                     QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("stop")},
                    out);
    m_running = false;
}

PgServer::~PgServer()
{
    stop();
}

bool PgServer::requirePassword(const QString& role)
{
    if (m_shared) {
        qFatal("a suite that changes how its server logs in needs a server of its own");
    }
    QFile hba(m_dir.filePath(QStringLiteral("data/pg_hba.conf")));
    if (!hba.open(QIODevice::ReadWrite)) {
        return false;
    }
    // The first line that matches decides.
    const QByteArray rest = hba.readAll();
    const QByteArray line = "host all " + role.toUtf8() + " 127.0.0.1/32 scram-sha-256\n";
    hba.resize(0);
    // readAll() left the position at the old end, and resize() does not promise to move it back to
    // the start.
    hba.seek(0);
    hba.write(line + rest);
    hba.close();
    QString out;
    // The running server reads pg_hba.conf again only when told to; sessions already open stay as
    // they are.
    return runAsServerUser(
        m_bin + QStringLiteral("/pg_ctl"),
        {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("reload")},
        out);
}

bool PgServer::runClient(const QString& program, const QStringList& arguments,
                         const QByteArray& input, QString& output)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
#ifdef Q_OS_UNIX
    // Without a controlling terminal, the password prompt reads standard input.
    p.setChildProcessModifier([] { ::setsid(); });
#endif
    p.start(m_bin + u'/' + program, QStringList{QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
                                                QStringLiteral("-p"), QString::number(m_port),
                                                QStringLiteral("-U"), QStringLiteral("kelvastra")} +
                                        arguments);
    if (!p.waitForStarted()) {
        output = QStringLiteral("%1 did not start").arg(program);
        return false;
    }
    p.write(input);
    // The end of input lets a client that reads to the end finish, instead of waiting until the
    // timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(60000)) {
        output = QStringLiteral("%1 did not finish").arg(program);
        p.kill();
        p.waitForFinished();
        return false;
    }
    output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool PgServer::runAdmin(const QString& statement, QString& error)
{
    bool ok = false;
    {
        // The inner block ends the life of admin and q before removeDatabase(), which must not run
        // while a connection object or query still uses that name.
        QSqlDatabase admin =
            QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("pg-admin"));
        admin.setHostName(QStringLiteral("127.0.0.1"));
        admin.setPort(m_port);
        admin.setUserName(QStringLiteral("kelvastra"));
        // The maintenance database, because a session cannot drop the database it is connected to.
        admin.setDatabaseName(QStringLiteral("postgres"));
        if (!admin.open()) {
            error = admin.lastError().text();
        } else {
            QSqlQuery q(admin);
            ok = q.exec(statement);
            if (!ok) {
                error = q.lastError().text();
            }
            admin.close();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("pg-admin"));
    return ok;
}

QString PgServer::createDatabase()
{
    // On the test run's shared server every suite's process names its own databases.
    const QString name =
        m_shared
            ? QStringLiteral("lib_%1_%2").arg(QCoreApplication::applicationPid()).arg(++m_databases)
            : QStringLiteral("lib_%1").arg(++m_databases);
    QString error;
    // template0 is used because PostgreSQL refuses an encoding that differs from the template's
    // for any other template. Names look like lib_1 on a server of its own and lib_4711_1 for
    // process 4711 on a shared one.
    if (!runAdmin(QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8'").arg(name),
                  error)) {
        qFatal("cannot make a test database: %s", qPrintable(error));
    }
    // Remembered for dropDatabases(), which runs only for a shared server.
    m_created << name;
    return QStringLiteral("postgresql://kelvastra@127.0.0.1:%1/%2").arg(m_port).arg(name);
}

void PgServer::dropDatabases()
{
    // A shared server outlives the suite: its databases go with it, connections or not.
    QString error;
    for (const QString& name : std::as_const(m_created)) {
        // FORCE ends sessions still connected to the database, which would otherwise make the drop
        // fail.
        runAdmin(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name), error);
    }
    m_created.clear();
}
