// The library check on a library of 100,000 items, each with its stored file, on both
// engines: prints how long the check takes and that it finds the few faults planted.

#include "core/PasswordHash.h"
#include "storage/DatabaseConnection.h"
#include "storage/LibraryCheck.h"
#include "storage/NewLibrary.h"
#include "support/PgServer.h"
#include "support/SyntheticLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// Each run makes a library on one engine, fills it, creates the stored files with gaps and a
// leftover, and then checks it twice. The steps build on each other: the file names come from the
// filled rows, so the rows must exist before the files. A library that cannot be made or filled
// ends that run with a message, and main goes on to the next engine.
constexpr int kItems = 100000;

void run(const char* engine, const QString& database, const QString& folder)
{
    if (const Result<> made = CreateLibrary(database, QStringLiteral("admin"),
                                            HashPassword(QStringLiteral("secret")));
        !made) {
        std::printf("  %s: cannot make the library: %s\n", engine, qPrintable(made.error()));
        return;
    }
    QDir().mkpath(folder);
    DatabaseConnection db(database);
    QString error;
    if (!SyntheticLibrary::fill(db, kItems, error)) {
        std::printf("  %s: cannot fill the library: %s\n", engine, qPrintable(error));
        return;
    }
    // Counts the rows read: rows 0, 100, 200 and so on get no file, so 100,000 rows leave 1,000
    // missing.
    int made = 0;
    db.ReadRows(QStringLiteral("SELECT SaveFileName FROM tblAttachment"), {},
                [&](const QSqlQuery& q) {
                    // Every hundredth file is missing.
                    if (made++ % 100 != 0) {
                        QFile f(folder + u'/' + q.value(0).toString());
                        // Opening for writing creates the file, and f closes it empty when the
                        // callback returns.
                        f.open(QIODevice::WriteOnly);
                    }
                });
    QFile(folder + QStringLiteral("/.unfinished.doc.part-1-a")).open(QIODevice::WriteOnly);

    // The second round repeats the check on the same connection and unchanged files; its report
    // and counter start afresh, so the figures do not add up.
    for (int round = 0; round < 2; ++round) {
        LibraryCheckReport report;
        qint64 calls = 0;
        QElapsedTimer t;
        t.start();
        const Result<> checked = CheckLibrary(db, folder, report, [&](qint64, qint64) { ++calls; });
        const double ms = t.nsecsElapsed() / 1e6;
        std::printf("  check %s (%s): %d rows, %d files in %.0f ms, %lld progress reports; "
                    "%lld rows without files, %lld leftovers, %lld duplicate groups%s%s\n",
                    engine, round == 0 ? "first" : "again", report.items, report.files, ms, calls,
                    qlonglong(report.missingFiles.size()),
                    qlonglong(report.unfinishedCopies.size()),
                    qlonglong(report.duplicateItems.size()), checked ? "" : "; ",
                    qPrintable(checked.error()));
    }
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    run("sqlite", dir.filePath(QStringLiteral("lib/Data.mdb")),
        dir.filePath(QStringLiteral("lib/Attachment")));
    // Without a server the reason is printed and the exit code is still 0.
    if (PgServer* server = PgServer::instance()) {
        run("postgresql", server->createDatabase(), dir.filePath(QStringLiteral("pg/Attachment")));
    } else {
        std::printf("  check postgresql: no server (%s)\n", qPrintable(PgServer::startError()));
    }
    std::fflush(stdout);
    return 0;
}
