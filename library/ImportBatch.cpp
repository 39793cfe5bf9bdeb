#include "library/ImportBatch.h"

#include "core/DurableSync.h"
#include "core/FileCopy.h"
#include "core/Paths.h"
#include "core/Seams.h"
#include "library/StoredFileRelease.h"
#include "storage/DatabaseConnection.h"
#include "storage/Schema.h"
#include "storage/TableWriteTransaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

QString lastComponent(const QString& path)
{
    const QString p = QDir::fromNativeSeparators(path);
    return p.mid(p.lastIndexOf(u'/') + 1);
}

QString extensionOf(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot < 0 ? QString() : fileName.mid(dot + 1);
}

constexpr int kOnes = 40;
constexpr int kRandom = 100;

// The stored names of one moment: the stem, then the stem with "1" appended, and so on;
// should very many imports meet within one second, a few random digits end the chain
// before the name grows too long for the disk.
QString storedNameFor(const QString& stem, const QString& extension, int attempt)
{
    if (attempt >= kOnes + kRandom) {
        return {};
    }
    const QString candidate =
        attempt < kOnes ? stem + QString(attempt, u'1')
                        : stem + QString::number(QRandomGenerator::global()->bounded(100000000u))
                                     .rightJustified(8, u'0');
    return candidate + u'.' + extension;
}

// Where the chain of a stem in a folder goes on: an import of many files within one second
// starts after the names this program took, instead of trying each of them again. Names
// taken by others are still found taken, and a name freed meanwhile is merely skipped.
class NameChains
{
public:
    int next(const QString& chain) const
    {
        const QMutexLocker lock(&m_mutex);
        return m_next.value(chain, 0);
    }
    void taken(const QString& chain, int attempt)
    {
        const QMutexLocker lock(&m_mutex);
        if (m_next.size() > 1000) {
            m_next.clear(); // stems of past seconds
        }
        // Past the ones, each import draws its random names afresh.
        m_next.insert(chain, std::min(attempt + 1, kOnes));
    }

private:
    mutable QMutex m_mutex;
    QHash<QString, int> m_next;
};

NameChains& nameChains()
{
    static NameChains chains;
    return chains;
}

// The size of a regular file, -1 for anything else.
qint64 regularFileSize(const QByteArray& nativePath)
{
#ifdef Q_OS_UNIX
    struct stat st;
    return ::stat(nativePath.constData(), &st) == 0 && S_ISREG(st.st_mode) ? qint64(st.st_size)
                                                                           : -1;
#else
    const QFileInfo info(QFile::decodeName(nativePath));
    return info.isFile() ? info.size() : -1;
#endif
}

ImportOutcome failure(const QString& what, const QString& why)
{
    ImportOutcome out;
    out.result = ImportOutcome::Failed;
    out.error = why.isEmpty() ? what : what + QStringLiteral(":") + why;
    return out;
}

QString folderSyncFailure(const QString& folder)
{
    return QStringLiteral("无法把积件文件夹“%1”中的新文件名写到磁盘上")
        .arg(QDir::toNativeSeparators(folder));
}

// How many copies may wait open for their flush: half of what the process may open beside
// what the rest of the program needs.
int openCopiesAtMost()
{
#ifdef Q_OS_UNIX
    static const int most = [] {
        struct rlimit limit;
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
            return 256;
        }
        return int(std::clamp<rlim_t>(limit.rlim_cur, 256, 1 << 20) - 128) / 2;
    }();
    return most;
#else
    return 256;
#endif
}

// Removes a file by its path, with one system call where there is one.
void removeFile(const QString& path)
{
#ifdef Q_OS_UNIX
    ::unlink(QFile::encodeName(path).constData());
#else
    QFile::remove(path);
#endif
}

QString recordFailure(const QString& fileName)
{
    return QStringLiteral("无法在数据库中记录“%1”").arg(fileName);
}

