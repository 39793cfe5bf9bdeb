// kelvastra-server's search answers on a generated library of many items, on SQLite and on
// PostgreSQL: wrk keeps 50 connections asking /api/search for a while and gives the answers
// per second and their 99th percentile. Prints the figures and the targets; asserts nothing.
//
//   bench_server_search [ITEMS [SECONDS]]
//
// ITEMS (or KELVASTRA_BENCH_ITEMS) is 1,000,000 by default, SECONDS of each run 10. Without
// wrk (Debian's package "wrk") it says so and measures nothing.

#include "BenchEngine.h"
#include "BenchTarget.h"
#include "server/KelvastraServer.h"
#include "server/LibraryRoutes.h"
#include "server/RequestAuth.h"
#include "storage/DatabaseConnection.h"
#include "storage/LibraryIndexes.h"
#include "storage/Schema.h"
#include "storage/SharedState.h"
#include "storage/SqliteThreading.h"
#include "support/ServerTestLibrary.h"
#include "support/SyntheticLibrary.h"
#include "support/TestWorld.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>
#include <cstdio>

namespace {

// Measures the search answers of a KelvastraServer that runs inside this process, while wrk loads
// it from a process of its own. main() calls runEngine() for SQLite and then for PostgreSQL; a
// call makes a library, starts the server on it and passes the scenarios one by one to runWrk(),
// which parses wrk's text into a Run. The library is filled through the shared connection of
// CurrentDb(), so the engine has to be chosen first and the rows be in place before the server
// starts. The event loop in runWrk() must keep turning, as the server takes its requests on the
// same thread.
constexpr int kConnections = 50;
constexpr double kLeastPerSecond = 5000;
constexpr double kMostP99Ms = 20;

// Every request comes from a teacher: the sessions' own cost is the auth routes' business.
class TeacherAuth : public RequestAuth
{
public:
    // The same teacher for whatever request comes in: wrk sends neither login nor cookie, and the
    // routes still get a user.
    std::optional<ServerUser> user(const QHttpServerRequest&) const override
    {
        return ServerUser{QStringLiteral("bench"), Schema::LevelTeacher, {}, {}};
    }
    bool mayChange(const QHttpServerRequest&) const override { return false; }
};

// ran tells which part is valid: when true the figures count, when false problem holds what wrk
// printed.
struct Run
{
    bool ran = false;
    double perSecond = 0;
    double p99Ms = 0;
    qint64 failures = 0; // answers other than 2xx/3xx, and socket errors
    QString problem;
};

double millisecondsOf(const QString& value, const QString& unit)
{
    const double v = value.toDouble();
    if (unit == u"us") {
        return v / 1000;
    }
    if (unit == u"s") {
        return v * 1000;
    }
    if (unit == u"m") {
        return v * 60000;
    }
    return v;
}

// wrk against url for seconds, the server answering on this thread meanwhile.
Run runWrk(const QString& wrk, const QString& url, int seconds)
{
    Run run;
    QProcess process;
    // An event loop instead of waitForFinished(), which would block this thread and leave the
    // server's requests unanswered while wrk runs.
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    // Qt does not emit finished for a process that failed to start, so the loop needs this second
    // way out. It can also end the loop while wrk still runs, which the state check below covers.
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    process.start(wrk, {QStringLiteral("-t4"), QStringLiteral("-c%1").arg(kConnections),
                        QStringLiteral("-d%1s").arg(seconds), QStringLiteral("--latency"), url});
    loop.exec();
    if (process.state() != QProcess::NotRunning) {
        process.waitForFinished(60000);
    }
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
    const QRegularExpressionMatch rate =
        QRegularExpression(QStringLiteral("Requests/sec:\\s+([0-9.]+)")).match(out);
    // --latency makes wrk print the percentile table read here. The leading \s keeps the tail of a
    // figure such as 93.99% from matching, and ms stands before m so that milliseconds are not
    // taken for minutes.
    const QRegularExpressionMatch p99 =
        QRegularExpression(QStringLiteral("\\s99%\\s+([0-9.]+)(us|ms|s|m)")).match(out);
    if (!rate.hasMatch() || !p99.hasMatch()) {
        run.problem = out + QString::fromLocal8Bit(process.readAllStandardError());
        return run;
    }
    run.ran = true;
    run.perSecond = rate.captured(1).toDouble();
    run.p99Ms = millisecondsOf(p99.captured(1), p99.captured(2));
    for (const char* pattern :
         {"Non-2xx or 3xx responses:\\s+(\\d+)", "Socket errors: connect (\\d+), read (\\d+), "
                                                 "write (\\d+), timeout (\\d+)"}) {
        const QRegularExpressionMatch m = QRegularExpression(QLatin1String(pattern)).match(out);
        // lastCapturedIndex() is -1 without a match, so nothing is added for a line wrk left out.
        // A line with connect 0, read 3, write 0, timeout 2 adds 5.
        for (int i = 1; i <= m.lastCapturedIndex(); ++i) {
            run.failures += m.captured(i).toLongLong();
        }
    }
    return run;
}

bool makeLibrary(int items, QString& error)
{
    DatabaseConnection& db = CurrentDb();
    if (db.dialect().engine() == SqlDialect::PostgreSQL) {
        db.Execute(QStringLiteral("SET client_min_messages = warning"));
    }
    if (!SyntheticLibrary::fill(db, items, error)) {
        return false;
    }
    for (const QString& statement : Schema::indexStatements(db.dialect())) {
        db.Execute(statement);
    }
    QSqlDatabase conn = db.conn();
    conn.transaction();
    const Result<> built = LibraryIndexes::build(conn, db.dialect());
    // commit() runs only after a successful build. Either failure ends in the rollback, and error
    // takes the text of the step that failed.
    if (!built || !conn.commit()) {
        error = built ? conn.lastError().text() : built.error();
        conn.rollback();
        return false;
    }
    // Gives the query planner statistics of the filled tables; without them it may choose a plan
    // that suits a much smaller library.
    db.Execute(QStringLiteral("ANALYZE"));
    return true;
}

struct Scenario
{
    const char* name;
    QString query; // of /api/search
    bool hasTarget;
};

void runEngine(bool server, int items, int seconds, const QString& wrk)
{
    const char* engine = server ? "PostgreSQL" : "SQLite";
    if (!UseBenchEngine(server)) {
        return;
    }
    TestWorld world;
    world.makeLibrary();
    QElapsedTimer made;
    made.start();
    QString error;
    if (!makeLibrary(items, error)) {
        std::printf("\n%s: could not make the library: %s\n", engine, qPrintable(error));
        return;
    }
    std::printf("\n%s, %d items (made in %.0f s), %d connections, %d s a run\n", engine, items,
                made.elapsed() / 1000.0, kConnections, seconds);
    std::fflush(stdout);

    KelvastraServer httpServer(LibraryServerOptions(
        Shared().DatabasePath, Shared().AttachmentFolder, world.path(QStringLiteral("state")),
        QThread::idealThreadCount())); // as many workers as the server's own default
    httpServer.setAuth(std::make_unique<TeacherAuth>());
    httpServer.add(std::make_unique<LibraryRoutes>());
    if (const Result<> started = httpServer.start(); !started) {
        std::printf("the server did not start: %s\n", qPrintable(started.error()));
        return;
    }
    // Percent-encoding leaves plain ASCII, so fromLatin1() loses nothing: 力学 becomes
    // %E5%8A%9B%E5%AD%A6.
    const auto term = [](const QString& t) {
        return QString::fromLatin1(QUrl::toPercentEncoding(t));
    };
    const Scenario scenarios[] = {
        {"name, rare term (quark), first page",
         QStringLiteral("field=name&q=") + term(SyntheticLibrary::rareTerm()) +
             QStringLiteral("&limit=50"),
         true},
        {"name, 2 characters (力学), first page",
         QStringLiteral("field=name&q=") + term(SyntheticLibrary::rareShortTerm()) +
             QStringLiteral("&limit=50"),
         false},
        {"user (teacher07), first page",
         QStringLiteral("field=user&q=") + term(SyntheticLibrary::userName(7)) +
             QStringLiteral("&limit=50"),
         false},
    };
    for (const Scenario& s : scenarios) {
        // The query goes in last: its percent escapes, such as %20, look like arg() placeholders,
        // and a later arg() would replace them.
        const QString url = QStringLiteral("http://127.0.0.1:%1/api/search?%2")
                                .arg(httpServer.mainPort())
                                .arg(s.query);
        const Run run = runWrk(wrk, url, seconds);
        if (!run.ran) {
            std::printf("  %-40s wrk gave no figures: %s\n", s.name, qPrintable(run.problem));
            continue;
        }
        std::printf("  %-40s %8.0f answers/s   p99 %6.2f ms   %lld failed\n", s.name, run.perSecond,
                    run.p99Ms, static_cast<long long>(run.failures));
        std::fflush(stdout);
        if (s.hasTarget) {
            const std::string where =
                Measured("server search, %s, %d items, %s", engine, items, s.name);
            // Failed answers can be quicker than real searches, so a single failure misses both
            // targets, however good the figures are.
            ReportTarget(where + ": answers per second", Measured("%.0f/s", run.perSecond),
                         ">= 5,000/s at 50 connections",
                         run.perSecond >= kLeastPerSecond && run.failures == 0);
            ReportTarget(where + ": p99", Measured("%.2f ms", run.p99Ms), "<= 20 ms",
                         run.p99Ms <= kMostP99Ms && run.failures == 0);
        }
    }
    // Lets go of this engine's shared connection while world is still alive.
    Shared().currentDb.reset();
}

} // namespace

int main(int argc, char* argv[])
{
    // As kelvastra-server's own main() does.
    PrepareSqliteForThreads();
    QCoreApplication app(argc, argv);
    // An unset or unreadable variable gives 0, and so does an argument that is no number; 0 or
    // less then becomes the default. The argument wins over the variable even when it is
    // unreadable.
    int items = qEnvironmentVariableIntValue("KELVASTRA_BENCH_ITEMS");
    if (argc > 1) {
        items = QString::fromLocal8Bit(argv[1]).toInt();
    }
    if (items <= 0) {
        items = 1000000;
    }
    // At least one second: an argument such as 0 or abc gives 1.
    const int seconds = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 10;
    const QString wrk = QStandardPaths::findExecutable(QStringLiteral("wrk"));
    if (wrk.isEmpty()) {
        std::printf("bench_server_search: wrk is not installed (Debian package \"wrk\"); "
                    "nothing measured\n");
        return 0;
    }
    runEngine(false, items, seconds, wrk);
    runEngine(true, items, seconds, wrk);
    return 0;
}
