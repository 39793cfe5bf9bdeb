// Every operation that writes to a library, killed (SIGKILL) at random moments a hundred
// times in a row into one library: after each kill the database opens and is sound, every
// row names a complete copy of its source, no item that was there before is lost, and what
// else the folder holds is either an interrupted copy under a temporary name or a file that
// no row names (both for a repair to clear away, neither ever named by a row). Then the
// library check and repair run on it, and after the repair the check finds it clean.

#include "core/PasswordHash.h"
#include "core/UnfinishedCopy.h"
#include "library/ImportFile.h"
#include "storage/DatabaseConnection.h"
#include "storage/LibraryCheck.h"
#include "storage/LibraryRepair.h"
#include "storage/NewLibrary.h"
#include "support/LibraryConsistency.h"
#include "support/TestWorld.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTest>
#include <QThread>

namespace {

constexpr int kKills = 100;
// Runs that finished before their kill are not kills; give up on an operation that keeps
// finishing first.
constexpr int kMaxAttempts = 3 * kKills;

QString tool()
{
    return qEnvironmentVariable("KELVASTRA_DB_TOOL");
}

struct Command
{
    QString program;
    QStringList arguments;
};

struct KillRun
{
    bool killed = false; // false: it finished before the kill came
    int exitCode = 0;
    qint64 elapsedUs = 0;
    QString output;
};

// Starts the command and kills it after delayUs microseconds, or lets it finish (delayUs
// negative).
KillRun runAndKill(const Command& c, qint64 delayUs)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    p.start(c.program, c.arguments);
    KillRun r;
    if (!p.waitForStarted()) {
        r.exitCode = -1;
        r.output = p.errorString();
        return r;
    }
    p.closeWriteChannel();
    if (delayUs >= 0) {
        QThread::usleep(quint64(delayUs));
        r.killed = p.state() == QProcess::Running;
        if (r.killed) {
            p.kill();
        }
    }
    p.waitForFinished(120000);
    r.elapsedUs = clock.nsecsElapsed() / 1000;
    r.killed = r.killed && p.exitStatus() == QProcess::CrashExit;
    r.exitCode = p.exitCode();
    r.output = QString::fromUtf8(p.readAll());
    return r;
}

// How long a run takes with nothing to do but start, and with its work: kills fall between
// the two, where the work is. A run that finished before its kill tells how long the work
// takes now, on a machine whose load changes.
struct Timing
{
    qint64 startUs = 0;
    qint64 workUs = 0;
    int finishedInARow = 0;
    void learn(const KillRun& run)
    {
        if (!run.killed) {
            workUs = std::max(startUs, run.elapsedUs);
            ++finishedInARow;
        } else {
            finishedInARow = 0;
        }
    }
    qint64 nextDelay() const
    {
        // Runs that keep finishing before their kill (work hardly longer than the start, as
        // under the sanitizers) move the kills earlier, into the end of the start.
        qint64 from = startUs * 8 / 10;
        for (int i = 0; i < finishedInARow && from > 0; ++i) {
            from = from * 3 / 4;
        }
        const qint64 to = std::max(from + 1, workUs * 9 / 10);
        return from + qint64(QRandomGenerator::global()->bounded(quint64(to - from)));
    }
};

qint64 durationUs(const Command& c, int* exitCode = nullptr)
{
    const KillRun r = runAndKill(c, -1);
    if (exitCode) {
        *exitCode = r.exitCode;
    }
    return r.elapsedUs;
}

// Copies a folder with everything in it, hidden files included.
bool copyTree(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to)) {
        return false;
    }
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QString target = to + u'/' + QDir(from).relativeFilePath(it.filePath());
        if (it.fileInfo().isDir() ? !QDir().mkpath(target) : !QFile::copy(it.filePath(), target)) {
            return false;
        }
    }
    return true;
}

QByteArray randomBytes(int size)
{
    size -= size % 4;
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

} // namespace