QString copyFailure(const QString& folder, const QString& path, bool folderFailed)
{
    return folderFailed
               ? QStringLiteral("无法在积件文件夹“%1”中建立文件")
                     .arg(QDir::toNativeSeparators(folder))
               : QStringLiteral("无法把“%1”复制到积件库").arg(QDir::toNativeSeparators(path));
}

// The duplicate test of the waiting items: two names that the database may take for one item
// give one key. Taking more for one only costs an early flush, after which the database
// decides; the rare pair that only the database takes for one is caught when it records.
QString itemKey(const QString& user, const QString& fileName, const QString& folderName)
{
    return user.toCaseFolded() + QChar(0) + fileName.toCaseFolded() + QChar(0) +
           folderName.toCaseFolded();
}

QString sameItemCondition(const SqlDialect& d)
{
    return QStringLiteral("%1 AND %2 AND %3")
        .arg(d.textEquals(QStringLiteral("CurrentUser")), d.textEquals(QStringLiteral("FileName")),
             d.textEquals(QStringLiteral("FolderName")));
}

// Why a connection that was open is closed now; the engine's last words where it left some.
QString connectionLost(const DatabaseConnection& db, const QSqlDatabase& conn)
{
    const QString engine = conn.lastError().text();
    if (!engine.trimmed().isEmpty()) {
        return engine;
    }
    return db.openError().isEmpty() ? QStringLiteral("数据库连接已关闭") : db.openError();
}

// Failures come back in the outcomes, to be told once, together with the file's name.
class QuietDatabase
{
public:
    explicit QuietDatabase(DatabaseConnection& db) : m_db(db), m_was(db.reportsErrors())
    {
        m_db.setReportErrors(false);
    }
    ~QuietDatabase() { m_db.setReportErrors(m_was); }
    QuietDatabase(const QuietDatabase&) = delete;
    QuietDatabase& operator=(const QuietDatabase&) = delete;

private:
    DatabaseConnection& m_db;
    bool m_was;
};

} // namespace

ImportBatch::ImportBatch(const LibraryContext& library, Settled settled, ImportBatchLimits limits)
    : m_library(library), m_settled(std::move(settled)), m_limits(limits)
{
}

ImportBatch::~ImportBatch()
{
    finish();
}

void ImportBatch::add(int tag, const QByteArray& nativePath, int kind, const QString& title,
                      const DuplicateResolver& resolve, const ImportProgress& progress)
{
    // Recorded under its own name, from the folder it is in.
    const QString path = DecodeNativeName(nativePath);
    addAs(tag, nativePath, ImportedAs{lastComponent(path), ParentFolderOf(path)}, kind, title,
          resolve, progress);
}

void ImportBatch::addAs(int tag, const QByteArray& nativePath, const ImportedAs& as, int kind,
                        const QString& title, const DuplicateResolver& resolve,
                        const ImportProgress& progress)
{
    Item item;
    item.tag = tag;
    item.native = nativePath;
    item.path = DecodeNativeName(nativePath);
    item.kind = kind;
    item.title = title;
    item.resolve = resolve;
    item.sourceName = as.fileName;
    item.fileName = as.fileName;
    item.extension = extensionOf(as.fileName);
    item.folderName = as.folderName;
    start(std::move(item), progress);
}

void ImportBatch::start(Item item, const ImportProgress& progress)
{
    item.user = m_library.userName;

    if (m_library.attachmentFolder.isEmpty()) {
        const QString shown = QDir::toNativeSeparators(item.path);
        settle(std::move(item), failure(QStringLiteral("无法导入“%1”").arg(shown),
                                        QStringLiteral("没有给出积件文件夹")));
        return;
    }
    item.sourceSize = regularFileSize(item.native);
    if (item.sourceSize < 0) {
        const QString shown = QDir::toNativeSeparators(item.path);
        settle(std::move(item), failure(QStringLiteral("无法导入“%1”").arg(shown),
                                        QStringLiteral("文件不存在或不是普通文件")));
        return;
    }
    process(std::move(item), progress);
}

