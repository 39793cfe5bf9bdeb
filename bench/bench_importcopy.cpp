// The import's copy into the library against cp, side by side in one run, on the same files:
// 10 files of 100 MB against cp followed by sync (the import makes each copy durable before
// it records it), and 5,000 files of 20 KB against cp. The import's earlier way (an empty
// file reserves the name, walking the chain of names from its start, and a temporary copy
// is renamed over it) runs beside them. Then the program's whole import (copies and rows,
// through the batch the import window and kelvastra-db use) into a fresh library, against
// cp of the same files, and the same import with every file alone (its own flush and its
// own transaction, as the import was before it went by batches). The small files' import is
// measured against the least a durable copy costs: each file copied once, then all flushed
// (from 8 threads, or by a syncfs per batch of the import, or one for all) and the folder
// synced once.

#include "BenchTarget.h"
#include "core/DiskSync.h"
#include "core/FileCopy.h"
#include "library/ImportBatch.h"
#include "storage/DatabaseConnection.h"
#include "storage/FolderLists.h"
#include "storage/Schema.h"
#include "storage/SearchIndex.h"
#include "storage/SharedState.h"
#include "support/TestWorld.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

QStringList makeSources(const QString& folder, int count, qint64 size)
{
    QDir().mkpath(folder);
    QByteArray block(int(std::min<qint64>(size, 1 << 20)), Qt::Uninitialized);
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        const QString path = folder + QStringLiteral("/src-%1.bin").arg(i);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) {
            std::printf("cannot write %s\n", qPrintable(path));
            std::exit(1);
        }
        for (char& c : block) {
            c = char(QRandomGenerator::global()->bounded(256));
        }
        for (qint64 done = 0; done < size; done += block.size()) {
            f.write(block.constData(), std::min<qint64>(block.size(), size - done));
        }
        paths << path;
    }
    return paths;
}

