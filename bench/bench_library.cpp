// A generated library of many items, searched, browsed and imported into on SQLite and on
// PostgreSQL, with and without the library's indexes, beside the plain LIKE over the same
// table. Prints one table; asserts nothing.
//
//   bench_library [ITEMS]     (or KELVASTRA_BENCH_ITEMS; 100,000 by default)

#include "library/ImportFile.h"
#include "library/LibraryQueries.h"
#include "storage/DatabaseConnection.h"
#include "storage/Schema.h"
#include "storage/SharedState.h"
#include "support/PgServer.h"
#include "support/SyntheticLibrary.h"
#include "support/TestWorld.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Scenario
{
    const char* name;
    const char* target;
    ItemQuery (*query)();
    // The column a plain LIKE over the whole table would read for the same term; empty for
    // the browse queries, whose plain form is the same query without the indexes.
    QString likeColumn;
    QString likeTerm;
};

struct Figures
{
    int rows = 0;
    double withoutIndexes = 0;
    double withIndexes = 0;
    double plainLike = -1;
};

constexpr int kRepeats = 5;
constexpr int kImportFiles = 200;

// The text padded to a width in terminal columns, where a Chinese character takes two.
QByteArray padded(const QString& text, int columns)
{
    int width = 0;
    for (const QChar c : text) {
        width += c.unicode() >= 0x2E80 ? 2 : 1;
    }
    return (text + QString(std::max(0, columns - width), u' ')).toUtf8();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

// The program's own way of reading a list: the statement it makes, through its connection.
double timeProgram(const ItemQuery& q, int& rows)
{
    std::vector<double> times;
    for (int r = 0; r < kRepeats; ++r) {
        rows = 0;
        QElapsedTimer t;
        t.start();
        CurrentDb().ReadRows(q.sql, q.params, [&rows](const QSqlQuery&) { ++rows; });
        times.push_back(t.nsecsElapsed() / 1e6);
    }
    return median(times);
}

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
        q.setForwardOnly(true);
        q.prepare(sql);
        q.addBindValue(u'%' + term + u'%');
        q.exec();
        while (q.next()) {
        }
        times.push_back(t.nsecsElapsed() / 1e6);
    }
    return median(times);
}

void setIndexes(bool present)
{
    DatabaseConnection& db = CurrentDb();
    if (present) {
        for (const QString& statement : Schema::indexStatements(db.dialect())) {
            db.Execute(statement);
        }
    } else {
        for (const char* index : {"owner", "kindfolder", "titlefolder"}) {
            db.Execute(QStringLiteral("DROP INDEX IF EXISTS ") +
                       db.dialect().quote(QStringLiteral("tblAttachment_") + QLatin1String(index)));
        }
    }
    db.Execute(QStringLiteral("ANALYZE"));
}

// Imports kImportFiles small files from a folder of their own; milliseconds.
double timeImport(TestWorld& world, const QString& folder)
{
    QStringList files;
    for (int i = 0; i < kImportFiles; ++i) {
        files << world.writeFile(QStringLiteral("%1/实验记录%2.txt").arg(folder).arg(i),
                                 QByteArray(2048, 'x'));
    }
    const DuplicateResolver skip = [](const DuplicateQuestion&) { return DuplicateAnswer{}; };
    QElapsedTimer t;
    t.start();
    for (const QString& file : files) {
        ImportFileEx(file, Schema::KindText, QStringLiteral("导入文本"), skip);
    }
    return t.nsecsElapsed() / 1e6;
}

const std::vector<Scenario>& scenarios()
{
    static const std::vector<Scenario> list = {
        {"find, 3+ characters (quark)", "<= 20 ms, >= 20x LIKE",
         [] {
             return FindQuery(QStringLiteral("文件名"), SyntheticLibrary::rareTerm(),
                              QStringLiteral("全部"));
         },
         QStringLiteral("FileName"), SyntheticLibrary::rareTerm()},
        {"find, 2 characters (力学)", "<= 30 ms, >= 10x LIKE",
         [] {
             return FindQuery(QStringLiteral("文件名"), SyntheticLibrary::rareShortTerm(),
                              QStringLiteral("全部"));
         },
         QStringLiteral("FileName"), SyntheticLibrary::rareShortTerm()},
        {"find, 1 character (电)", "-",
         [] {
             return FindQuery(QStringLiteral("文件名"), SyntheticLibrary::commonCharacter(),
                              QStringLiteral("全部"));
         },
         QStringLiteral("FileName"), SyntheticLibrary::commonCharacter()},
        {"find by user (teacher07)", "<= 20 ms",
         [] {
             return FindQuery(QStringLiteral("用户名"), SyntheticLibrary::userName(7),
                              QStringLiteral("全部"));
         },
         QStringLiteral("CurrentUser"), SyntheticLibrary::userName(7)},
        {"builders: exercises (lens)", "-",
         [] {
             return FindQuery(QStringLiteral("文件名"), QStringLiteral("lens"),
                              QStringLiteral("全部"), true);
         },
         QStringLiteral("FileName"), QStringLiteral("lens")},
        {"browse: folder list by kind",
         "<= 20 ms",
         [] {
             return FolderListQuery({Schema::KindImage, {}});
         },
         {},
         {}},
        {"browse: folder list by title",
         "<= 20 ms",
         [] {
             return FolderListQuery({0, QStringLiteral("力学知识")});
         },
         {},
         {}},
        {"browse: one folder's items",
         "<= 20 ms",
         [] {
             return FolderItemsQuery({Schema::KindImage, {}},
                                     QStringLiteral("/home/teacher03/素材/热学/3"), false);
         },
         {},
         {}},
    };
    return list;
}