void ImportBatch::process(Item item, const ImportProgress& progress)
{
    const QString& folder = m_library.attachmentFolder;
    DatabaseConnection& db = m_library.database();
    const QuietDatabase quiet(db);
    const QString condition = sameItemCondition(db.dialect());
    // Most files have no duplicate: one prepared look says so, and the rows of a duplicate
    // are read only when there is one.
    if (!m_lookup || m_lookupConnection != db.conn().connectionName()) {
        m_lookup = std::make_unique<QSqlQuery>(db.conn());
        m_lookupConnection = db.conn().connectionName();
        m_lookup->setForwardOnly(true);
        if (!m_lookup->prepare(QStringLiteral("SELECT 1 FROM tblAttachment WHERE ") + condition +
                               QStringLiteral(" LIMIT 1"))) {
            m_lookup.reset();
        }
    }

    for (;;) {
        // Decided as if the waiting files were recorded already: a file of the same item
        // waits until they are.
        if (m_waitingKeys.contains(itemKey(item.user, item.fileName, item.folderName))) {
            flush();
            continue;
        }
        bool taken = true;
        if (m_lookup && db.isOpen()) {
            m_lookup->addBindValue(item.user);
            m_lookup->addBindValue(item.fileName);
            m_lookup->addBindValue(item.folderName);
            if (m_lookup->exec()) {
                taken = m_lookup->next();
            }
            m_lookup->finish();
        }
        // The user is asked only once everything added before is recorded: what a Stop or
        // a crash during the question leaves is then exactly what was imported before it.
        if (taken && !m_waiting.isEmpty()) {
            flush();
            continue;
        }
        Recordset rs;
        if (taken) {
            rs = db.OpenRecordset(QStringLiteral("SELECT * FROM tblAttachment WHERE ") + condition,
                                  {item.user, item.fileName, item.folderName});
            if (rs.State() != adStateOpen) {
                settle(std::move(item),
                       failure(QStringLiteral("无法读取积件库的数据库"), db.lastError()));
                return;
            }
            taken = rs.RecordCount() > 0; // it may have gone meanwhile
        }
        if (!taken) {
            item.stem = NameStem(Platform::instance().now());
            if (!stage(item, folder, progress)) {
                return;
            }
            wait(std::move(item));
            if (limitReached()) {
                flush();
            }
            return;
        }
        const DuplicateAnswer answer =
            item.resolve
                ? item.resolve({item.fileName, item.sourceName, item.extension, ++item.round})
                : DuplicateAnswer();
        if (answer.choice == DuplicateAnswer::Overwrite) {
            // Copied only now: a skipped file costs neither time nor disk.
            if (!stage(item, folder, progress)) {
                return;
            }
            const QString stem = NameStem(Platform::instance().now());
            const QString chain = folder + u'\0' + stem + u'.' + item.extension;
            const StoredCopy named = NameStagedCopy(
                item.temporary, folder,
                [&](int attempt) { return storedNameFor(stem, item.extension, attempt); },
                nameChains().next(chain));
            if (named.name.isEmpty()) {
                closeCopy(item);
                removeFile(item.temporary);
                settle(std::move(item),
                       failure(copyFailure(folder, item.path, named.folderFailed), named.error));
                return;
            }
            nameChains().taken(chain, named.attempt);
            // On the disk, data and name, before the row names it.
            QList<Item> alone{item};
            QList<int> durable{0};
            QList<ImportOutcome> why(1);
            makeDurable(alone, durable, why);
            closeCopy(item);
            if (durable.isEmpty()) {
                removeFile(folder + named.name);
                removeFile(item.temporary);
                settle(std::move(item), why.first());
                return;
            }
            // The row names the new file before the old one goes, so that a failure in
            // between never leaves a row pointing at a deleted file.
            const QString old = rs.Fields(QStringLiteral("SaveFileName")).toString();
            rs.setField(QStringLiteral("SaveFileName"), named.name);
            const bool updated = rs.Update();
            if (!updated) {
                QFile::remove(folder + named.name);
            }
            // Until the row names it, the temporary name marks the copy as unfinished.
            QFile::remove(item.temporary);
            if (!updated) {
                settle(std::move(item), failure(recordFailure(item.fileName), rs.lastError()));
                return;
            }
            // Exactly the file the row named goes, and only when no other row names it: a
            // name with blanks around it has a twin without them that may be another item's.
            ReleaseStoredFile(db, folder, old, TrimmedVariant::TryWhenExactIsMissing);
            ImportOutcome out;
            out.result = ImportOutcome::Recorded;
            out.storedName = named.name;
            settle(std::move(item), out);
            return;
        }
        if (answer.choice == DuplicateAnswer::Skip) {
            ImportOutcome out;
            out.result = ImportOutcome::Declined;
            settle(std::move(item), out);
            return;
        }
        if (answer.newName.isEmpty() || !IsUsableNewName(answer.newName)) {
            settle(std::move(item),
                   failure(QStringLiteral("无法导入“%1”").arg(QDir::toNativeSeparators(item.path)),
                           QStringLiteral("新名“%1”不能用作文件名").arg(answer.newName)));
            return;
        }
        item.fileName = answer.newName + u'.' + item.extension;
    }
}

