// Find by content on a generated library whose items each have a text of about 3 KB, Chinese
// and Latin, on SQLite and on PostgreSQL: a rare two-character and a rare five-character term
// through the texts' index beside the plain LIKE over every text, and what the texts and their
// index cost on disk; then how fast the readers take the text out of office documents (the
// zip-and-XML ones, and the older binary ones and RTF through the readers' warm LibreOffice)
// and of PDF documents. Prints a table per engine with each target; asserts nothing.
//
//   bench_content [ITEMS [SERVER_ITEMS]]
//
// ITEMS (or KELVASTRA_BENCH_ITEMS) is 100,000 by default and at most: the figures are those of
// a library of 100,000 texts, a smaller size runs quickly (scripts/bench.sh hands every bench
// the same size). SERVER_ITEMS, the size on PostgreSQL, is ITEMS unless given.

#include "BenchLibrary.h"
#include "BenchTarget.h"
#include "courseware/content/ItemText.h"
#include "courseware/content/WarmOfficeConverter.h"
#include "library/LibraryQueries.h"
#include "storage/ContentTable.h"
#include "storage/DatabaseConnection.h"
#include "storage/Schema.h"
#include "storage/SharedState.h"
#include "support/DocxPackage.h"
#include "support/PgServer.h"
#include "support/SyntheticLibrary.h"
#include "support/SyntheticTexts.h"
#include "support/TestWorld.h"
#include "support/TextPdf.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Measures the readers first, then a generated library on SQLite and one on PostgreSQL. An
// engine's run fills the library, writes the texts without their index, builds the index, and
// times each term both through FindQuery and through a plain LIKE, comparing the row counts. The
// queries and size figures all go through CurrentDb(), so the engine must be chosen and the
// library made before them. A step that fails prints its cause and ends only that engine's run.
constexpr int kMaxItems = 100000;
constexpr int kTextBytes = 3000;
// An odd count, so that the median is a run's own time: of 5 sorted times, the third.
constexpr int kRepeats = 5;
constexpr int kDocuments = 200;
constexpr int kBinaryDocuments = 80;

// The two medians are taken separately and may come from different runs; rows is the count of the
// last run.
struct Timing
{
    double firstMs = 0;
    double allMs = 0;
    int rows = 0;
};

// The median time to the first row and to the last.
Timing timeQuery(const QString& sql, const QVariantList& params)
{
    std::vector<double> first;
    std::vector<double> all;
    int rows = 0;
    for (int r = 0; r < kRepeats; ++r) {
        QElapsedTimer t;
        // The clock starts before the statement is prepared and bound, so both are part of the
        // time to the first row.
        t.start();
        QSqlQuery q(CurrentDb().conn());
        // Set before the statement runs, so that the driver need not keep rows already passed;
        // keeping them would add to the time being measured.
        q.setForwardOnly(true);
        q.prepare(sql);
        for (int i = 0; i < params.size(); ++i) {
            q.bindValue(i, params.at(i));
        }
        q.exec();
        rows = 0;
        double firstRow = -1;
        while (q.next()) {
            if (rows++ == 0) {
                firstRow = t.nsecsElapsed() / 1e6;
            }
        }
        const double done = t.nsecsElapsed() / 1e6;
        // With no rows firstRow stays -1, and the time of the whole query stands in for it, so
        // that a negative time never enters the median.
        first.push_back(firstRow < 0 ? done : firstRow);
        all.push_back(done);
    }
    return {Median(first), Median(all), rows};
}

// The plain LIKE over every text, in the list's order.
ItemQuery plainScan(const QString& term)
{
    const SqlDialect& d = CurrentDb().dialect();
    const QString saved = d.quote(QStringLiteral("SaveFileName"));
    ItemQuery q;
    // The inner SELECT finds the matching texts and the outer one fetches their list rows by
    // SaveFileName. All the parts go into one arg call, which fills %1 to %6 in a single pass, so
    // a percent sign inside a part is not taken for a place to fill.
    q.sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3 IN (SELECT %3 FROM %4 WHERE %5) %6")
                .arg(ItemListColumns(d), d.quote(Schema::tblAttachment), saved,
                     d.quote(ContentTable::table()), d.textLike(QStringLiteral("Body")),
                     ItemOrderBy(d));
    // The percent signs let the term stand anywhere in the text: 浮力 is bound as %浮力%.
    q.params << u'%' + term + u'%';
    return q;
}

