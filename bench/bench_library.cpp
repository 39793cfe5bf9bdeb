// A generated library of many items, searched, browsed and imported into on SQLite and on
// PostgreSQL, with and without the library's indexes, beside the plain LIKE over the same
// table, and a library of the basic columns given its indexes as the program offers them.
// Prints one table per engine with each target; asserts nothing.
//
//   bench_library [ITEMS [SERVER_ITEMS]]
//
// ITEMS (or KELVASTRA_BENCH_ITEMS) is 100,000 by default; SERVER_ITEMS (or
// KELVASTRA_BENCH_SERVER_ITEMS), the size on PostgreSQL, is ITEMS unless given.

#include "BenchLibrary.h"
#include "BenchTarget.h"
#include "library/ImportFile.h"
#include "library/LibraryQueries.h"
#include "storage/DatabaseConnection.h"
#include "storage/FolderLists.h"
#include "storage/IndexBuild.h"
#include "storage/LibraryIndexes.h"
#include "storage/Schema.h"
#include "storage/SearchIndex.h"
#include "storage/SharedState.h"
#include "support/PgServer.h"
#include "support/SyntheticLibrary.h"
#include "support/TestWorld.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// One line of the figures' table. The entries in scenarios() are filled by position, so a new
// member belongs at the end or needs those entries changed. The query is a plain function pointer:
// its lambdas can capture nothing, and the statement is made when the scenario runs, against the
// library and engine current then.
struct Scenario
{
    const char* name;
    const char* target;
    ItemQuery (*query)();
    // The column a plain LIKE over the whole table would read for the same term; empty for
    // the browse queries, whose plain form is the same query without the indexes.
    QString likeColumn;
    // Given without wildcards; timePlainLike() puts the % signs around it.
    QString likeTerm;
    // Read as a library without the folder lists reads it (from the items, through their
    // indexes), for the figure before the lists.
    bool withoutFolderLists = false;
    // The target, where the scenario has one: a median at most this long, and at least this
    // many times quicker than the plain LIKE; -1 for none.
    double limitMs = -1;
    // Looked at only where limitMs is set as well, since runEngine() passes over scenarios without
    // a limit. It also needs a likeColumn, as the speed-up is worked out from the plain LIKE.
    double minSpeedUp = -1;
};

// What was measured for the scenario at the same position in scenarios(). Times are in
// milliseconds. The row count is overwritten by each pass, so the one printed comes from the
// indexed pass, and a plainLike of -1 means that there was none to time.
struct Figures
{
    int rows = 0;
    double withoutIndexes = 0;
    double withIndexes = 0;
    double plainLike = -1;
};

// With five runs, a slow first one that meets cold caches cannot set the median by itself.
constexpr int kRepeats = 5;
// The printed labels say "200 files" in their own text, so they have to change along with this
// number.
constexpr int kImportFiles = 200;

// The text padded to a width in terminal columns, where a Chinese character takes two.
QByteArray padded(const QString& text, int columns)
{
    // printf counts bytes when it pads, which would push lines with Chinese text out of step, so
    // the padding is worked out here. 力学 counts as 4 columns and quark as 5. Text wider than the
    // column is left whole, because the padding cannot fall below zero.
    int width = 0;
    for (const QChar c : text) {
        width += c.unicode() >= 0x2E80 ? 2 : 1;
    }
    return (text + QString(std::max(0, columns - width), u' ')).toUtf8();
}