bool ImportBatch::stage(Item& item, const QString& folder, const ImportProgress& progress)
{
    // The size seen when the file was added spares the copy another look at the source.
    const StagedCopy copy = StageCopy(item.native, folder, progress, item.sourceSize);
    item.sourceSize = -1;
    if (copy.temporary.isEmpty()) {
        settle(std::move(item),
               failure(copyFailure(folder, item.path, copy.folderFailed), copy.error));
        return false;
    }
    item.temporary = copy.temporary;
    item.handle = copy.handle;
    item.size = copy.size;
    if (item.handle >= 0 && ++m_openCopies > openCopiesAtMost()) {
        closeCopy(item); // its flush opens it again
    }
    return true;
}

void ImportBatch::wait(Item item)
{
    if (m_waiting.isEmpty()) {
        m_since.start();
    }
    if (!item.failed) {
        m_waitingKeys.insert(itemKey(item.user, item.fileName, item.folderName));
        m_waitingBytes += item.size;
    }
    m_waiting.append(std::move(item));
}

void ImportBatch::settle(Item&& item, const ImportOutcome& outcome)
{
    // A failure waits behind the files before it, so that outcomes come in order.
    if (!m_waiting.isEmpty()) {
        item.failed = true;
        item.outcome = outcome;
        wait(std::move(item));
        return;
    }
    if (m_settled) {
        m_settled(item.tag, outcome);
    }
}

bool ImportBatch::limitReached() const
{
    return m_waiting.size() >= m_limits.files || m_waitingBytes >= m_limits.bytes ||
           m_since.elapsed() >= m_limits.milliseconds;
}

void ImportBatch::finish()
{
    flush();
}

