// Fills the result list with 100,000 library rows (or as many as the first argument says; the
// second, if given, on the server) and sorts it, on the file database and on a PostgreSQL
// server; prints time and memory. The rows are those of a generated library, with distinct
// dates, names and folders.

#include "BenchEngine.h"
#include "BenchTarget.h"
#include "library/FindWindow.h"
#include "library/ItemDateTexts.h"
#include "library/LibraryQueries.h"
#include "library/ResultListFill.h"
#include "library/ResultListModel.h"
#include "library/ResultListView.h"
#include "library/SearchRow.h"
#include "storage/DatabaseConnection.h"
#include "storage/NewLibrary.h"
#include "storage/SharedState.h"
#include "support/SyntheticLibrary.h"
#include "support/TestWorld.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QSqlQuery>
#include <QTimer>
#include <cstdio>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// Bytes the heap hands out now: what the program holds, without the pages a freed block
// leaves behind.
qint64 heapBytes()
{
#ifdef __GLIBC__
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
#else
    return 0;
#endif
}

long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    return 0;
}

void waitForFill(ResultListView& list)
{
    while (list.isFilling()) {
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    QApplication::processEvents();
}

// Waits for the fill as waitForFill does; returns the longest time the window's thread did
// not answer meanwhile.
qint64 waitForFillAnswering(ResultListView& list)
{
    qint64 longest = 0;
    QElapsedTimer beat;
    QTimer heart;
    heart.setInterval(0);
    QObject::connect(&heart, &QTimer::timeout,
                     [&] { longest = std::max(longest, beat.restart()); });
    beat.start();
    heart.start();
    waitForFill(list);
    return std::max(longest, beat.elapsed());
}

void runEngine(bool server, int kRows)
{
    if (!UseBenchEngine(server)) {
        return;
    }
    const std::string engine = server ? "PostgreSQL" : "SQLite";
    // A million rows may take a second to fill; a hundred thousand a third of one.
    const qint64 fillTarget = kRows > 100000 ? 1000 : 300;
    TestWorld world;
    world.makeLibrary();
    DatabaseConnection& db = CurrentDb();
    // Distinct dates, names, folders and users, as a real library has them: a list whose rows
    // all shared one date would convert it once and report a fill far better than it is.
    QString error;
    if (!SyntheticLibrary::fill(db, kRows, error)) {
        std::printf("%s: could not make the library: %s\n", engine.c_str(), qPrintable(error));
        return;
    }

    // The statement of the program's lists, without a condition: every item, the list's columns.
    const QString all =
        QStringLiteral("SELECT %1 FROM tblAttachment").arg(ItemListColumns(db.dialect()));
    const QString none = all + QStringLiteral(" WHERE 0 = 1");

    // What the engine and the driver take to hand over the same values, for comparison.
    QElapsedTimer t;
    t.start();
    qsizetype chars = 0;
    db.ReadRows(all, {}, [&](const QSqlQuery& q) {
        for (int c = 0; c < 5; ++c) {
            chars += q.value(c).toString().size();
        }
    });
    const qint64 readMs = t.elapsed();

    ResultListView list;
    list.resize(900, 600);
    list.show();
    // Painted once with a few rows, so that the window's own memory (fonts, its picture,
    // the icon theme) counts before the rows.
    list.FillResultList(all + QStringLiteral(" LIMIT 200"));
    for (int i = 0; i < 10; ++i) {
        QApplication::processEvents();
    }
    list.FillResultList(none);
    QApplication::processEvents();
#ifdef __GLIBC__
    // Pages freed before (the library's making, an earlier engine's run) go back to the
    // system, so that the rows' pages count in full.
    malloc_trim(0);
#endif
    const long before = residentKiB();
    const qint64 heapBefore = heapBytes();
    t.restart();
    list.FillResultList(all);
    QApplication::processEvents();
    const qint64 firstMs = t.elapsed();
    waitForFill(list);
    const qint64 fillMs = t.elapsed();
    const long after = residentKiB();
    const qint64 heapAfter = heapBytes();

    // A selected row, as a user has one when clicking a header: the sort carries it along.
    list.setCurrentIndex(list.model()->index(kRows / 2, 1));
    const QString selected = list.selectedKey();

    t.restart();
    list.header()->sectionClicked(0); // descending by file name
    QApplication::processEvents();
    const qint64 sortMs = t.elapsed();
    t.restart();
    list.header()->sectionClicked(2); // ascending by user
    QApplication::processEvents();
    const qint64 sort2Ms = t.elapsed();
    const bool followed = list.selectedKey() == selected;
    t.restart();
    list.FillResultList(all);
    const qint64 refillLongest = waitForFillAnswering(list);
    const qint64 refillMs = t.elapsed();
    const qint64 heapRefilled = heapBytes();

    // The texts the list holds: stored names and names per row, the library folder, the
    // folders and the users once each.
    const ResultListModel& m = *list.model();
    const qsizetype folder = Shared().AttachmentFolder.size();
    qint64 textBytes = folder * 2;
    QSet<QString> shared;
    for (int r = 0; r < m.count(); ++r) {
        textBytes += (m.key(r).size() - folder + m.fileName(r).size()) * 2;
        shared << m.text(r, 1) << m.text(r, 2);
    }
    for (const QString& s : std::as_const(shared)) {
        textBytes += s.size() * 2;
    }
    // The same fill reading every column of the table: the driver converts them all.
    t.restart();
    list.FillResultList(QStringLiteral("SELECT * FROM tblAttachment"));
    waitForFill(list);
    const qint64 everyColumnMs = t.elapsed();
    // A new search halfway through a fill: how long the old reading takes to stop.
    list.FillResultList(all);
    while (list.isFilling() && list.model()->count() < kRows / 2) {
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    t.restart();
    list.FillResultList(none);
    const qint64 newSearchMs = t.elapsed();
    // What the rows themselves hold: the heap with them, against the heap once they are gone.
    QApplication::processEvents();
    const qint64 heapCleared = heapBytes();
    const double perRow = (after - before) * 1024.0 / kRows;
    std::printf("\nresult list, %s: %d rows\n", engine.c_str(), kRows);
    std::printf("  reading the same rows' values alone: %lld ms\n", readMs);
    std::printf("  first rows shown after %lld ms\n", firstMs);
    std::printf(
        "  fill from the database: %lld ms (target <= %lld), memory +%ld KiB: %.0f bytes per "
        "row, %.0f beyond the text (target <= 300)\n",
        fillMs, fillTarget, after - before, perRow, perRow - double(textBytes) / kRows);
    std::printf("  heap: +%.0f bytes per row with the first rows' pictures and the window's own "
                "needs; the rows alone hold %.0f bytes each, %.0f beyond their text (%.0f)\n",
                double(heapAfter - heapBefore) / kRows, double(heapRefilled - heapCleared) / kRows,
                double(heapRefilled - heapCleared - textBytes) / kRows, double(textBytes) / kRows);
    std::printf(
        "  sort by file name (pinyin, numeric): %lld ms; by user: %lld ms (target <= 200); refill: "
        "%lld ms; the same fill reading every column (SELECT *): %lld ms\n",
        sortMs, sort2Ms, refillMs, everyColumnMs);
    std::printf("  the selected row after both sorts: %s\n", followed ? "still selected" : "lost");
    std::printf("  the window answered within %lld ms throughout the refill; a new search halfway "
                "through a fill returned after %lld ms\n",
                refillLongest, newSearchMs);
    const std::string rows = Measured("%d rows", kRows) + " (" + engine + ")";
    ReportTarget("result list: fill " + rows, Measured("%lld ms", fillMs),
                 Measured("<= %lld ms", fillTarget).c_str(), fillMs <= fillTarget);
    ReportTarget("result list: first rows of " + rows + " shown", Measured("%lld ms", firstMs),
                 "<= 100 ms", firstMs <= 100);
    ReportTarget("result list: longest wait for the window while filling " + rows,
                 Measured("%lld ms", refillLongest), "<= 50 ms", refillLongest <= 50);
    ReportTarget("result list: a new search halfway through filling " + rows,
                 Measured("%lld ms", newSearchMs), "<= 50 ms", newSearchMs <= 50);
    ReportTarget("result list: sort " + rows + " by a column",
                 Measured("%lld ms by file name, %lld ms by user", sortMs, sort2Ms), "<= 200 ms",
                 std::max(sortMs, sort2Ms) <= 200);
    ReportTarget("result list: memory per row beyond the text, " + rows,
                 Measured("%.0f bytes", perRow - double(textBytes) / kRows), "<= 300 bytes",
                 perRow - double(textBytes) / kRows <= 300);
    std::printf("  icon store: %d paths shown, %d distinct pictures (one per type)\n",
                list.model()->icons().count(), list.model()->icons().pictureCount());
    // A search through the find window with tens of thousands of hits: when its first rows
    // show, when all are there, and the longest time the window did not answer meanwhile.
    for (const QString& term : {SyntheticLibrary::commonCharacter(), QStringLiteral(".")}) {
        FindWindow* find = FindWindow::instance();
        find->show();
        QApplication::processEvents();
        find->searchRow()->txtContent()->setText(term);
        t.restart();
        find->Find();
        const qint64 findFirst = t.elapsed();
        const qint64 longest = waitForFillAnswering(*find->lvw());
        const qint64 allMs = t.elapsed();
        std::printf("  find \"%s\" in the find window: %d hits, the first %d shown after %lld ms "
                    "(target <= 200), all after %lld ms (target <= 1000 for 50,000); the window "
                    "answered within %lld ms throughout; the list says \"%s\"\n",
                    qPrintable(term), find->lvw()->model()->count(), ResultListFill::kFirstRows,
                    findFirst, allMs, longest, qPrintable(find->lvw()->fillStatus()->text()));
        const int hits = find->lvw()->model()->count();
        if (hits >= 50000) {
            const std::string what = Measured("find window, %d hits (", hits) + engine + "): ";
            ReportTarget(what + "first rows shown", Measured("%lld ms", findFirst), "<= 200 ms",
                         findFirst <= 200);
            ReportTarget(what + "all rows shown", Measured("%lld ms", allMs), "<= 1000 ms",
                         allMs <= 1000);
            ReportTarget(what + "longest wait for the window meanwhile",
                         Measured("%lld ms", longest), "responsive (<= 100 ms)", longest <= 100);
        }
        find->close();
        QApplication::processEvents(); // the closed window goes
    }
    // The date column alone, over the same rows' dates: each value made into a date-time and
    // formatted, against the texts of the day and of the time of day, each made once.
    QStringList stored;
    db.ReadRows(all, {}, [&stored](const QSqlQuery& q) { stored << q.value(4).toString(); });
    t.restart();
    qsizetype length = 0;
    for (const QString& value : stored) {
        length += ItemDateText(value).size();
    }
    const qint64 eachMs = t.elapsed();
    t.restart();
    ItemDateTexts texts;
    for (const QString& value : stored) {
        length -= texts.text(value).size();
    }
    const qint64 sharedMs = t.elapsed();
    std::printf("  date texts of %lld distinct dates: one date-time each %lld ms, shared day and "
                "time texts %lld ms%s\n",
                qlonglong(stored.size()), eachMs, sharedMs, length == 0 ? "" : " (TEXTS DIFFER)");
    Shared().currentDb.reset();
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The rows on the file database, then on the server (the same unless given).
    const int rows = argc > 1 ? std::max(1000, QByteArray(argv[1]).toInt()) : 100000;
    const int serverRows = argc > 2 ? std::max(1000, QByteArray(argv[2]).toInt()) : rows;
    runEngine(false, rows);
    runEngine(true, serverRows);
    return 0;
}