class tst_CrashSafety : public QObject
{
    Q_OBJECT

private:
    // Writes a source file and remembers each version it has held.
    QString writeSource(const QString& relative, int size);
    Command importCommand(const QString& source,
                          const QString& duplicates = QStringLiteral("skip"));
    // Fails the test unless the library is consistent and holds every item of `before` except
    // those in mayGo; returns what it found.
    LibraryInspection expectConsistent(const QSet<QString>& before, const QSet<QString>& mayGo,
                                       const QString& after);
    void report(const QString& operation, int kills, int completed);
    // Runs the library check and repair on a library as a person would after a crash;
    // returns what is wrong when the check does not find it clean afterwards.
    QString repairLeavesClean(const QString& database, const QString& folder);

    struct RepairTally
    {
        int removedAtOnce = 0; // temporary copies whose writer had ended
        int removedIdle = 0;   // fresh ones, removed because nothing runs now
        int putAside = 0;      // files no row names, moved into lost+found
    };
    RepairTally m_repairs;

    std::unique_ptr<TestWorld> m_world;
    QString m_library;
    QString m_folder;
    QHash<QString, QSet<QByteArray>> m_versions; // source path -> every content it has held

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void theProgramsConnectionSurvivesKillsAndPowerLoss();
    void batchImportKilledLosesNothing();
    void overwriteKilledKeepsOneCompleteVersion();
    void deleteKilledLeavesNoRowWithoutItsFile();
    void saveAsKilledLeavesTheOldOrTheNewTarget();
    void migrationKilledLeavesATargetThatResumes();
};

void tst_CrashSafety::initTestCase()
{
    m_world = std::make_unique<TestWorld>();
    m_library = m_world->makeLibrary(QStringLiteral("lib/Data.mdb"));
    m_folder = m_world->path(QStringLiteral("lib/Attachment"));
    QVERIFY(QFileInfo(tool()).isExecutable());
}

void tst_CrashSafety::cleanupTestCase()
{
    const LibraryInspection found = InspectLibrary(m_library, m_folder);
    qInfo().noquote() << QStringLiteral("the library after all kills: %1 items; left for a repair: "
                                        "%2 interrupted copies under temporary names, %3 files "
                                        "no row names")
                             .arg(found.rows)
                             .arg(found.leftoverTemporaries)
                             .arg(found.unnamedFiles);
    m_world.reset();
}

