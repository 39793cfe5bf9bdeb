// Fills the result list with 100,000 library rows and sorts it; prints time and memory.

#include "library/ResultListView.h"
#include "storage/DatabaseConnection.h"
#include "storage/NewLibrary.h"
#include "storage/SharedState.h"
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
    {
        QSqlDatabase conn = db.conn();
        conn.transaction();
        QSqlQuery q(conn);
        q.prepare(QStringLiteral(
            "INSERT INTO tblAttachment (FileName, SaveFileName, FolderName, tblFileKind, title, "
            "CurrentUser) VALUES (?, ?, ?, 3, '导入图片', ?)"));
        const QStringList names = {QStringLiteral("凸透镜"), QStringLiteral("平面镜"),
                                   QStringLiteral("电路图"), QStringLiteral("lens"),
                                   QStringLiteral("杠杆")};
        for (int i = 0; i < kRows; ++i) {
            q.addBindValue(QStringLiteral("%1第%2张.png").arg(names.at(i % names.size())).arg(i));
            q.addBindValue(QStringLiteral("2011030514%1.png").arg(i, 8, 10, QChar(u'0')));
            q.addBindValue(QStringLiteral("/home/teacher/素材/%1").arg(i % 37));
            q.addBindValue(i % 2 ? QStringLiteral("王老师") : QStringLiteral("李老师"));
            q.exec();
        }
        conn.commit();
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
    return 0;
}