// The program's own way of reading a list: the statement it makes, through its connection.
double timeProgram(const Scenario& s, int& rows)
{
    QSqlDatabase conn = CurrentDb().conn();
    // Dropped for the while only: the transaction takes the drop back.
    if (s.withoutFolderLists) {
        // The drop is tried only inside an opened transaction, since otherwise nothing could take
        // it back. After a failure the scenario is still timed, with the message above the table
        // to explain its figure.
        const Result<> dropped = conn.transaction() ? FolderLists::drop(conn, CurrentDb().dialect())
                                                    : Result<>(Fail(conn.lastError().text()));
        if (!dropped) {
            std::printf("could not leave the folder lists out: %s\n", qPrintable(dropped.error()));
        }
    }
    // Made after the drop, so that a query function which is handed the database is asked while
    // the folder lists are gone.
    const ItemQuery q = s.query();
    std::vector<double> times;
    for (int r = 0; r < kRepeats; ++r) {
        // Reset in each run, so the caller gets the rows of one run and not the sum of five.
        rows = 0;
        QElapsedTimer t;
        t.start();
        // Reading through to the last row is part of the time, as a list on the screen needs its
        // rows and not just a started statement.
        CurrentDb().ReadRows(q.sql, q.params, [&rows](const QSqlQuery&) { ++rows; });
        times.push_back(t.nsecsElapsed() / 1e6);
    }
    if (s.withoutFolderLists) {
        // Only after the last run, so that the five runs see the same state; the scenarios that
        // follow find the folder lists again.
        conn.rollback();
    }
    return Median(times);
}

// The yardstick for the program's own find: one LIKE over the items' table, with no other
// condition. Preparing the statement and fetching its rows count in each run, to match what
// timeProgram() measures.
double timePlainLike(const QString& column, const QString& term)
{
    const SqlDialect& d = CurrentDb().dialect();
    const QString sql = QStringLiteral("SELECT * FROM %1 WHERE %2")
                            .arg(d.quote(Schema::tblAttachment), d.textLike(column));
    std::vector<double> times;
    for (int r = 0; r < kRepeats; ++r) {
        QElapsedTimer t;
        t.start();
        QSqlQuery q(CurrentDb().conn());
        // The rows are read once from first to last, so Qt need not keep those already passed.
        q.setForwardOnly(true);
        q.prepare(sql);
        // The leading % makes it a search anywhere in the text: lens is bound as %lens%.
        q.addBindValue(u'%' + term + u'%');
        q.exec();
        // The empty loop does the work: SQLite finds rows as they are stepped to, so stopping
        // after exec() would leave most of the search untimed.
        while (q.next()) {
        }
        times.push_back(t.nsecsElapsed() / 1e6);
    }
    return Median(times);
}

// Bytes the items' table takes (its own indexes included), and those the file-name index takes.
struct Sizes
{
    qint64 table = 0;
    qint64 searchIndex = 0;
};

// Size of the current library's database, for the growth that the file-name index and the folder
// lists cause.
qint64 databaseBytes()
{
    if (CurrentDb().dialect().engine() == SqlDialect::PostgreSQL) {
        return LibraryNumber(QStringLiteral("SELECT pg_database_size(current_database())"));
    }
    // Dropping an index leaves its pages in the SQLite file as free ones, so they are taken off.
    // With 1,000 pages of 4,096 bytes, 100 of them free, the result is 900 * 4,096 = 3,686,400
    // bytes.
    return LibraryNumber(QStringLiteral("SELECT page_count * page_size FROM pragma_page_count(), "
                                        "pragma_page_size()")) -
           LibraryNumber(QStringLiteral("SELECT freelist_count * page_size FROM "
                                        "pragma_freelist_count(), pragma_page_size()"));
}

// Builds the file-name index and the folder lists in one transaction; seconds.
double buildSearchIndex()
{
    QSqlDatabase conn = CurrentDb().conn();
    QElapsedTimer t;
    t.start();
    conn.transaction();
    const Result<> built = LibraryIndexes::build(conn, CurrentDb().dialect());
    // The commit is tried only after a successful build, and the message comes from whichever of
    // the two failed. The rollback then leaves neither a half-built index nor an open transaction
    // behind.
    if (!built || !conn.commit()) {
        std::printf("could not build the file-name index: %s\n",
                    qPrintable(built ? conn.lastError().text() : built.error()));
        conn.rollback();
    }
    return t.elapsed() / 1000.0;
}