QString tst_CrashSafety::writeSource(const QString& relative, int size)
{
    const QByteArray bytes = randomBytes(size);
    const QString path = m_world->writeFile(relative, bytes);
    m_versions[path].insert(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
    return path;
}

Command tst_CrashSafety::importCommand(const QString& source, const QString& duplicates)
{
    return {tool(),
            {QStringLiteral("import"), QStringLiteral("--database"), m_library,
             QStringLiteral("--user"), QStringLiteral("admin"), QStringLiteral("--kind"),
             QStringLiteral("2"), QStringLiteral("--duplicates"), duplicates, source}};
}

LibraryInspection tst_CrashSafety::expectConsistent(const QSet<QString>& before,
                                                    const QSet<QString>& mayGo,
                                                    const QString& after)
{
    LibraryInspection found = InspectLibrary(
        m_library, m_folder, [this](const QString& source) { return m_versions.value(source); });
    for (const QString& item : before) {
        if (!mayGo.contains(item) && !found.items.contains(item)) {
            found.problems << QStringLiteral("lost the item %1").arg(item);
        }
    }
    if (!found.consistent()) {
        qWarning().noquote() << "after" << after << ":\n" << found.problems.join(u'\n');
    }
    return found;
}

void tst_CrashSafety::report(const QString& operation, int kills, int completed)
{
    qInfo().noquote() << QStringLiteral("kills survived: %1 %2 of %2 (%3 runs finished before "
                                        "their kill)")
                             .arg(operation)
                             .arg(kills)
                             .arg(completed);
    qInfo().noquote() << QStringLiteral("repairs after the kills: %1 temporary copies of ended "
                                        "writers removed at once, %2 fresh files that name no "
                                        "writer removed, %3 files put aside in lost+found")
                             .arg(m_repairs.removedAtOnce)
                             .arg(m_repairs.removedIdle)
                             .arg(m_repairs.putAside);
    m_repairs = {};
}

QString tst_CrashSafety::repairLeavesClean(const QString& database, const QString& folder)
{
    DatabaseConnection db(database);
    db.setReportErrors(false);
    LibraryCheckReport found;
    if (const Result<> checked = CheckLibrary(db, folder, found); !checked) {
        return QStringLiteral("the check cannot read the library: ") + checked.error();
    }
    if (found.isClean()) {
        return {};
    }
    // With its usual rule the repair leaves whatever was written in the last minutes, except
    // temporary copies whose writer has ended, which every killed run's are; the rest goes
    // when the person says that nothing runs now.
    for (int pass = 0; pass < 2 && !found.isClean(); ++pass) {
        const LibraryRepairReport repaired =
            RepairLibrary(folder, found, pass == 0 ? kRepairQuietSeconds : 0);
        if (!repaired.failures.isEmpty()) {
            return repaired.failures.join(u'\n');
        }
        for (const QString& name : repaired.tooRecent) {
            if (WriterOfNameHasEnded(QFileInfo(name).fileName())) {
                return QStringLiteral("left although its writer has ended: ") + name;
            }
        }
        (pass == 0 ? m_repairs.removedAtOnce : m_repairs.removedIdle) +=
            int(repaired.removed.size());
        m_repairs.putAside += int(repaired.moved.size());
        if (const Result<> checked = CheckLibrary(db, folder, found); !checked) {
            return QStringLiteral("the check cannot read the repaired library: ") + checked.error();
        }
    }
    return found.isClean() ? QString() : found.lines().join(u'\n');
}

void tst_CrashSafety::theProgramsConnectionSurvivesKillsAndPowerLoss()
{
    // WAL survives a killed process under any synchronous setting; FULL makes each commit
    // survive a power loss too, so that an item recorded stays recorded.
    DatabaseConnection db(m_library);
    QVERIFY(db.isOpen());
    QSqlQuery q(db.conn());
    QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("wal"));
    QVERIFY(q.exec(QStringLiteral("PRAGMA synchronous")) && q.next());
    QCOMPARE(q.value(0).toInt(), 2); // FULL
}

void tst_CrashSafety::batchImportKilledLosesNothing()
{
    constexpr int kBatch = 8;
    auto batch = [&](int n) {
        const QString dir = QStringLiteral("src/import-%1").arg(n);
        for (int i = 0; i < kBatch; ++i) {
            writeSource(QStringLiteral("%1/file%2.bin").arg(dir).arg(i),
                        int(QRandomGenerator::global()->bounded(1024, 32 * 1024)));
        }
        return m_world->path(dir);
    };
    Timing timing;
    timing.startUs = durationUs({tool(), {QStringLiteral("import")}});
    int exitCode = -1;
    timing.workUs = durationUs(importCommand(batch(0)), &exitCode);
    QCOMPARE(exitCode, 0);

    int kills = 0, completed = 0;
    QSet<QString> before = InspectLibrary(m_library, m_folder).items;
    for (int n = 1; kills < kKills && n <= kMaxAttempts; ++n) {
        const KillRun run = runAndKill(importCommand(batch(n)), timing.nextDelay());
        run.killed ? ++kills : ++completed;
        timing.learn(run);
        const LibraryInspection found = expectConsistent(before, {}, QStringLiteral("import"));
        QVERIFY2(found.consistent(), qPrintable(found.problems.join(u'\n')));
        const QString unclean = repairLeavesClean(m_library, m_folder);
        QVERIFY2(unclean.isEmpty(), qPrintable(unclean));
        before = found.items;
    }
    report(QStringLiteral("batch import"), kills, completed);
    QCOMPARE(kills, kKills);

    // The library takes imports as before: a batch run to its end records all of its files.
    const QString last = batch(kMaxAttempts + 1);
    const KillRun finished = runAndKill(importCommand(last), -1);
    QVERIFY2(finished.exitCode == 0, qPrintable(finished.output));
    const LibraryInspection found = InspectLibrary(m_library, m_folder);
    for (int i = 0; i < kBatch; ++i) {
        QVERIFY(found.items.contains(QStringLiteral("admin|file%1.bin|%2").arg(i).arg(last)));
    }
}

