// Eight copies of the importer loading a hundred files each into one library at the same
// moment: every file must arrive once, under its own stored name, byte for byte. And eight
// copies loading the same folder: each file is recorded once, the rest are skipped.

#include "storage/DatabaseConnection.h"
#include "support/PgServer.h"
#include "support/TestWorld.h"
#include "tools/ToolRun.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>

namespace {

// Both tests build their own library, start the importers as separate processes without waiting in
// between, and wait for them to end before opening the database here. They then walk the rows of
// tblAttachment and set them against the files in the Attachment folder. The first test also
// traces each row back to its source by path and compares SHA-256 digests; the second counts rows
// per user, folder and file name.
constexpr int kProcesses = 8;
constexpr int kFilesEach = 100;

QByteArray digestOf(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// An unreadable file gives an empty array, which cannot equal the 32-byte digest of a known
// source, so a missing stored copy counts as a mismatch.
QByteArray fileDigest(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? digestOf(f.readAll()) : QByteArray();
}

} // namespace

class tst_Concurrency : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void eightImportersAtOnceLoseNothing();
    void eightImportersOfOneFolderRecordEachFileOnce();
};

void tst_Concurrency::eightImportersAtOnceLoseNothing()
{
    TestWorld world;
    const QString library = world.makeLibrary(QStringLiteral("lib/Data.mdb"));
    const QString folder = world.path(QStringLiteral("lib/Attachment"));

    // The same file names in every process's folder, so that all of them want the same
    // stored names in the same seconds.
    QHash<QString, QByteArray> sources; // folder + "/" + name -> digest
    auto* random = QRandomGenerator::global();
    for (int p = 0; p < kProcesses; ++p) {
        for (int i = 0; i < kFilesEach; ++i) {
            // The upper bound is exclusive: sizes run from 1 to 49151 bytes, so no source is
            // empty.
            QByteArray bytes(int(random->bounded(1, 48 * 1024)), Qt::Uninitialized);
            for (char& c : bytes) {
                c = char(random->bounded(256));
            }
            // The number is padded to three digits: p = 2 and i = 7 give src/p2/f007.dat.
            const QString path = world.writeFile(
                QStringLiteral("src/p%1/f%2.dat").arg(p).arg(i, 3, 10, QChar(u'0')), bytes);
            // The key must have the same form as FolderName + "/" + FileName in the row, or the
            // lookup after the import finds no digest.
            sources.insert(path, digestOf(bytes));
        }
    }

    QList<QProcess*> importers;
    QElapsedTimer clock;
    clock.start();
    for (int p = 0; p < kProcesses; ++p) {
        importers << StartImporter(this, library, folder,
                                   world.path(QStringLiteral("src/p%1").arg(p)));
    }
    int failures = 0;
    // Waiting starts only after the last launch; waiting inside the launch loop would run the
    // importers one after another.
    for (QProcess* process : importers) {
        QVERIFY(process->waitForFinished(300000));
        // Failures are counted rather than asserted here, so the summary with all the figures is
        // printed before a check ends the test.
        if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0) {
            ++failures;
            qWarning("%s", process->readAll().right(2000).constData());
        }
    }
    const double seconds = clock.elapsed() / 1000.0;

    DatabaseConnection db(library);
    Recordset rs = db.OpenRecordset(QStringLiteral("tblAttachment"));
    QSet<QString> stored;
    int mismatches = 0;
    for (; !rs.Eof(); rs.MoveNext()) {
        const QString name = rs.Fields(QStringLiteral("SaveFileName")).toString();
        stored.insert(name);
        const QString source = rs.Fields(QStringLiteral("FolderName")).toString() + u'/' +
                               rs.Fields(QStringLiteral("FileName")).toString();
        if (fileDigest(folder + u'/' + name) != sources.value(source)) {
            ++mismatches;
        }
    }
    // Hidden files count too. With 800 stored names, 801 files give 1 and 799 files give -1, so a
    // missing file also fails the check for zero.
    const int leftovers =
        int(QDir(folder).entryList(QDir::Files | QDir::Hidden).size()) - int(stored.size());
    qInfo(
        "concurrency (%s): %d processes x %d files in %.2f s, rows %d, distinct stored names %lld, "
        "checksum mismatches %d, stray files %d, failed processes %d",
        TestOnServer() ? "PostgreSQL" : "SQLite", kProcesses, kFilesEach, seconds, rs.RecordCount(),
        qlonglong(stored.size()), mismatches, leftovers, failures);
    QCOMPARE(failures, 0);
    QCOMPARE(rs.RecordCount(), kProcesses * kFilesEach);
    // Together with the row count of 800, this shows that no two rows share a stored name.
    QCOMPARE(int(stored.size()), kProcesses * kFilesEach);
    QCOMPARE(mismatches, 0);
    QCOMPARE(leftovers, 0);
}

void tst_Concurrency::eightImportersOfOneFolderRecordEachFileOnce()
{
    constexpr int kFiles = 150;
    TestWorld world;
    const QString library = world.makeLibrary(QStringLiteral("lib/Data.mdb"));
    const QString folder = world.path(QStringLiteral("lib/Attachment"));
    for (int i = 0; i < kFiles; ++i) {
        // Sizes stay within 1 to 4096 bytes: for i = 149, 5513 % 4096 + 1 is 1418, filled with
        // 't'.
        world.writeFile(QStringLiteral("src/f%1.dat").arg(i, 3, 10, QChar(u'0')),
                        QByteArray(int(1 + i * 37 % 4096), char('a' + i % 26)));
    }

    QList<QProcess*> importers;
    for (int p = 0; p < kProcesses; ++p) {
        importers << StartImporter(this, library, folder, world.path(QStringLiteral("src")));
    }
    for (QProcess* process : importers) {
        QVERIFY(process->waitForFinished(300000));
        // Reading empties the process's buffer, so the output is kept for the failure message.
        const QByteArray output = process->readAll();
        QVERIFY2(process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0,
                 output.right(2000).constData());
    }

    DatabaseConnection db(library);
    Recordset rs = db.OpenRecordset(QStringLiteral("tblAttachment"));
    QHash<QString, int> rowsPerTriple;
    QSet<QString> stored;
    for (; !rs.Eof(); rs.MoveNext()) {
        const QString triple = rs.Fields(QStringLiteral("CurrentUser")).toString() + u'|' +
                               rs.Fields(QStringLiteral("FolderName")).toString() + u'|' +
                               rs.Fields(QStringLiteral("FileName")).toString();
        // A new key starts at 0, so a triple recorded once ends at 1 and a duplicate at 2 or more.
        ++rowsPerTriple[triple];
        stored.insert(rs.Fields(QStringLiteral("SaveFileName")).toString());
    }
    qInfo("one folder, %d importers (%s): rows %d for %lld distinct files", kProcesses,
          TestOnServer() ? "PostgreSQL" : "SQLite", rs.RecordCount(),
          qlonglong(rowsPerTriple.size()));
    // The number of triples alone would hide duplicates; the loop below rules them out.
    QCOMPARE(int(rowsPerTriple.size()), kFiles);
    for (auto it = rowsPerTriple.cbegin(); it != rowsPerTriple.cend(); ++it) {
        QVERIFY2(it.value() == 1, qPrintable(it.key()));
    }
    // The skipped copies leave nothing behind in the library folder.
    QCOMPARE(int(QDir(folder).entryList(QDir::Files | QDir::Hidden).size()), kFiles);
    QCOMPARE(int(stored.size()), kFiles);
}

QTEST_GUILESS_MAIN(tst_Concurrency)
#include "tst_concurrency.moc"