// The two directions are not mirror images. Removing takes away the table's indexes, the file-name
// index and the folder lists; adding brings back only what Schema::indexStatements() creates, so a
// caller that wants the rest runs buildSearchIndex() afterwards.
void setIndexes(bool present)
{
    DatabaseConnection& db = CurrentDb();
    if (present) {
        for (const QString& statement : Schema::indexStatements(db.dialect())) {
            db.Execute(statement);
        }
    } else {
        // Suffixes of the index names, as in tblAttachment_owner. An index that is not listed here
        // stays in place during the pass without indexes. IF EXISTS lets the call be repeated.
        for (const char* index : {"owner", "userlist", "kindfolder", "titlefolder"}) {
            db.Execute(QStringLiteral("DROP INDEX IF EXISTS ") +
                       db.dialect().quote(QStringLiteral("tblAttachment_") + QLatin1String(index)));
        }
        QString error;
        (void)SearchIndex::drop(db.conn(), db.dialect());
        (void)FolderLists::drop(db.conn(), db.dialect());
    }
    // Refreshes the planner's statistics, so that the next queries are planned for the table and
    // indexes as they now stand.
    db.Execute(QStringLiteral("ANALYZE"));
}

// Imports small files (kImportFiles unless told) from a folder of their own; milliseconds.
double timeImport(TestWorld& world, const QString& folder, int count = kImportFiles)
{
    // The files are written before the timer starts, so only the import is measured. Callers
    // sharing a world each name a different folder, because the file names repeat from 0 in each
    // call.
    QStringList files;
    for (int i = 0; i < count; ++i) {
        files << world.writeFile(QStringLiteral("%1/实验记录%2.txt").arg(folder).arg(i),
                                 QByteArray(2048, 'x'));
    }
    // Answers a question about a duplicate at once with the default answer, so the loop never
    // waits for a person.
    const DuplicateResolver skip = [](const DuplicateQuestion&) { return DuplicateAnswer{}; };
    QElapsedTimer t;
    t.start();
    for (const QString& file : files) {
        ImportFileEx(CurrentLibrary(), file, Schema::KindText, QStringLiteral("导入文本"), skip);
    }
    return t.nsecsElapsed() / 1e6;
}

// Used by the scenarios and by runBasicLibrary() alike, so both time the same kind of search. The
// statement belongs to the library open at the time of the call.
ItemQuery findByName(const QString& term)
{
    return FindQuery(CurrentDb(), QStringLiteral("文件名"), term, QStringLiteral("全部"));
}

const std::vector<Scenario>& scenarios()
{
    // Built once, on the first call, and shared by both engines; runEngine() matches its figures
    // to it by position, so the list must not change during a run. The target text and the numeric
    // limits are written separately and need to be changed together.
    static const std::vector<Scenario> list = {
        {"find, 3+ characters, rare (quark)", "<= 20 ms, >= 20x LIKE",
         [] { return findByName(SyntheticLibrary::rareTerm()); }, QStringLiteral("FileName"),
         SyntheticLibrary::rareTerm(), false, 20, 20},
        {"find, 2 characters, rare (力学)", "<= 30 ms, >= 10x LIKE",
         [] { return findByName(SyntheticLibrary::rareShortTerm()); }, QStringLiteral("FileName"),
         SyntheticLibrary::rareShortTerm(), false, 30, 10},
        {"find, 2 characters, common (透镜)", "all rows <= 1 s",
         [] { return findByName(QStringLiteral("透镜")); }, QStringLiteral("FileName"),
         QStringLiteral("透镜"), false, 1000},
        {"find, 1 character (电)", "-",
         [] { return findByName(SyntheticLibrary::commonCharacter()); }, QStringLiteral("FileName"),
         SyntheticLibrary::commonCharacter()},
        {"find by user (teacher07)", "<= 20 ms",
         [] {
             return FindQuery(CurrentDb(), QStringLiteral("用户名"), SyntheticLibrary::userName(7),
                              QStringLiteral("全部"));
         },
         QStringLiteral("CurrentUser"), SyntheticLibrary::userName(7), false, 20},
        {"builders: exercises (lens)", "-",
         [] {
             return FindQuery(CurrentDb(), QStringLiteral("文件名"), QStringLiteral("lens"),
                              QStringLiteral("全部"), true);
         },
         QStringLiteral("FileName"), QStringLiteral("lens")},
        {"browse: folder list by kind",
         "<= 20 ms",
         [] {
             return FolderListQuery(CurrentDb(), {Schema::KindImage, {}});
         },
         {},
         {},
         false,
         20},
        {"browse: folder list by title",
         "<= 20 ms",
         [] {
             return FolderListQuery(CurrentDb(), {0, QStringLiteral("力学知识")});
         },
         {},
         {},
         false,
         20},
        {"browse: by kind, no folder lists",
         "(before the lists)",
         [] {
             // The same query as the folder list by kind above; only the flag differs, so the two
             // lines show what the folder lists gain.
             return FolderListQuery(CurrentDb(), {Schema::KindImage, {}});
         },
         {},
         {},
         true},
        {"browse: by title, no folder lists",
         "(before the lists)",
         [] {
             return FolderListQuery(CurrentDb(), {0, QStringLiteral("力学知识")});
         },
         {},
         {},
         true},
        {"browse: one folder's items",
         "<= 20 ms",
         [] {
             // The folder has to be one that the generated library contains, or the scenario would
             // time an empty result and show 0 rows.
             return FolderItemsQuery(CurrentDb().dialect(), {Schema::KindImage, {}},
                                     QStringLiteral("/home/teacher03/素材/热学/3"), false);
         },
         {},
         {},
         false,
         20},
    };
    return list;
}

