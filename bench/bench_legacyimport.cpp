// Bringing a large library of the first program over: reading its Access database through
// libmdb, and writing the rows into a new SQLite library. Prints the figures.

#include "Jet4File.h"
#include "storage/LegacyImport.h"
#include "storage/access/AccessFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// An Access library with the first program's tables; the items' files are left out, so the
// figures are those of the rows alone.
Jet4::Table itemTable(int count)
{
    using namespace Jet4;
    // The order of the columns is the order of the values in each row below, and main() counts on
    // it: it rewrites the value at index 1, the saved file name.
    Table items{QStringLiteral("tblAttachment"),
                {{QStringLiteral("FileName"), Text, 255},
                 {QStringLiteral("SaveFileName"), Text, 255},
                 {QStringLiteral("FolderName"), Memo},
                 {QStringLiteral("tblFileKind"), LongInteger},
                 {QStringLiteral("title"), Text, 50},
                 {QStringLiteral("CurrentUser"), Text, 50},
                 {QStringLiteral("Date"), DateTime}},
                {}};
    const QDateTime start(QDate(2011, 3, 5), QTime(8, 0));
    for (int i = 0; i < count; ++i) {
        // Row 41, for example, gets the saved name 2011030500000041.ppt, folder 1 of the 40 (41 %
        // 40) and kind 6 (1 + 41 % 6). The zero padding keeps the saved names of one table
        // distinct and equally long for up to eight digits.
        items.rows << QVariantList{QStringLiteral("第%1课.ppt").arg(i),
                                   QStringLiteral("20110305%1.ppt").arg(i, 8, 10, QChar(u'0')),
                                   QStringLiteral("D:\\教学\\力学\\%1").arg(i % 40),
                                   1 + i % 6,
                                   QStringLiteral("力学知识"),
                                   QStringLiteral("张老师"),
                                   start.addSecs(i)};
    }
    return items;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // The generator's usage maps cover 512 pages, about 8,000 such rows.
    constexpr int kItems = 8000;
    const Jet4::Table users{QStringLiteral("tblUser"),
                            {{QStringLiteral("UserName"), Jet4::Text, 50},
                             {QStringLiteral("Password"), Jet4::Text, 50},
                             {QStringLiteral("UserLevel"), Jet4::Integer},
                             {QStringLiteral("UserID"), Jet4::Integer}},
                            {{QStringLiteral("admin"), QStringLiteral("secret"), 1, 1}}};
    const Jet4::Table usage{QStringLiteral("使用时间"),
                            {{QStringLiteral("登陆时间"), Jet4::DateTime},
                             {QStringLiteral("离开时间"), Jet4::DateTime},
                             {QStringLiteral("使用分钟"), Jet4::LongInteger},
                             {QStringLiteral("用户名"), Jet4::Text, 50}},
                            {}};
    const QString mdb = dir.filePath(QStringLiteral("Data.mdb"));
    {
        // The inner block closes the file, so that buffered bytes are on disk before the reader
        // opens it by its path.
        QFile f(mdb);
        f.open(QIODevice::WriteOnly);
        f.write(Jet4::Write({users, itemTable(kItems), usage}));
    }
    // The attachment folder exists but stays empty, so the import has a real source folder without
    // any files to copy.
    QDir().mkpath(dir.filePath(QStringLiteral("Attachment")));

    QElapsedTimer t;
    t.start();
    const Result<LibraryRows> rows = ReadAccessLibrary(mdb);
    // Taken before the result is looked at, so that neither the check nor the printing counts as
    // reading.
    const double readMs = t.nsecsElapsed() / 1e6;
    if (!rows) {
        std::fprintf(stderr, "%s\n", qPrintable(rows.error()));
        return 1;
    }
    std::printf("read %lld items from a %lld KiB Access file: %.1f ms\n",
                qint64(rows->items.rows.size()), QFileInfo(mdb).size() >> 10, readMs);

    // The same rows twelve times over, as a large library would hold them.
    LibraryRows large = *rows;
    // The rows just read are the first of the twelve sets, so the loop adds eleven more: 8,000
    // items become 96,000.
    for (int copy = 1; copy < 12; ++copy) {
        for (QVariantList row : rows->items.rows) {
            // The row is a copy, so the source rows stay as read. Copy 3 turns a value x.ppt into
            // 3-x.ppt, which keeps this column distinct between the twelve sets.
            row[1] = QStringLiteral("%1-%2").arg(copy).arg(row.at(1).toString());
            large.items.rows << row;
        }
    }
    LegacyImportReport report;
    // Restarted only now, so that multiplying the rows in memory is left out of the time for
    // writing.
    t.restart();
    const Result<> imported =
        ImportLegacyLibrary(large, dir.filePath(QStringLiteral("Attachment")),
                            dir.filePath(QStringLiteral("new/Data.mdb")),
                            dir.filePath(QStringLiteral("new/Attachment")), report);
    if (!imported) {
        std::fprintf(stderr, "%s\n", qPrintable(imported.error()));
        return 1;
    }
    std::printf("wrote %d items into a new SQLite library: %.1f ms\n", report.items,
                t.nsecsElapsed() / 1e6);
    return 0;
}