void runEngine(bool server, int items)
{
    const char* engine = server ? "PostgreSQL" : "SQLite";
    if (server) {
        qputenv("KELVASTRA_TEST_ENGINE", "postgresql");
        if (!PgServer::instance()) {
            std::printf("\n%s: no test server (%s); skipped\n", engine,
                        qPrintable(PgServer::startError()));
            return;
        }
    } else {
        qunsetenv("KELVASTRA_TEST_ENGINE");
    }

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
    QString error;
    QElapsedTimer t;
    t.start();
    if (!SyntheticLibrary::fill(CurrentDb(), items, error)) {
        std::printf("\n%s: could not make the library: %s\n", engine, qPrintable(error));
        return;
    }
    const double fillSeconds = t.elapsed() / 1000.0;

    std::vector<Figures> figures(scenarios().size());
    double bigImport[2] = {0, 0};
    for (bool indexed : {false, true}) {
        setIndexes(indexed);
        for (size_t i = 0; i < scenarios().size(); ++i) {
            const Scenario& s = scenarios().at(i);
            const double ms = timeProgram(s.query(), figures[i].rows);
            (indexed ? figures[i].withIndexes : figures[i].withoutIndexes) = ms;
            if (indexed && !s.likeColumn.isEmpty()) {
                figures[i].plainLike = timePlainLike(s.likeColumn, s.likeTerm);
            }
        }
        bigImport[indexed] = timeImport(world, indexed ? QStringLiteral("src/indexed")
                                                       : QStringLiteral("src/plain"));
    }

    std::printf("\n%s, %d items (made in %.1f s); medians of %d runs, ms\n", engine, items,
                fillSeconds, kRepeats);
    std::printf("| %-32s | %7s | %11s | %12s | %10s | %-22s |\n", "scenario", "rows", "no indexes",
                "with indexes", "plain LIKE", "target (1M items)");
    std::printf("|%s|%s|%s|%s|%s|%s|\n", "----------------------------------", "---------",
                "-------------", "--------------", "------------", "------------------------");
    for (size_t i = 0; i < scenarios().size(); ++i) {
        const Figures& f = figures[i];
        char like[32] = "-";
        if (f.plainLike >= 0) {
            std::snprintf(like, sizeof like, "%.2f", f.plainLike);
        }
        std::printf("| %s | %7d | %11.2f | %12.2f | %10s | %-22s |\n",
                    padded(QString::fromUtf8(scenarios()[i].name), 32).constData(), f.rows,
                    f.withoutIndexes, f.withIndexes, like, scenarios()[i].target);
    }
    std::printf("| %-32s | %7d | %11.0f | %12.0f | %10s | %-22s |\n",
                "import 200 files, big library", kImportFiles, bigImport[0], bigImport[1], "-",
                "<= 2x the empty one");
    std::printf("| %-32s | %7d | %11.0f | %12.0f | %10s | %-22s |\n",
                "import 200 files, empty library", kImportFiles, emptyImport, emptyImport, "-", "");
    std::printf("  import into the big library: %.1fx the empty one without indexes, %.1fx with\n",
                bigImport[0] / emptyImport, bigImport[1] / emptyImport);
    Shared().currentDb.reset();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    int items = qEnvironmentVariableIntValue("KELVASTRA_BENCH_ITEMS");
    if (argc > 1) {
        items = QString::fromLocal8Bit(argv[1]).toInt();
    }
    if (items <= 0) {
        items = 100000;
    }
    runEngine(false, items);
    runEngine(true, items);
    return 0;
}