ImportBatch::Recording ImportBatch::recordRows(const QList<Item>& items, const QList<int>& rows,
                                               QList<ImportOutcome>& outcomes,
                                               QList<bool>& deferred, QList<int>& inserted)
{
    if (rows.isEmpty()) {
        return Recording::Committed;
    }
    DatabaseConnection& db = m_library.database();
    const SqlDialect& d = db.dialect();
    QSqlDatabase conn = db.conn();
    auto failAll = [&](const QString& why) {
        for (int i : rows) {
            outcomes[i] = failure(recordFailure(items.at(i).fileName), why);
        }
        return Recording::Failed;
    };
    if (!conn.isOpen()) {
        return failAll(connectionLost(db, conn));
    }
    TableWriteTransaction transaction(conn, d, Schema::tblAttachment);
    if (!transaction.isActive()) {
        return failAll(transaction.error());
    }
    if (m_statementsConnection != conn.connectionName()) {
        m_statements.clear();
        m_statementsConnection = conn.connectionName();
    }
    QString why;
    QSqlQuery* const recheck = statement(
        0, QStringLiteral("SELECT count(*) FROM tblAttachment WHERE ") + sameItemCondition(d), why);
    if (!recheck) {
        transaction.rollback();
        return failAll(why);
    }
    // A failed statement undoes the batch's transaction (on PostgreSQL a failed statement
    // ends it; on SQLite for the same outcome). A server that has gone away fails the rest;
    // otherwise the caller records the rows one by one, so that only the refused one fails.
    auto failed = [&](const QString& error) {
        // Made again for the next batch: a statement may not outlive what went wrong.
        m_statements.clear();
        const bool lost = !conn.isOpen();
        transaction.rollback();
        if (lost || rows.size() == 1) {
            return failAll(error);
        }
        return Recording::StatementFailed;
    };
    QList<int> added;
    for (int i : rows) {
        const Item& item = items.at(i);
        // Another import, here or on another computer, may have recorded the same item since
        // it was looked for; the transaction holds the right to write the table, so the look
        // and the insert are one step for everybody else.
        recheck->addBindValue(item.user);
        recheck->addBindValue(item.fileName);
        recheck->addBindValue(item.folderName);
        if (!recheck->exec() || !recheck->next()) {
            return failed(recheck->lastError().text());
        }
        deferred[i] = recheck->value(0).toLongLong() > 0;
        recheck->finish();
        if (!deferred.at(i)) {
            added << i;
        }
    }
    // Many rows to a statement: a statement that fires the index triggers keeps a journal of
    // the pages it changes, which costs more than the rows themselves when each row is a
    // statement of its own (5,000 rows: 0.8 s one by one, 0.3 s a hundred at a time).
    QStringList columns;
    for (const char* c :
         {"tblFileKind", "FileName", "SaveFileName", "FolderName", "title", "CurrentUser"}) {
        columns << d.quote(QLatin1String(c));
    }
    constexpr qsizetype kRowsPerStatement = 100;
    for (qsizetype from = 0; from < added.size(); from += kRowsPerStatement) {
        const qsizetype count = std::min(kRowsPerStatement, added.size() - from);
        const QStringList values(count, QStringLiteral("(?, ?, ?, ?, ?, ?)"));
        QSqlQuery* const insert =
            statement(int(count),
                      QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
                          .arg(d.quote(Schema::tblAttachment), columns.join(QStringLiteral(", ")),
                               values.join(QStringLiteral(", "))),
                      why);
        if (!insert) {
            return failed(why);
        }
        for (qsizetype k = from; k < from + count; ++k) {
            const Item& item = items.at(added.at(k));
            insert->addBindValue(item.kind);
            insert->addBindValue(item.fileName);
            insert->addBindValue(item.stored);
            insert->addBindValue(item.folderName);
            insert->addBindValue(item.title);
            insert->addBindValue(item.user);
        }
        if (!insert->exec()) {
            return failed(insert->lastError().text());
        }
        insert->finish();
    }
    if (!added.isEmpty() && !transaction.commit()) {
        return failAll(transaction.error());
    }
    inserted << added;
    return Recording::Committed;
}

QSqlQuery* ImportBatch::statement(int rows, const QString& sql, QString& error)
{
    std::unique_ptr<QSqlQuery>& made = m_statements[rows];
    if (!made) {
        auto query = std::make_unique<QSqlQuery>(m_library.database().conn());
        if (!query->prepare(sql)) {
            error = query->lastError().text();
            m_statements.erase(rows);
            return nullptr;
        }
        made = std::move(query);
    }
    return made.get();
}