QString freshFolder(const QTemporaryDir& dir, const QString& name)
{
    const QString path = dir.filePath(name);
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

double syncAll(const QString& folder)
{
    QElapsedTimer t;
    t.start();
    QProcess::execute(QStringLiteral("sync"), {QStringLiteral("-f"), folder});
    return t.nsecsElapsed() / 1e6;
}

// Names as one second's imports take them: the stem, then ones appended (and random digits
// after forty of them). The import goes on after the names it took itself.
QString nameFor(int attempt)
{
    constexpr int kOnes = 40;
    const QString stem = QStringLiteral("2026122208300012230");
    if (attempt < kOnes) {
        return stem + QString(attempt, u'1') + QStringLiteral(".bin");
    }
    return stem + QString::number(QRandomGenerator::global()->bounded(100000000u)) +
           QStringLiteral(".bin");
}

double ours(const QStringList& sources, const QString& folder)
{
    QElapsedTimer t;
    t.start();
    int next = 0;
    for (const QString& s : sources) {
        const StoredCopy c =
            StoreCopyUnderFreeName(QFile::encodeName(s), folder + u'/', nameFor, next, {});
        if (c.name.isEmpty()) {
            std::printf("import copy failed: %s\n", qPrintable(c.error));
            std::exit(1);
        }
        next = std::min(c.attempt + 1, 40);
    }
    return t.nsecsElapsed() / 1e6;
}

// The same steps without making each copy durable: what the flush to the disk costs.
double withoutFlush(const QStringList& sources, const QString& folder)
{
    QElapsedTimer t;
    t.start();
    int i = 0;
    for (const QString& s : sources) {
        const QString temp = folder + QStringLiteral("/.part");
        (void)CopyWholeFile(s, temp);
        const QByteArray target = QFile::encodeName(folder + QStringLiteral("/%1.bin").arg(i++));
        if (::link(QFile::encodeName(temp).constData(), target.constData()) != 0) {
            std::printf("link failed: %s\n", std::strerror(errno));
        }
        QFile::remove(temp);
    }
    return t.nsecsElapsed() / 1e6;
}

// The earlier way, for comparison: each file walks the names from the stem.
double earlier(const QStringList& sources, const QString& folder, long& failedOpens)
{
    QElapsedTimer t;
    t.start();
    for (const QString& s : sources) {
        QString name;
        for (int attempt = 0; attempt < 140; ++attempt) {
            const QString candidate = folder + u'/' + nameFor(attempt);
            const int fd = ::open(QFile::encodeName(candidate).constData(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                ::close(fd);
                name = candidate;
                break;
            }
            ++failedOpens;
        }
        const QString temp = folder + QStringLiteral("/.part");
        (void)CopyWholeFile(s, temp);
        (void)ReplaceFile(temp, name);
    }
    return t.nsecsElapsed() / 1e6;
}

// The same steps as the import, a batch of copies at a time: all copied, named, then made
// durable together (their data from several threads, then the folder's names).
double batched(const QStringList& sources, const QString& folder, int batch)
{
    QElapsedTimer t;
    t.start();
    int next = 0;
    DiskSync disk;
    for (qsizetype from = 0; from < sources.size(); from += batch) {
        QList<StagedCopy> copies;
        QList<DurableSync::File> files;
        for (qsizetype i = from; i < std::min<qsizetype>(from + batch, sources.size()); ++i) {
            copies << StageCopy(QFile::encodeName(sources.at(i)), folder, {});
            const StoredCopy c = NameStagedCopy(copies.last().temporary, folder, nameFor, next);
            next = std::min(c.attempt + 1, 40);
            files.append({copies.last().temporary, copies.last().handle});
        }
        disk.syncFiles(files);
        disk.syncFolder(folder);
        for (StagedCopy& copy : copies) {
            CloseStagedCopy(copy);
            QFile::remove(copy.temporary);
        }
    }
    return t.nsecsElapsed() / 1e6;
}

// The least a durable copy of the files can cost: each copied once as cp copies it, then
// their data flushed (fdatasync from 8 threads, or a syncfs of the whole file system after
// every `syncfsEvery` copies) and the folder's names once.
double durableFloor(const QStringList& sources, const QString& folder, int syncfsEvery)
{
    QElapsedTimer t;
    t.start();
    std::vector<int> handles;
    for (int i = 0; i < sources.size(); ++i) {
        const int in = ::open(QFile::encodeName(sources.at(i)).constData(), O_RDONLY | O_CLOEXEC);
        const QString target = folder + QStringLiteral("/%1.bin").arg(i);
        const int out = ::open(QFile::encodeName(target).constData(),
                               O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        struct stat st;
        ::fstat(in, &st);
        for (off_t done = 0; done < st.st_size;) {
            const ssize_t n =
                copy_file_range(in, nullptr, out, nullptr, size_t(st.st_size - done), 0);
            if (n <= 0) {
                std::printf("copy failed: %s\n", std::strerror(errno));
                std::exit(1);
            }
            done += n;
        }
        ::close(in);
        handles.push_back(out);
        if (syncfsEvery > 0 && (handles.size() % size_t(syncfsEvery) == 0 ||
                                handles.size() == size_t(sources.size()))) {
            ::syncfs(out);
        }
    }
    if (syncfsEvery == 0) {
        std::atomic<size_t> next{0};
        auto work = [&] {
            for (size_t i = next++; i < handles.size(); i = next++) {
                ::fdatasync(handles[i]);
            }
        };
        std::vector<std::thread> threads;
        for (int k = 0; k < 8; ++k) {
            threads.emplace_back(work);
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    }
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    ::fsync(dir);
    ::close(dir);
    for (int fd : handles) {
        ::close(fd);
    }
    return t.nsecsElapsed() / 1e6;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// The program's import of the files into a fresh library: every file alone (a batch of one
// each), or all through one batch; plainIndexes leaves out the find and browse indexes, which
// the database keeps in step row by row.
double programImport(const QStringList& sources, bool alone, int& recorded,
                     bool plainIndexes = false, DiskSync::Way way = DiskSync::Way::FilesInParallel)
{
    DiskSync disk(way);
    DurableSync::install(&disk);
    TestWorld world;
    world.makeLibrary();
    Shared().CurrentUserName = QStringLiteral("admin");
    if (plainIndexes) {
        QString error;
        DatabaseConnection& db = CurrentDb();
        (void)SearchIndex::drop(db.conn(), db.dialect());
        (void)FolderLists::drop(db.conn(), db.dialect());
    }
    const DuplicateResolver skip = [](const DuplicateQuestion&) { return DuplicateAnswer{}; };
    recorded = 0;
    const auto settled = [&](int, const ImportOutcome& out) {
        recorded += out.result == ImportOutcome::Recorded ? 1 : 0;
    };
    QElapsedTimer t;
    t.start();
    {
        ImportBatch batch(CurrentLibrary(), settled,
                          alone ? ImportBatchLimits{1, 0, 0} : ImportBatchLimits{});
        for (int i = 0; i < sources.size(); ++i) {
            batch.add(i, QFile::encodeName(sources.at(i)), Schema::KindText,
                      QStringLiteral("导入文本"), skip);
        }
        batch.finish();
    }
    const double ms = t.nsecsElapsed() / 1e6;
    Shared().currentDb.reset();
    DurableSync::install(nullptr);
    return ms;
}

double cp(const QStringList& sources, const QString& folder)
{
    QElapsedTimer t;
    t.start();
    QProcess::execute(QStringLiteral("cp"), QStringList(sources) << folder);
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir(QDir::current().filePath(QStringLiteral("bench-copy-XXXXXX")));
    std::printf("import copy against cp (same files, same run, same disk)\n");

    {
        const QStringList big = makeSources(dir.filePath(QStringLiteral("big")), 10, 100ll << 20);
        syncAll(dir.path());
        const double mb = 10 * 100.0;
        const double cpMs = cp(big, freshFolder(dir, QStringLiteral("cp")));
        const double cpSyncMs = cpMs + syncAll(dir.path());
        const double oursMs = ours(big, freshFolder(dir, QStringLiteral("ours")));
        syncAll(dir.path());
        long failed = 0;
        const double earlierMs = earlier(big, freshFolder(dir, QStringLiteral("earlier")), failed);
        const double earlierSyncMs = earlierMs + syncAll(dir.path());
        std::printf(
            "  10 files of 100 MB, the copy steps alone, one flush each: %.0f ms (%.0f MB/s); "
            "cp + sync %.0f ms (%.0f MB/s); throughput ratio %.2f; earlier way + sync %.0f "
            "ms\n",
            oursMs, mb / oursMs * 1000, cpSyncMs, mb / cpSyncMs * 1000, cpSyncMs / oursMs,
            earlierSyncMs);
        int recorded = 0;
        const double cpSyncAgainMs =
            cp(big, freshFolder(dir, QStringLiteral("cp2"))) + syncAll(dir.path());
        const double programMs = programImport(big, false, recorded);
        syncAll(dir.path());
        std::printf(
            "  10 files of 100 MB, the program's import (%d rows): %.0f ms (%.0f MB/s); cp + "
            "sync %.0f ms; throughput ratio %.2f (target >= 0.90)\n",
            recorded, programMs, mb / programMs * 1000, cpSyncAgainMs, cpSyncAgainMs / programMs);
        ReportTarget("import 10 files of 100 MB against cp + sync",
                     Measured("%.2fx the throughput (%.0f ms against %.0f ms)",
                              cpSyncAgainMs / programMs, programMs, cpSyncAgainMs),
                     ">= 0.90x", cpSyncAgainMs / programMs >= 0.9);
        for (const char* d : {"big", "cp", "cp2", "ours", "earlier"}) {
            QDir(dir.filePath(QLatin1String(d))).removeRecursively();
        }
    }
    {
        const QStringList small =
            makeSources(dir.filePath(QStringLiteral("small")), 5000, 20 << 10);
        syncAll(dir.path());
        const double cpMs = cp(small, freshFolder(dir, QStringLiteral("cp")));
        const double cpSyncMs = cpMs + syncAll(dir.path());
        const double oursMs = ours(small, freshFolder(dir, QStringLiteral("ours")));
        syncAll(dir.path());
        long failed = 0;
        const double earlierMs =
            earlier(small, freshFolder(dir, QStringLiteral("earlier")), failed);
        syncAll(dir.path());
        const double unflushedMs = withoutFlush(small, freshFolder(dir, QStringLiteral("plain")));
        syncAll(dir.path());
        std::printf(
            "  5,000 files of 20 KB, the copy steps alone, one flush each: %.0f ms; cp %.0f "
            "ms, cp + sync %.0f ms; / cp %.1f, / (cp + sync) %.1f\n",
            oursMs, cpMs, cpSyncMs, oursMs / cpMs, oursMs / cpSyncMs);
        std::printf("    the same steps without the flush of each copy %.0f ms (/ cp %.1f); the "
                    "earlier way (not durable) %.0f ms with %ld failed opens\n",
                    unflushedMs, unflushedMs / cpMs, earlierMs, failed);
        for (const int n : {50, 200}) {
            const double batchedMs =
                batched(small, freshFolder(dir, QStringLiteral("batched%1").arg(n)), n);
            syncAll(dir.path());
            std::printf(
                "    the same steps, %d copies made durable together: %.0f ms (/ cp %.1f)\n", n,
                batchedMs, batchedMs / cpMs);
        }

        // The program's own import, side by side with cp and the durable floors, a few rounds
        // taking turns; the medians.
        QList<double> cpRuns, cpSyncRuns, threadFloorRuns, syncfsFloorRuns, batchSyncfsFloorRuns,
            programRuns, programSyncfsRuns;
        // The files of one of the import's batches: it makes them durable together before it
        // records their rows, so that a batch's syncfs is the least it can wait for.
        const ImportBatchLimits limits;
        const int perBatch =
            int(std::min<qint64>(limits.files, std::max<qint64>(1, limits.bytes / (20 << 10))));
        int recorded = 0;
        int recordedSyncfs = 0;
        for (int round = 0; round < 3; ++round) {
            const double cpRound = cp(small, freshFolder(dir, QStringLiteral("cp2")));
            cpRuns << cpRound;
            cpSyncRuns << cpRound + syncAll(dir.path());
            threadFloorRuns << durableFloor(small, freshFolder(dir, QStringLiteral("floor")), 0);
            syncAll(dir.path());
            syncfsFloorRuns << durableFloor(small, freshFolder(dir, QStringLiteral("floor2")),
                                            int(small.size()));
            syncAll(dir.path());
            batchSyncfsFloorRuns << durableFloor(small, freshFolder(dir, QStringLiteral("floor3")),
                                                 perBatch);
            syncAll(dir.path());
            programRuns << programImport(small, false, recorded);
            syncAll(dir.path());
            programSyncfsRuns << programImport(small, false, recordedSyncfs, false,
                                               DiskSync::Way::WholeFileSystem);
            syncAll(dir.path());
        }
        const double cpAgainMs = median(cpRuns);
        const double cpAgainSyncMs = median(cpSyncRuns);
        const double threadFloorMs = median(threadFloorRuns);
        const double syncfsFloorMs = median(syncfsFloorRuns);
        const double batchSyncfsFloorMs = median(batchSyncfsFloorRuns);
        const double programMs = median(programRuns);
        const double programSyncfsMs = median(programSyncfsRuns);
        std::printf("  5,000 files of 20 KB, medians of 3 rounds: cp %.0f ms, cp + sync %.0f ms; "
                    "durable floor: copies then 8 threads' fdatasync and a folder sync %.0f ms, "
                    "copies then one syncfs %.0f ms, a syncfs after every %d copies (one per "
                    "batch of the import) %.0f ms\n",
                    cpAgainMs, cpAgainSyncMs, threadFloorMs, syncfsFloorMs, perBatch,
                    batchSyncfsFloorMs);
        std::printf("    the program's import into a fresh library (%d rows, durable before "
                    "recorded): %.0f ms flushing the files from 8 threads (/ their floor %.2f, / "
                    "cp + sync %.2f); %.0f ms with one syncfs per batch (%d rows; / its floor "
                    "%.2f)\n",
                    recorded, programMs, programMs / threadFloorMs, programMs / cpAgainSyncMs,
                    programSyncfsMs, recordedSyncfs, programSyncfsMs / batchSyncfsFloorMs);
        // Each way of making the copies durable against its own floor: the files' own flushes
        // from 8 threads, which the import does, and a syncfs per batch, which on a quiet disk
        // costs less but waits for every other program's writes as well, so that the import
        // keeps it only for measuring. One syncfs for all files, and the import's own way
        // against it, stay among the figures: no import that records rows batch by batch, as
        // they become durable, can wait for one flush of all its files.
        ReportTarget("import 5,000 files of 20 KB against copies flushed from 8 threads",
                     Measured("%.2fx (%.0f ms against %.0f ms; %.2fx cp + sync, %.1fx cp; "
                              "durable, every row naming a complete file)",
                              programMs / threadFloorMs, programMs, threadFloorMs,
                              programMs / cpAgainSyncMs, programMs / cpAgainMs),
                     "<= 1.5x", programMs <= 1.5 * threadFloorMs);
        ReportTarget("import 5,000 files of 20 KB with a syncfs per batch against copies and a "
                     "syncfs per batch",
                     Measured("%.2fx (%.0f ms against %.0f ms; against one syncfs of all files "
                              "%.0f ms: %.2fx, the import's own way %.2fx)",
                              programSyncfsMs / batchSyncfsFloorMs, programSyncfsMs,
                              batchSyncfsFloorMs, syncfsFloorMs, programSyncfsMs / syncfsFloorMs,
                              programMs / syncfsFloorMs),
                     "<= 1.5x", programSyncfsMs <= 1.5 * batchSyncfsFloorMs);
        const double plainMs = programImport(small, false, recorded, true);
        syncAll(dir.path());
        std::printf(
            "    the same without the find and browse indexes (%d rows): %.0f ms (/ cp %.1f)\n",
            recorded, plainMs, plainMs / cpAgainMs);
        const double aloneMs = programImport(small, true, recorded);
        syncAll(dir.path());
        std::printf("    every file alone (its own flush and transaction, %d rows): %.0f ms (/ cp "
                    "%.1f)\n",
                    recorded, aloneMs, aloneMs / cpAgainMs);
    }
    return 0;
}
