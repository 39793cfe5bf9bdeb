#pragma once

// Imports files one after another as a batch: each file is copied into the library folder as
// it comes, and the copies waiting are given their stored names, made durable together and
// recorded in one transaction when the batch is full, when a file needs a question to the
// user, and at the end. Durable means their data on the disk (flushed from several threads at
// once, through DurableSync) and then the folder's new names, for a file's flush need not
// carry them; only then is the batch's transaction committed, so that a row never names a
// file that a power cut could take back. A copy waiting to be recorded keeps a temporary name
// beside its stored one that says which process wrote it, so that after a kill the library
// check knows it for an unfinished copy.
//
// Each file behaves as if imported alone and in turn: its duplicate test sees the files
// added before it, recorded or waiting; questions are asked in the files' order, and only
// once everything added before is recorded; a file that fails is reported by name and costs
// the others nothing.

#include "library/ImportFile.h"
#include "storage/LibraryContext.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <map>
#include <memory>

class QSqlQuery;

struct ImportBatchLimits
{
    int files = 1000;                 // copies waiting at most
    qint64 bytes = 8ll * 1024 * 1024; // bytes waiting at most
    int milliseconds = 200;           // a copy waits at most about this long
};

class ImportBatch
{
public:
    // Told the outcome of each file added, in the order the files were added (a file whose
    // recording had to be decided again, because another import recorded its item meanwhile,
    // comes after the rest of its batch). Recorded means the row is committed.
    using Settled = std::function<void(int tag, const ImportOutcome& outcome)>;

    // Imports into library, in the name of its user.
    ImportBatch(const LibraryContext& library, Settled settled, ImportBatchLimits limits = {});
    // Records what still waits (finish).
    ~ImportBatch();
    ImportBatch(const ImportBatch&) = delete;
    ImportBatch& operator=(const ImportBatch&) = delete;

    // Imports the file at nativePath, as ImportNativeFileEx does; its outcome comes to the Settled
    // function with the tag, now or when the batch is recorded.
    void add(int tag, const QByteArray& nativePath, int kind, const QString& title,
             const DuplicateResolver& resolve, const ImportProgress& progress = {});

    // The same, the item recorded under the name and folder `as` gives instead of the path's.
    void addAs(int tag, const QByteArray& nativePath, const ImportedAs& as, int kind,
               const QString& title, const DuplicateResolver& resolve,
               const ImportProgress& progress = {});

    // Records the copies waiting; every file added has had its outcome when it returns.
    void finish();

    // How many files wait for their outcome.
    int waiting() const { return int(m_waiting.size()); }

private:
    // One file on its way into the library.
    struct Item
    {
        int tag = 0;
        QByteArray native; // the source as the system names it
        QString path;      // and as it reads
        int kind = 0;
        QString title;
        DuplicateResolver resolve;
        QString sourceName; // the source's own file name
        QString fileName;   // the name it is to be recorded under
        QString extension;
        QString folderName;
        QString user;
        int round = 0;          // duplicate questions asked so far
        QString stem;           // of its stored name: the moment it was copied
        QString temporary;      // its waiting copy
        int handle = -1;        // which stays open until it is on the disk
        qint64 size = 0;        // its bytes
        qint64 sourceSize = -1; // as seen when the file was added, until it is copied
        QString stored;         // the stored name it got
        bool failed = false;    // waits only to be reported in its turn
        ImportOutcome outcome;  // when failed
    };

    void start(Item item, const ImportProgress& progress);
    void process(Item item, const ImportProgress& progress);
    // Copies the item's source into the library folder under a temporary name; false when
    // that fails, the item then settled with the reason.
    bool stage(Item& item, const QString& folder, const ImportProgress& progress);
    void wait(Item item);
    // Taken by reference, so that an outcome made from the item's own fields is made before
    // the item moves.
    void settle(Item&& item, const ImportOutcome& outcome);
    bool limitReached() const;
    void flush();
    // Puts the named copies on the disk, their data and then the folder's names; those that
    // fail leave `named`, their outcomes saying why.
    void makeDurable(QList<Item>& items, QList<int>& named, QList<ImportOutcome>& outcomes);
    void closeCopy(Item& item);
    // The statement of the batch's connection for `rows` rows, prepared on first use; nullptr
    // when the database refuses it (error says why).
    QSqlQuery* statement(int rows, const QString& sql, QString& error);
    enum class Recording
    {
        Committed,       // every row recorded, or found recorded meanwhile (deferred)
        StatementFailed, // a statement was refused: nothing recorded, the others not tried
        Failed,          // nothing recorded, every row failed
    };
    // Records the rows of the named copies in one transaction.
    Recording recordRows(const QList<Item>& items, const QList<int>& rows,
                         QList<ImportOutcome>& outcomes, QList<bool>& deferred,
                         QList<int>& inserted);

    LibraryContext m_library;
    Settled m_settled;
    ImportBatchLimits m_limits;
    QList<Item> m_waiting;
    QSet<QString> m_waitingKeys; // the waiting items, for the duplicate test
    qint64 m_waitingBytes = 0;
    QElapsedTimer m_since; // the first waiting copy was made
    bool m_flushing = false;
    int m_openCopies = 0;                // waiting copies still open for their flush
    std::unique_ptr<QSqlQuery> m_lookup; // the duplicate test, prepared once
    QString m_lookupConnection;
    // The recording's statements, prepared once for the batches that follow: an insert of
    // many rows costs the database more to parse, with the index triggers it fires, than to
    // run. By the rows each inserts; 0 is the look for an item recorded meanwhile.
    std::map<int, std::unique_ptr<QSqlQuery>> m_statements;
    QString m_statementsConnection;
};