void runEngine(bool server, int items)
{
    const char* engine = server ? "PostgreSQL" : "SQLite";
    // The engine is chosen through the environment, so this comes before makeLibrary. With no
    // server UseBenchEngine has already printed why.
    if (!UseBenchEngine(server)) {
        return;
    }
    TestWorld world;
    world.makeLibrary();
    if (server) {
        // Keeps the server's notices out of the printed tables.
        CurrentDb().Execute(QStringLiteral("SET client_min_messages = warning"));
    }
    QString error;
    if (!SyntheticLibrary::fill(CurrentDb(), items, error)) {
        std::printf("%s: cannot fill the library: %s\n", engine, qPrintable(error));
        return;
    }
    // The texts first, then their index in one go, as reindex builds it.
    CurrentDb().Execute(server ? QStringLiteral("DROP INDEX tblcontent_grams")
                               : QStringLiteral("DROP TABLE tblContent_grams"));
    QElapsedTimer clock;
    clock.start();
    if (!SyntheticTexts::fill(CurrentDb(), kTextBytes, error)) {
        std::printf("%s: cannot write the texts: %s\n", engine, qPrintable(error));
        return;
    }
    const double fillSeconds = clock.elapsed() / 1000.0;
    clock.restart();
    // A QSqlDatabase copy refers to the same connection, so the transaction begun on conn covers
    // what build does. The commit is inside the measured index time.
    QSqlDatabase conn = CurrentDb().conn();
    conn.transaction();
    if (const Result<> built = ContentTable::build(conn, CurrentDb().dialect()); !built) {
        std::printf("%s: cannot build the index: %s\n", engine, qPrintable(built.error()));
        conn.rollback();
        return;
    }
    conn.commit();
    const double indexSeconds = clock.elapsed() / 1000.0;
    // Gives the query planner fresh statistics before the searches. It follows the commit because
    // PostgreSQL refuses VACUUM inside a transaction, and it is not counted in indexSeconds.
    CurrentDb().Execute(server ? QStringLiteral("VACUUM ANALYZE tblcontent")
                               : QStringLiteral("ANALYZE"));

    // Bytes, not characters, to compare with sizes on disk: 浮力 is 2 characters but 6 bytes in
    // UTF-8. SQLite's length counts characters of a text, hence the cast to BLOB.
    const qint64 textBytes = LibraryNumber(
        server ? QStringLiteral("SELECT sum(octet_length(body)) FROM tblcontent")
               : QStringLiteral("SELECT sum(length(CAST(Body AS BLOB))) FROM tblContent"));
    // PostgreSQL's total takes in the table, its indexes and its out-of-line storage. On SQLite
    // the pages are added up by name; the automatic index is named separately because its name
    // does not begin with tblContent.
    const qint64 stored = LibraryNumber(
        server ? QStringLiteral("SELECT pg_total_relation_size('tblcontent')")
               : QStringLiteral("SELECT sum(pgsize) FROM dbstat WHERE name LIKE "
                                "'tblContent%' OR name = 'sqlite_autoindex_tblContent_1'"));
    // 300 MB of texts stored in 420 MB give 1.40. No texts, or a failed sum, give -1; a failed
    // stored size gives a ratio below 0. The target below asks for a ratio above 0, so neither
    // counts as met.
    const double ratio = textBytes > 0 ? double(stored) / double(textBytes) : -1;
    // Already part of stored, so it is shown beside that figure and not added to it.
    const qint64 indexBytes =
        LibraryNumber(server ? QStringLiteral("SELECT pg_relation_size('tblcontent_grams')")
                             : QStringLiteral("SELECT sum(pgsize) FROM dbstat WHERE name LIKE "
                                              "'tblContent_grams%'"));

    std::printf("\n%s, %d items of about %d bytes of text (texts written in %.1f s, index built "
                "in %.1f s)\n",
                engine, items, kTextBytes, fillSeconds, indexSeconds);
    std::printf("  %-34s %10s %10s %8s %12s %8s\n", "search", "first ms", "all ms", "rows",
                "plain ms", "x");
    // A limit of -1 means no target: the figure is still printed in the table, but no target line
    // is reported for it.
    struct Term
    {
        const char* name;
        QString term;
        double firstLimit;
        double allLimit;
        double speedUp;
    };
    const Term terms[] = {
        {"rare 2-character term", SyntheticTexts::rareShortTerm(), 100, 300, 10},
        {"rare 5-character term", SyntheticTexts::rareLongTerm(), -1, 20, -1},
        {"rare Latin term", SyntheticTexts::rareLatinTerm(), -1, 20, -1},
        {"common 2-character term", QStringLiteral("浮力"), -1, -1, -1},
    };
    for (const Term& t : terms) {
        const ItemQuery indexed = FindQuery(CurrentDb(), ContentCondition(), t.term, QString());
        const Timing found = timeQuery(indexed.sql, indexed.params);
        const ItemQuery plain = plainScan(t.term);
        const Timing scanned = timeQuery(plain.sql, plain.params);
        // 250 ms for the plain scan against 20 ms through the index is 12.5. Both times are for
        // all rows, not the first.
        const double speedUp = found.allMs > 0 ? scanned.allMs / found.allMs : 0;
        // Both ways should find the same rows; a difference is marked in the table but changes no
        // target.
        std::printf("  %-34s %10.1f %10.1f %8d %12.1f %8.1f%s\n", t.name, found.firstMs,
                    found.allMs, found.rows, scanned.allMs, speedUp,
                    found.rows == scanned.rows ? "" : "  (rows differ!)");
        const std::string scenario = std::string(engine) + ": content, " + t.name;
        if (t.firstLimit > 0) {
            // The target's wording is fixed text, apart from the number in terms, so a changed
            // limit must be changed in both places.
            ReportTarget(scenario + ", first rows", Measured("%.1f ms", found.firstMs), "<= 100 ms",
                         found.firstMs <= t.firstLimit);
        }
        if (t.allLimit > 0) {
            // Only the limits 300 and 20 have wording here; a third value needs its own.
            ReportTarget(scenario + ", all rows", Measured("%.1f ms", found.allMs),
                         t.allLimit >= 300 ? "<= 300 ms" : "<= 20 ms", found.allMs <= t.allLimit);
        }
        if (t.speedUp > 0) {
            ReportTarget(scenario + " vs plain LIKE", Measured("%.1fx", speedUp), ">= 10x",
                         speedUp >= t.speedUp);
        }
    }
    if (!server) {
        std::printf("  pages of %lld bytes\n", LibraryNumber(QStringLiteral("PRAGMA page_size")));
    }
    std::printf("  texts %.1f MB; table and index %.1f MB (the index %.1f MB): %.2fx the texts\n",
                textBytes / 1e6, stored / 1e6, indexBytes / 1e6, ratio);
    ReportTarget(std::string(engine) + ": content, texts' table and index",
                 Measured("%.2fx the texts", ratio), "<= 1.5x", ratio > 0 && ratio <= 1.5);
    // Lets go of the shared connection while world still exists; world itself goes when the
    // function returns.
    Shared().currentDb.reset();
}