void ImportBatch::makeDurable(QList<Item>& items, QList<int>& named, QList<ImportOutcome>& outcomes)
{
    if (named.isEmpty()) {
        return;
    }
    DurableSync& sync = DurableSync::instance();
    const QString& folder = m_library.attachmentFolder;
    QList<DurableSync::File> files;
    for (int i : named) {
        files.append({items.at(i).temporary, items.at(i).handle});
    }
    const QStringList synced = sync.syncFiles(files);
    QList<int> durable;
    for (qsizetype k = 0; k < named.size(); ++k) {
        const int i = named.at(k);
        if (synced.value(k).isEmpty()) {
            durable << i;
        } else {
            outcomes[i] = failure(copyFailure(folder, items.at(i).path, false), synced.at(k));
        }
    }
    // The stored names themselves: a file system may keep a folder's new names in memory
    // after the files' data is on the disk.
    if (!durable.isEmpty()) {
        const QString why = sync.syncFolder(folder);
        if (!why.isEmpty()) {
            for (int i : durable) {
                outcomes[i] = failure(folderSyncFailure(folder), why);
            }
            durable.clear();
        }
    }
    named = durable;
}

void ImportBatch::closeCopy(Item& item)
{
    if (item.handle < 0) {
        return;
    }
    StagedCopy copy;
    copy.handle = item.handle;
    CloseStagedCopy(copy);
    item.handle = -1;
    --m_openCopies;
}

void ImportBatch::flush()
{
    if (m_waiting.isEmpty() || m_flushing) {
        return;
    }
    m_flushing = true;
    QList<Item> items = std::move(m_waiting);
    m_waiting.clear();
    m_waitingKeys.clear();
    m_waitingBytes = 0;

    const QString& folder = m_library.attachmentFolder;
    DatabaseConnection& db = m_library.database();
    const QuietDatabase quiet(db);
    QList<ImportOutcome> outcomes(items.size());
    QList<bool> deferred(items.size(), false);
    QList<int> copies; // the items whose copy goes on towards a row
    for (int i = 0; i < items.size(); ++i) {
        if (items.at(i).failed) {
            outcomes[i] = items.at(i).outcome;
        } else {
            copies << i;
        }
    }

    // Named, then on the disk, then recorded: a row never names a file that is not complete
    // and durable under its stored name. Until its row is in, a stored copy keeps its
    // temporary name beside it, which marks it as one of an unfinished import.
    QList<int> named;
    for (int i : copies) {
        Item& item = items[i];
        const QString chain = folder + u'\0' + item.stem + u'.' + item.extension;
        const StoredCopy copy = NameStagedCopy(
            item.temporary, folder,
            [&](int attempt) { return storedNameFor(item.stem, item.extension, attempt); },
            nameChains().next(chain));
        if (copy.name.isEmpty()) {
            outcomes[i] = failure(copyFailure(folder, item.path, copy.folderFailed), copy.error);
            continue;
        }
        nameChains().taken(chain, copy.attempt);
        item.stored = copy.name;
        named << i;
    }
    makeDurable(items, named, outcomes);

    QList<int> inserted;
    if (recordRows(items, named, outcomes, deferred, inserted) == Recording::StatementFailed) {
        // One row was refused, which undid the batch's transaction: each row alone now, so
        // that only the refused one fails.
        for (int i : named) {
            outcomes[i] = ImportOutcome();
            deferred[i] = false;
            recordRows(items, {i}, outcomes, deferred, inserted);
        }
    }
    for (int i : inserted) {
        outcomes[i].result = ImportOutcome::Recorded;
        outcomes[i].storedName = items.at(i).stored;
    }
    for (int i : copies) {
        Item& item = items[i];
        closeCopy(item);
        if (outcomes.at(i).result != ImportOutcome::Recorded && !item.stored.isEmpty()) {
            QFile::remove(folder + item.stored);
            item.stored.clear();
        }
        // Recorded or not, the temporary name goes last: until the row is committed it marks
        // the stored copy as one of an unfinished import.
        removeFile(item.temporary);
        item.temporary.clear();
    }
    m_flushing = false;

    QList<Item> again;
    for (int i = 0; i < items.size(); ++i) {
        if (deferred.at(i)) {
            again << std::move(items[i]);
        } else if (m_settled) {
            m_settled(items.at(i).tag, outcomes.at(i));
        }
    }
    // Decided again, now against the item the other import recorded.
    for (Item& item : again) {
        process(std::move(item), {});
    }
}