void tst_CrashSafety::overwriteKilledKeepsOneCompleteVersion()
{
    constexpr int kFiles = 8;
    auto rewrite = [&] {
        for (int i = 0; i < kFiles; ++i) {
            writeSource(QStringLiteral("src/overwrite/item%1.bin").arg(i),
                        int(QRandomGenerator::global()->bounded(1024, 32 * 1024)));
        }
        return m_world->path(QStringLiteral("src/overwrite"));
    };
    const QString folder = rewrite();
    Timing timing;
    timing.startUs = durationUs({tool(), {QStringLiteral("import")}});
    int exitCode = -1;
    durationUs(importCommand(folder), &exitCode);
    QCOMPARE(exitCode, 0);
    rewrite();
    timing.workUs = durationUs(importCommand(folder, QStringLiteral("overwrite")), &exitCode);
    QCOMPARE(exitCode, 0);

    int kills = 0, completed = 0;
    QSet<QString> before = InspectLibrary(m_library, m_folder).items;
    for (int n = 1; kills < kKills && n <= kMaxAttempts; ++n) {
        rewrite();
        const KillRun run =
            runAndKill(importCommand(folder, QStringLiteral("overwrite")), timing.nextDelay());
        run.killed ? ++kills : ++completed;
        timing.learn(run);
        // Each item is still there, once, naming a complete copy of one of its versions.
        const LibraryInspection found = expectConsistent(before, {}, QStringLiteral("overwrite"));
        QVERIFY2(found.consistent(), qPrintable(found.problems.join(u'\n')));
        const QString unclean = repairLeavesClean(m_library, m_folder);
        QVERIFY2(unclean.isEmpty(), qPrintable(unclean));
        before = found.items;
    }
    report(QStringLiteral("overwrite"), kills, completed);
    QCOMPARE(kills, kKills);
}

void tst_CrashSafety::deleteKilledLeavesNoRowWithoutItsFile()
{
    constexpr int kEach = 4;
    for (int i = 0; i < kEach * (kMaxAttempts / 2 + 2); ++i) {
        writeSource(QStringLiteral("src/delete/doomed%1.txt").arg(i, 4, 10, QChar(u'0')), 1024);
    }
    const QString folder = m_world->path(QStringLiteral("src/delete"));
    int exitCode = -1;
    durationUs(importCommand(folder), &exitCode);
    QCOMPARE(exitCode, 0);
    const LibraryInspection start = InspectLibrary(m_library, m_folder);
    QStringList doomed; // items of that folder, by stored name
    for (auto it = start.storedNameOf.cbegin(); it != start.storedNameOf.cend(); ++it) {
        if (it.key().endsWith(u'|' + folder)) {
            doomed << it.value();
        }
    }
    QVERIFY(doomed.size() >= kEach * (kMaxAttempts / 2 + 2));
    auto deleting = [&](const QStringList& names) {
        return Command{QStringLiteral(KELVASTRA_CRASH_DRIVER),
                       QStringList{QStringLiteral("delete"), m_library, m_folder} + names};
    };
    Timing timing;
    timing.startUs = durationUs({QStringLiteral(KELVASTRA_CRASH_DRIVER), {}});
    timing.workUs = durationUs(deleting(doomed.mid(0, kEach)), &exitCode);
    QCOMPARE(exitCode, 0);
    doomed = doomed.mid(kEach);

    int kills = 0, completed = 0;
    LibraryInspection before = InspectLibrary(m_library, m_folder);
    for (int n = 1; kills < kKills && n <= kMaxAttempts && doomed.size() >= kEach; ++n) {
        const QStringList names = doomed.mid(0, kEach);
        doomed = doomed.mid(kEach);
        QSet<QString> mayGo;
        for (auto it = before.storedNameOf.cbegin(); it != before.storedNameOf.cend(); ++it) {
            if (names.contains(it.value())) {
                mayGo.insert(it.key());
            }
        }
        const KillRun run = runAndKill(deleting(names), timing.nextDelay());
        run.killed ? ++kills : ++completed;
        timing.learn(run);
        // An item is either still whole or gone: never a row whose file went.
        const LibraryInspection found =
            expectConsistent(before.items, mayGo, QStringLiteral("delete"));
        QVERIFY2(found.consistent(), qPrintable(found.problems.join(u'\n')));
        const QString unclean = repairLeavesClean(m_library, m_folder);
        QVERIFY2(unclean.isEmpty(), qPrintable(unclean));
        before = found;
    }
    report(QStringLiteral("delete"), kills, completed);
    QCOMPARE(kills, kKills);
}