// Reads the files with the background reader's threads; returns files per second.
double readRate(const QStringList& paths)
{
    QThreadPool pool;
    // Half the processor's threads, but at least one: 8 give 4, and 1 gives 0, raised to 1.
    pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount() / 2));
    QElapsedTimer t;
    t.start();
    // Returns only when every file has been read, so the time covers them all.
    const QList<bool> read = QtConcurrent::blockingMapped(
        &pool, paths, [](const QString& path) { return ItemText::readFile(path).read; });
    const double seconds = t.nsecsElapsed() / 1e9;
    if (read.contains(false)) {
        std::printf("  (some files could not be read)\n");
    }
    // Files that could not be read count in the rate too. The lower bound on the seconds avoids
    // dividing by zero.
    return paths.size() / std::max(seconds, 1e-9);
}

// RTF of a text of about kTextBytes, its characters beyond ASCII as RTF writes them.
QByteArray rtfOf(const QString& text)
{
    QByteArray rtf = "{\\rtf1\\ansi\\uc1 ";
    for (const QChar c : text) {
        if (c == u'\n') {
            rtf += "\\par ";
        } else if (c.unicode() < 128 && c != u'\\' && c != u'{' && c != u'}') {
            rtf += char(c.unicode());
        } else {
            rtf += "\\u" + QByteArray::number(qint16(c.unicode())) + '?';
        }
    }
    return rtf + '}';
}