// Takes a finished statement, unlike timeProgram(), so the caller decides in which state of the
// library the query is made.
double timeFind(const ItemQuery& q)
{
    std::vector<double> times;
    for (int r = 0; r < kRepeats; ++r) {
        QElapsedTimer t;
        t.start();
        CurrentDb().ReadRows(q.sql, q.params, [](const QSqlQuery&) {});
        times.push_back(t.nsecsElapsed() / 1e6);
    }
    return Median(times);
}

// A library of the basic columns only (an earlier version's, a converted one), as the program
// upkeeps it when its super administrator says 是: the find and the import before, the build
// with the progress that its box shows, the find and the import after; beside the plain LIKE
// and an import into a library of 10,000 items, measured in the same run.
void runBasicLibrary(bool server, int items)
{
    constexpr int kFiles = 100;
    const char* engine = server ? "PostgreSQL" : "SQLite";
    if (!UseBenchEngine(server)) {
        return;
    }
    // The yardstick for the import at the end: the same number of files into 10,000 items. It has
    // a world of its own, so that neither its rows nor its files end up in the library measured
    // below.
    double smallImport = 0;
    {
        TestWorld world;
        world.makeLibrary();
        Shared().CurrentUserName = QStringLiteral("admin");
        QString error;
        SyntheticLibrary::fill(CurrentDb(), 10000, error);
        CurrentDb().Execute(QStringLiteral("ANALYZE"));
        smallImport = timeImport(world, QStringLiteral("src/small"), kFiles);
        // The connection is closed while its world still exists, before the block's end destroys
        // that world.
        Shared().currentDb.reset();
    }
    TestWorld world;
    world.makeLibrary();
    Shared().CurrentUserName = QStringLiteral("admin");
    if (server) {
        // PostgreSQL sends a notice when DROP ... IF EXISTS finds nothing; these would run in
        // between the printed figures.
        CurrentDb().Execute(QStringLiteral("SET client_min_messages = warning"));
    }
    QString error;
    (void)SearchIndex::drop(CurrentDb().conn(), CurrentDb().dialect());
    (void)FolderLists::drop(CurrentDb().conn(), CurrentDb().dialect());
    // Dropped before the filling, so that the rows go in without index upkeep and the library
    // starts out with its basic columns alone.
    for (const QString& name : Schema::indexNames()) {
        CurrentDb().Execute(QStringLiteral("DROP INDEX IF EXISTS ") +
                            CurrentDb().dialect().quote(name));
    }
    if (!SyntheticLibrary::fill(CurrentDb(), items, error)) {
        std::printf("\n%s: could not make the library: %s\n", engine, qPrintable(error));
        return;
    }
    CurrentDb().Execute(QStringLiteral("ANALYZE"));
    // Made while the indexes are missing, so this is the statement that such a library would use.
    // It is made anew after the build.
    const ItemQuery find = findByName(SyntheticLibrary::rareShortTerm());
    const double likeBefore =
        timePlainLike(QStringLiteral("FileName"), SyntheticLibrary::rareShortTerm());
    const double findBefore = timeFind(find);

    // Built as the offer builds it: everything missing, on a connection of its own.
    IndexBuild build(CurrentDb(), {true, true, true, true});
    QElapsedTimer t;
    t.start();
    QFuture<void> done = build.start();
    int reports = 0;
    QFutureWatcher<void> watcher;
    // Connected before the future is handed over, so that early reports are not missed.
    QObject::connect(&watcher, &QFutureWatcherBase::progressValueChanged,
                     [&reports] { ++reports; });
    watcher.setFuture(done);
    // The watcher's signals arrive as events on this thread, so without this loop no progress
    // would be counted. The 50 ms are an upper bound for one round, not a pause.
    while (!done.isFinished()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    // Delivers reports that were queued between the last round and the end of the build.
    QCoreApplication::processEvents();
    const double buildSeconds = t.elapsed() / 1000.0;
    if (!build.succeeded()) {
        std::printf("\n%s: the build failed: %s\n", engine, qPrintable(build.error()));
        return;
    }
    // The statement made before the build could still be the one for a library without indexes, so
    // the find is asked for again.
    const ItemQuery findIndexed = findByName(SyntheticLibrary::rareShortTerm());
    const double findAfter = timeFind(findIndexed);
    const double likeAfter =
        timePlainLike(QStringLiteral("FileName"), SyntheticLibrary::rareShortTerm());
    const double importAfter = timeImport(world, QStringLiteral("src/basic"), kFiles);

    std::printf("\n%s, a library of the basic columns, %d items\n", engine, items);
    std::printf("  before the indexes: find 2 characters %.2f ms, plain LIKE %.2f ms\n", findBefore,
                likeBefore);
    std::printf("  indexes built in %.1f s (%d progress reports)\n", buildSeconds, reports);
    std::printf("  after: find %.2f ms, plain LIKE %.2f ms; import %d files %.0f ms, into "
                "10,000 items %.0f ms\n",
                findAfter, likeAfter, kFiles, importAfter, smallImport);
    const std::string where = Measured("%s, %d items, basic columns: ", engine, items);
    // A find without indexes may cost little more than the plain scan: with a LIKE of 80 ms, up to
    // 100 ms passes. The 1e-3 only keeps the printed ratio from dividing by zero and plays no part
    // in the verdict.
    ReportTarget(
        where + "find 2 characters before the indexes",
        Measured("%.2f ms, %.2fx LIKE", findBefore, findBefore / std::max(likeBefore, 1e-3)),
        "<= 1.25x LIKE", findBefore <= 1.25 * likeBefore);
    ReportTarget(where + "index build with its progress bar", Measured("%.1f s", buildSeconds),
                 "<= 60 s (1M items)", buildSeconds <= 60);
    // Compared by multiplying, so a time of zero needs no special case. A LIKE of 90 ms asks for a
    // find of 9 ms or less.
    ReportTarget(where + "find 2 characters after the build",
                 Measured("%.2f ms, %.0fx LIKE", findAfter, likeAfter / std::max(findAfter, 1e-3)),
                 ">= 10x LIKE", likeAfter >= 10 * findAfter);
    ReportTarget(where + "import 100 files after the build, against 10,000 items",
                 Measured("%.1fx (%.0f ms against %.0f ms)",
                          importAfter / std::max(smallImport, 1e-3), importAfter, smallImport),
                 "<= 2x", importAfter <= 2 * smallImport);
    Shared().currentDb.reset();
}

// Measures one engine from start to end. The sizes are taken before the timed passes, because
// those passes import files and so add to the library. Returns without printing a table if the
// engine cannot be used or the library cannot be filled.
void runEngine(bool server, int items)
{
    const char* engine = server ? "PostgreSQL" : "SQLite";
    if (!UseBenchEngine(server)) {
        return;
    }

    // The yardstick for the imports into the big library, taken in a world that is gone before the
    // big one is made.
    double emptyImport = 0;
    {
        TestWorld world;
        world.makeLibrary();
        Shared().CurrentUserName = QStringLiteral("admin");
        emptyImport = timeImport(world, QStringLiteral("src/empty"));
        Shared().currentDb.reset();
    }

    TestWorld world;
    world.makeLibrary();
    Shared().CurrentUserName = QStringLiteral("admin");
    if (server) {
        // The statements that add what may be missing need not say what was there already.
        CurrentDb().Execute(QStringLiteral("SET client_min_messages = warning"));
    }
    QString error;
    // Filled without the file-name index, which is then built over the whole table at once,
    // as `kelvastra-db reindex` builds it for a library that grew without it.
    (void)SearchIndex::drop(CurrentDb().conn(), CurrentDb().dialect());
    (void)FolderLists::drop(CurrentDb().conn(), CurrentDb().dialect());
    QElapsedTimer t;
    t.start();
    if (!SyntheticLibrary::fill(CurrentDb(), items, error)) {
        std::printf("\n%s: could not make the library: %s\n", engine, qPrintable(error));
        return;
    }
    const double fillSeconds = t.elapsed() / 1000.0;
    // The table's ordinary indexes go in before the first size is taken, so that the growth
    // reported is that of the file-name index and the folder lists alone.
    setIndexes(true);
    const qint64 withoutSearchIndex = databaseBytes();
    const double buildSeconds = buildSearchIndex();
    CurrentDb().Execute(QStringLiteral("ANALYZE"));
    const qint64 withSearchIndex = databaseBytes();

    std::vector<Figures> figures(scenarios().size());
    double bigImport[2] = {0, 0};
    // First without indexes, then with them. The flag doubles as the position in bigImport: 0 for
    // the plain pass, 1 for the indexed one.
    for (bool indexed : {false, true}) {
        if (indexed) {
            setIndexes(true);
            buildSearchIndex();
            // setIndexes() has already analysed, but before the file-name index and the folder
            // lists existed; this second run takes them in.
            CurrentDb().Execute(QStringLiteral("ANALYZE"));
        } else {
            setIndexes(false);
        }
        for (size_t i = 0; i < scenarios().size(); ++i) {
            const Scenario& s = scenarios().at(i);
            const double ms = timeProgram(s, figures[i].rows);
            (indexed ? figures[i].withIndexes : figures[i].withoutIndexes) = ms;
            // Timed only in the indexed pass, over the same rows as the indexed figure that it is
            // compared with.
            if (indexed && !s.likeColumn.isEmpty()) {
                figures[i].plainLike = timePlainLike(s.likeColumn, s.likeTerm);
            }
        }
        // Comes after the scenarios of its pass, so the new files do not count in them. The second
        // pass does read a library that the first import has already added to.
        bigImport[indexed] = timeImport(world, indexed ? QStringLiteral("src/indexed")
                                                       : QStringLiteral("src/plain"));
    }

    std::printf("\n%s, %d items (made in %.1f s); medians of %d runs, ms\n", engine, items,
                fillSeconds, kRepeats);
    std::printf("| %-34s | %7s | %10s | %10s | %10s | %8s | %-22s |\n", "scenario", "rows",
                "no indexes", "indexed", "plain LIKE", "speed-up", "target (1M items)");
    std::printf("|%s|%s|%s|%s|%s|%s|%s|\n", "------------------------------------", "---------",
                "------------", "------------", "------------", "----------",
                "------------------------");
    for (size_t i = 0; i < scenarios().size(); ++i) {
        const Figures& f = figures[i];
        char like[32] = "-";
        if (f.plainLike >= 0) {
            std::snprintf(like, sizeof like, "%.2f", f.plainLike);
        }
        // Against the plain LIKE over the same table where there is one, else against the
        // same query without the indexes.
        const double plain = f.plainLike >= 0 ? f.plainLike : f.withoutIndexes;
        // The name is padded beforehand, hence the bare %s for it. A time of zero is raised to
        // 0.001 ms, so that the speed-up stays a finite number.
        std::printf("| %s | %7d | %10.2f | %10.2f | %10s | %7.1fx | %-22s |\n",
                    padded(QString::fromUtf8(scenarios()[i].name), 34).constData(), f.rows,
                    f.withoutIndexes, f.withIndexes, like, plain / std::max(f.withIndexes, 1e-3),
                    scenarios()[i].target);
    }
    std::printf("| %-34s | %7d | %10.0f | %10.0f | %10s | %8s | %-22s |\n",
                "import 200 files, big library", kImportFiles, bigImport[0], bigImport[1], "-", "-",
                "<= 2x the empty one");
    // The empty library was measured once only, so both columns show the same figure.
    std::printf("| %-34s | %7d | %10.0f | %10.0f | %10s | %8s | %-22s |\n",
                "import 200 files, empty library", kImportFiles, emptyImport, emptyImport, "-", "-",
                "");
    std::printf("  import into the big library: %.1fx the empty one without indexes, %.1fx with\n",
                bigImport[0] / emptyImport, bigImport[1] / emptyImport);
    const std::string where = Measured("%s, %d items: ", engine, items);
    for (size_t i = 0; i < scenarios().size(); ++i) {
        const Scenario& s = scenarios()[i];
        const Figures& f = figures[i];
        // Scenarios without a limit appear in the table but are not judged.
        if (s.limitMs < 0) {
            continue;
        }
        // Without a plain LIKE this comes out negative and means nothing; it is used only where
        // minSpeedUp is set.
        const double speedUp = f.plainLike / std::max(f.withIndexes, 1e-3);
        // Both conditions must hold where both are given. For the limits 20 ms and 20x with a LIKE
        // of 330 ms, a find of 15 ms passes at 22x, while one of 18 ms is quick enough but fails
        // at 18.3x.
        const bool met =
            f.withIndexes <= s.limitMs && (s.minSpeedUp < 0 || speedUp >= s.minSpeedUp);
        ReportTarget(where + s.name,
                     s.minSpeedUp < 0 ? Measured("%.2f ms (%d rows)", f.withIndexes, f.rows)
                                      : Measured("%.2f ms, %.0fx LIKE (%d rows)", f.withIndexes,
                                                 speedUp, f.rows),
                     s.target, met);
    }
    ReportTarget(where + "import 200 files, big library against an empty one",
                 Measured("%.1fx (%.0f ms against %.0f ms)", bigImport[1] / emptyImport,
                          bigImport[1], emptyImport),
                 "<= 2x", bigImport[1] <= 2 * emptyImport);
    std::printf("  file-name index and folder lists: built in %.1f s; database %.1f MB without it, "
                "%.1f MB with it "
                "(+%.0f%%; target: at most +100%%)\n",
                buildSeconds, withoutSearchIndex / 1e6, withSearchIndex / 1e6,
                100.0 * (withSearchIndex - withoutSearchIndex) /
                    std::max<qint64>(withoutSearchIndex, 1));
    // At most twice the earlier size is the same as at most +100%: growing from 40 MB to 70 MB is
    // +75% and passes. The lower bound of 1 byte only guards the division.
    ReportTarget(where + "file-name index and folder lists, size",
                 Measured("+%.0f%% (%.1f MB to %.1f MB)",
                          100.0 * (withSearchIndex - withoutSearchIndex) /
                              std::max<qint64>(withoutSearchIndex, 1),
                          withoutSearchIndex / 1e6, withSearchIndex / 1e6),
                 "<= +100%", withSearchIndex <= 2 * withoutSearchIndex);
    // Closed here, while the world that holds the library is still alive; it is destroyed on
    // return.
    Shared().currentDb.reset();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // Gives 0 when the variable is unset or not a number, which the checks below turn into the
    // default.
    int items = qEnvironmentVariableIntValue("KELVASTRA_BENCH_ITEMS");
    int serverItems = qEnvironmentVariableIntValue("KELVASTRA_BENCH_SERVER_ITEMS");
    // An argument replaces the value from the environment even when it is not a number: it then
    // reads as 0 and leads to the default, not back to the variable.
    if (argc > 1) {
        items = QString::fromLocal8Bit(argv[1]).toInt();
    }
    if (argc > 2) {
        serverItems = QString::fromLocal8Bit(argv[2]).toInt();
    }
    if (items <= 0) {
        items = 100000;
    }
    // Has to follow the default for items, as it copies the settled value. With 50000 as the only
    // argument and no variables set, both engines get 50,000 items.
    if (serverItems <= 0) {
        serverItems = items;
    }
    runEngine(false, items);
    runBasicLibrary(false, items);
    runEngine(true, serverItems);
    runBasicLibrary(true, serverItems);
    return 0;
}