void tst_CrashSafety::saveAsKilledLeavesTheOldOrTheNewTarget()
{
    // One larger item among the small ones, so that kills also fall inside a copy.
    const QString large = writeSource(QStringLiteral("src/saveas/large.bin"), 8 << 20);
    int exitCode = -1;
    durationUs(importCommand(large), &exitCode);
    QCOMPARE(exitCode, 0);
    const LibraryInspection start = InspectLibrary(m_library, m_folder);
    QStringList stored = start.storedNameOf.values().mid(0, 20);
    stored << start.storedNameOf.value(QStringLiteral("admin|large.bin|") + ParentFolderOf(large));
    QVERIFY(!stored.isEmpty());
    const QString targetFolder = m_world->path(QStringLiteral("saved"));
    QDir().mkpath(targetFolder);
    const QString target = targetFolder + QStringLiteral("/教案 copy.bin");
    auto saving = [&](const QString& name) {
        return Command{QStringLiteral(KELVASTRA_CRASH_DRIVER),
                       {QStringLiteral("saveas"), m_library, m_folder, name, target}};
    };
    Timing timing;
    timing.startUs = durationUs({QStringLiteral(KELVASTRA_CRASH_DRIVER), {}});
    timing.workUs = durationUs(saving(stored.last()), &exitCode);
    QCOMPARE(exitCode, 0);
    QByteArray held = FileSha256(target);

    int kills = 0, completed = 0;
    for (int n = 1; kills < kKills && n <= kMaxAttempts; ++n) {
        const QString name =
            n % 2 ? stored.last()
                  : stored.at(int(QRandomGenerator::global()->bounded(stored.size())));
        const QByteArray wanted = FileSha256(m_folder + u'/' + name);
        const KillRun run = runAndKill(saving(name), timing.nextDelay());
        run.killed ? ++kills : ++completed;
        timing.learn(run);
        const QByteArray now = FileSha256(target);
        QVERIFY2(now == held || now == wanted,
                 "the saved copy is neither the old nor the new file");
        held = now;
        for (const QString& f : QDir(targetFolder).entryList(QDir::Files | QDir::Hidden)) {
            QVERIFY2(f == QFileInfo(target).fileName() || IsTemporaryCopyName(f), qPrintable(f));
        }
        // The library itself is not touched.
        const LibraryInspection found =
            expectConsistent(start.items, {}, QStringLiteral("save as"));
        QVERIFY2(found.consistent(), qPrintable(found.problems.join(u'\n')));
        QCOMPARE(found.rows, start.rows);
        const QString unclean = repairLeavesClean(m_library, m_folder);
        QVERIFY2(unclean.isEmpty(), qPrintable(unclean));
    }
    qInfo().noquote() << QStringLiteral("interrupted copies left beside the saved copy: %1")
                             .arg(QDir(targetFolder).entryList(QDir::Files | QDir::Hidden).size() -
                                  1);
    report(QStringLiteral("save as"), kills, completed);
    QCOMPARE(kills, kKills);
}