// The older binary office documents and RTF: copies of the real ones of the viewers' corpus
// and generated RTF, a quarter each, read once the helpers are warm (their start is not counted).
void runBinaryReaders(const QTemporaryDir& dir)
{
    const QDir corpus(QStringLiteral(KELVASTRA_SOURCE_DIR "/tests/data/realfiles"));
    const QStringList real = {QStringLiteral("word97-libreoffice7.doc"),
                              QStringLiteral("excel97-mac-dates-second-sheet-active.xls"),
                              QStringLiteral("powerpoint97-mac.ppt")};
    QStringList documents;
    for (int i = 0; i < kBinaryDocuments; ++i) {
        const QString name = i % 4 < 3 ? real.at(i % 4) : QStringLiteral("r.rtf");
        // The number keeps the copies apart, as QFile::copy does not overwrite, and the ending of
        // the name is kept: b0-word97-libreoffice7.doc, b3-r.rtf.
        const QString path = dir.filePath(QStringLiteral("b%1-").arg(i) + name);
        if (i % 4 < 3) {
            QFile::copy(corpus.filePath(name), path);
        } else {
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(rtfOf(SyntheticTexts::text(i, kTextBytes)));
        }
        documents << path;
    }
    // These first documents are read again in the timed run. kHelpers must not exceed
    // kBinaryDocuments, or the index leaves the list.
    for (int i = 0; i < WarmOfficeConverter::kHelpers; ++i) {
        ItemText::readFile(documents.at(i)); // starts the helpers in turn
    }
    // Taken after the warming reads, so that only the timed conversions are in the difference.
    // With 80 documents it must rise by exactly 80; at 79 the target is missed whatever the rate.
    const qint64 warm = WarmOfficeConverter::converted();
    const double rate = readRate(documents);
    const bool helped = WarmOfficeConverter::converted() - warm == documents.size();
    std::printf("Reading texts: %d old binary office documents and RTF at %.1f a second%s\n",
                int(documents.size()), rate, helped ? "" : " (not all through the warm helper)");
    ReportTarget("content: office documents read (binary, warm helper)", Measured("%.1f/s", rate),
                 ">= 20/s", helped && rate >= 20);
}

void runReaders()
{
    QTemporaryDir dir;
    QStringList documents;
    QStringList pdfs;
    for (int i = 0; i < kDocuments; ++i) {
        const QString docx = dir.filePath(QStringLiteral("d%1.docx").arg(i));
        QStringList paragraphs = SyntheticTexts::text(i, kTextBytes).split(u'\n');
        QByteArray body;
        for (const QString& p : paragraphs) {
            // Escaping keeps &, < and > in the text from breaking the XML.
            body += "<w:p><w:r><w:t>" + p.toHtmlEscaped().toUtf8() + "</w:t></w:r></w:p>";
        }
        DocxPackage::write(docx, body);
        documents << docx;
        QStringList pages;
        for (int page = 0; page < 10; ++page) {
            pages << QStringLiteral("Page %1 of document %2: the buoyant force equals the "
                                    "weight of the fluid displaced, lens and circuit.")
                         .arg(page)
                         .arg(i);
        }
        // The QFile is destroyed at the end of each turn, which writes out and closes the PDF
        // before the reading starts.
        const QString pdf = dir.filePath(QStringLiteral("p%1.pdf").arg(i));
        QFile file(pdf);
        file.open(QIODevice::WriteOnly);
        file.write(TextPdf::of(pages));
        pdfs << pdf;
    }
    // All documents are written by now, so making them is not in the rates.
    const double docxRate = readRate(documents);
    const double pdfRate = readRate(pdfs);
    std::printf("\nReading texts: %d Word documents at %.0f a second, %d PDFs of 10 pages at "
                "%.0f a second\n",
                kDocuments, docxRate, kDocuments, pdfRate);
    ReportTarget("content: office documents read (zip and XML)", Measured("%.0f/s", docxRate),
                 ">= 20/s", docxRate >= 20);
    ReportTarget("content: PDFs of 10 pages read", Measured("%.0f/s", pdfRate), ">= 200/s",
                 pdfRate >= 200);
    // Shares dir, which is removed with everything in it when this function returns.
    runBinaryReaders(dir);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    int items = qEnvironmentVariableIntValue("KELVASTRA_BENCH_ITEMS");
    int serverItems = 0;
    if (argc > 1) {
        // An argument replaces the environment's size even when it is no number: toInt then gives
        // 0, which the check below turns into 100,000.
        items = QString::fromLocal8Bit(argv[1]).toInt();
    }
    if (argc > 2) {
        serverItems = QString::fromLocal8Bit(argv[2]).toInt();
    }
    if (items <= 0 || items > kMaxItems) {
        items = kMaxItems;
    }
    // bench_content 5000 runs both engines at 5,000 items; a SERVER_ITEMS above 100,000 also falls
    // back to items.
    if (serverItems <= 0 || serverItems > kMaxItems) {
        serverItems = items;
    }
    runReaders();
    runEngine(false, items);
    runEngine(true, serverItems);
    return 0;
}
