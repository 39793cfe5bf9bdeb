// Fills the result list with 100,000 library rows and sorts it; prints time and memory.
// The rows are those of a generated library, with distinct dates, names and folders.

#include "library/ItemDateTexts.h"
#include "library/ResultListModel.h"
#include "library/ResultListView.h"
#include "storage/DatabaseConnection.h"
#include "storage/NewLibrary.h"
#include "storage/SharedState.h"
#include "support/SyntheticLibrary.h"
#include "support/TestWorld.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QSqlQuery>
#include <cstdio>

namespace {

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

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    constexpr int kRows = 100000;
    TestWorld world;
    world.makeLibrary();
    DatabaseConnection& db = CurrentDb();
    // Distinct dates, names, folders and users, as a real library has them: a list whose rows
    // all shared one date would convert it once and report a fill far better than it is.
    QString error;
    if (!SyntheticLibrary::fill(db, kRows, error)) {
        std::printf("could not make the library: %s\n", qPrintable(error));
        return 1;
    }

    ResultListView list;
    list.resize(900, 600);
    list.show();
    const long before = residentKiB();
    QElapsedTimer t;
    t.start();
    list.FillResultList(QStringLiteral("SELECT * FROM tblAttachment"));
    QApplication::processEvents();
    const qint64 fillMs = t.elapsed();
    const long after = residentKiB();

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
    list.FillResultList(QStringLiteral("SELECT * FROM tblAttachment"));
    QApplication::processEvents();
    const qint64 refillMs = t.elapsed();

    std::printf("result list: %d rows\n", list.model()->count());
    std::printf("  fill from the database: %lld ms, memory +%ld KiB (%.0f bytes per row)\n", fillMs,
                after - before, (after - before) * 1024.0 / kRows);
    std::printf(
        "  sort by file name (pinyin, numeric): %lld ms; by user: %lld ms; refill: %lld ms\n",
        sortMs, sort2Ms, refillMs);
    std::printf("  the selected row after both sorts: %s\n", followed ? "still selected" : "lost");
    std::printf("  pictures held: %d (distinct images shared by type)\n",
                list.model()->icons().count());
    // The date column alone, over the same rows' dates: each value made into a date-time and
    // formatted, against the texts of the day and of the time of day, each made once.
    QStringList stored;
    db.ReadRows(QStringLiteral("SELECT * FROM tblAttachment"), {}, [&stored](const QSqlQuery& q) {
        stored << q.value(QStringLiteral("Date")).toString();
    });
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
    return 0;
}