void tst_CrashSafety::migrationKilledLeavesATargetThatResumes()
{
    // A library of its own to move, small enough for a hundred runs.
    const QString from = m_world->path(QStringLiteral("small/Data.mdb"));
    QCOMPARE(CreateLibrary(from, QStringLiteral("admin"), HashPassword(QStringLiteral("secret")))
                 .error(),
             QString());
    for (int i = 0; i < 40; ++i) {
        writeSource(QStringLiteral("src/migrate/part%1.dat").arg(i),
                    int(QRandomGenerator::global()->bounded(1024, 16 * 1024)));
    }
    const Command fill{tool(),
                       {QStringLiteral("import"), QStringLiteral("--database"), from,
                        QStringLiteral("--user"), QStringLiteral("admin"), QStringLiteral("--kind"),
                        QStringLiteral("3"), m_world->path(QStringLiteral("src/migrate"))}};
    int exitCode = -1;
    durationUs(fill, &exitCode);
    QCOMPARE(exitCode, 0);
    const LibraryInspection source =
        InspectLibrary(from, m_world->path(QStringLiteral("small/Attachment")));
    QCOMPARE(source.rows, 40);

    const QString targetDir = m_world->path(QStringLiteral("moved"));
    const QString to = targetDir + QStringLiteral("/Data.mdb");
    const QString toFolder = targetDir + QStringLiteral("/Attachment");
    const Command migrate{tool(), {QStringLiteral("migrate"), from, to}};
    auto startAfresh = [&] { QVERIFY(QDir(targetDir).removeRecursively()); };
    Timing timing;
    timing.startUs = durationUs({tool(), {QStringLiteral("migrate")}});
    timing.workUs = durationUs(migrate, &exitCode);
    QCOMPARE(exitCode, 0);
    startAfresh();

    int kills = 0, completed = 0, resumed = 0;
    bool leftBehind = false;
    for (int n = 1; kills < kKills && n <= kMaxAttempts; ++n) {
        const KillRun run = runAndKill(migrate, timing.nextDelay());
        run.killed ? ++kills : ++completed;
        timing.learn(run);
        resumed += leftBehind ? 1 : 0;
        if (!QFileInfo::exists(to)) {
            leftBehind = QFileInfo::exists(targetDir);
            continue; // killed before the target database was in place
        }
        // The target holds nothing or the whole library, each row naming a complete file.
        const LibraryInspection found =
            InspectLibrary(to, toFolder, [this](const QString& s) { return m_versions.value(s); });
        QVERIFY2(found.consistent(), qPrintable(found.problems.join(u'\n')));
        QVERIFY2(found.rows == 0 || found.items == source.items,
                 qPrintable(QStringLiteral("%1 of %2 items").arg(found.rows).arg(source.rows)));
        // Repaired on a copy, so that the next run still finds what this one left.
        const QString scratch = m_world->path(QStringLiteral("repaired-%1").arg(n));
        QVERIFY(copyTree(targetDir, scratch));
        const QString unclean = repairLeavesClean(scratch + QStringLiteral("/Data.mdb"),
                                                  scratch + QStringLiteral("/Attachment"));
        QVERIFY2(unclean.isEmpty(), qPrintable(unclean));
        QVERIFY(QDir(scratch).removeRecursively());
        if (found.rows == source.rows) {
            startAfresh();
            leftBehind = false;
        } else {
            leftBehind = true; // the next run goes on from what this one left
        }
    }
    report(QStringLiteral("migration"), kills, completed);
    qInfo().noquote()
        << QStringLiteral("migrations started on what a killed one left: %1").arg(resumed);
    QCOMPARE(kills, kKills);

    // Whatever the last kill left, a run to the end completes the move.
    const KillRun finished = runAndKill(migrate, -1);
    QVERIFY2(finished.exitCode == 0, qPrintable(finished.output));
    const LibraryInspection moved =
        InspectLibrary(to, toFolder, [this](const QString& s) { return m_versions.value(s); });
    QVERIFY2(moved.consistent(), qPrintable(moved.problems.join(u'\n')));
    QCOMPARE(moved.items, source.items);
}

QTEST_GUILESS_MAIN(tst_CrashSafety)
#include "tst_crashsafety.moc"
