/*
 * Takes a file in pieces into a part file on disk and keeps, in a table held in memory, who sends
 * it and how much has arrived. begin checks the request, makes an empty part and records an entry;
 * append lengthens the part until its received count equals the declared size; claimForImport then
 * hands the upload to an importer, and finished must follow to end that claim. One mutex guards
 * the table, while the slow work runs outside it under the entry's busy mark. removeAbandoned and
 * findIdle both respect that mark, which is what lets append find its entry again after writing.
 */
#include "server/UploadStore.h"

#include "core/PrivateFiles.h"
#include "core/Seams.h"
#include "library/ImportFile.h"
#include "server/UploadTypeRule.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStorageInfo>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// Rounds up, so that one byte reads as 1 MB and a file just over a limit doesn't appear to equal
// it; zero stays 0.
QString megabytes(qint64 bytes)
{
    return QString::number((bytes + (1 << 20) - 1) >> 20);
}

// Two 64-bit draws from the system's generator, each padded to 16 hex digits: a draw of 0xff
// becomes 00000000000000ff. Without the padding a small draw would give an id shorter than the 32
// characters isWellFormedId demands.
QString newId()
{
    QRandomGenerator* random = QRandomGenerator::system();
    return QString::number(random->generate64(), 16).rightJustified(16, u'0') +
           QString::number(random->generate64(), 16).rightJustified(16, u'0');
}

// An id the page gives back: only what newId makes, so that it never names another file.
bool isWellFormedId(const QString& id)
{
    // Lower case only, because QString::number writes hex digits that way. With no dot or
    // separator possible, an accepted id can't lead partPath out of the folder.
    return id.size() == 32 && std::all_of(id.begin(), id.end(), [](QChar c) {
               return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
           });
}

} // namespace

QString UploadStore::nameProblem(const QString& name)
{
    if (name.trimmed().isEmpty()) {
        return QStringLiteral("上传的文件没有名字");
    }
    const bool control = std::any_of(name.begin(), name.end(),
                                     [](QChar c) { return c.unicode() < 0x20 || c == u'\x7f'; });
    if (!IsUsableNewName(name) || control || name.trimmed() == QStringLiteral("..")) {
        return QStringLiteral("“%1”不能用作文件名:文件名中不能含有“/”或“\\”或控制字符,也不能是“..”")
            .arg(name);
    }
    // Counted in UTF-8 bytes, not characters: 85 Chinese characters of three bytes make 255 and
    // pass, 86 make 258 and are refused.
    if (name.toUtf8().size() > 255) {
        return QStringLiteral("文件名“%1”太长").arg(name);
    }
    return {};
}

namespace {

bool createPart(const QString& path)
{
#ifdef Q_OS_UNIX
    // O_EXCL makes the call fail if the file already exists, so an existing part is never taken
    // over, and the mode 0600 applies from the moment of creation.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
#else
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::NewOnly) && MakePrivateFile(path);
#endif
}

// When either disk can't be determined the answer is false, and begin then looks at the two
// folders separately.
bool sameDisk(const QString& a, const QString& b)
{
    const QStorageInfo x(a);
    const QStorageInfo y(b);
    return x.isValid() && y.isValid() && x.rootPath() == y.rootPath() && x.device() == y.device();
}

} // namespace

// The folder is kept absolute and with a closing slash, since partPath and removeLeftovers simply
// join names to it.
UploadStore::UploadStore(const QString& folder, const QString& libraryFolder, UploadLimits limits)
    : m_folder(QDir(folder).absolutePath() + u'/'), m_libraryFolder(libraryFolder), m_limits(limits)
{
    QDir().mkpath(m_folder);
    MakePrivateFolder(m_folder);
}

QString UploadStore::partPath(const QString& id) const
{
    return m_folder + id + QStringLiteral(".part");
}

int UploadStore::count() const
{
    const QMutexLocker lock(&m_mutex);
    return int(m_entries.size());
}

void UploadStore::removeLeftovers()
{
    const QMutexLocker lock(&m_mutex);
    const QStringList parts =
        QDir(m_folder).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden);
    for (const QString& part : parts) {
        // Chopping the five characters of ".part" leaves the id. A part whose upload is in the
        // table stays, so a call after uploads have begun doesn't take theirs.
        if (!m_entries.contains(part.chopped(5))) {
            QFile::remove(m_folder + part);
        }
    }
}

int UploadStore::removeAbandoned()
{
    const QMutexLocker lock(&m_mutex);
    const QDateTime before = Platform::instance().now().addSecs(-m_limits.abandonedAfterSeconds);
    // The ids are gathered first and removed afterwards, because removing from the hash inside the
    // loop would invalidate its iterator.
    QStringList gone;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        // A busy upload is passed over however old it is: append is writing to its part or an
        // import is reading it, and append relies on the entry still being there.
        if (!it->busy && it->touched < before) {
            gone << it.key();
        }
    }
    for (const QString& id : gone) {
        removeEntry(id);
    }
    return int(gone.size());
}

// The caller must already hold m_mutex; the mutex isn't recursive, so locking it here would
// deadlock.
void UploadStore::removeEntry(const QString& id)
{
    QFile::remove(partPath(id));
    m_entries.remove(id);
}

// Call it with m_mutex held, and use the iterator only while the lock lasts. Another user's upload
// gets the same answer as a missing one, so an id's existence isn't disclosed. The refusal is
// filled in only when end() is returned.
QHash<QString, UploadStore::Entry>::iterator
UploadStore::findIdle(const QString& id, const QString& user, Answer& refused)
{
    const auto it = isWellFormedId(id) ? m_entries.find(id) : m_entries.end();
    if (it == m_entries.end() || it->info.user != user) {
        refused = refuse(Refusal::NotFound,
                         QStringLiteral("没有这个上传:它可能已经完成,或因一天没有继续而被删除,"
                                        "请重新上传"));
        return m_entries.end();
    }
    if (it->busy) {
        refused = refuse(Refusal::Busy,
                         QStringLiteral("“%1”的上传正忙于另一个请求,请稍后再试").arg(it->info.name),
                         it->info);
        return m_entries.end();
    }
    return it;
}

UploadStore::Answer UploadStore::refuse(Refusal why, const QString& message,
                                        const UploadInfo& info) const
{
    Answer answer;
    answer.refusal = why;
    answer.message = message;
    answer.info = info;
    return answer;
}

QString UploadStore::spaceShortage(const QString& folder, qint64 bytes, const QString& name) const
{
    QStorageInfo disk(folder);
    disk.refresh();
    if (!disk.isValid()) {
        return {}; // nothing known: the write itself tells
    }
    // The reserve is part of the demand and of the figure in the message: with the default 64 MB,
    // a chunk of 8 MB needs 72 MB free.
    const qint64 needed = bytes + m_limits.diskReserve;
    if (disk.bytesAvailable() >= needed) {
        return {};
    }
    return QStringLiteral(
               "服务器磁盘空间不足:“%1”需要 %2 MB,磁盘上只剩 %3 MB,请管理员腾出空间后再上传")
        .arg(name, megabytes(needed), megabytes(disk.bytesAvailable()));
}

// The checks that depend only on the arguments and fixed limits come before the lock. From the
// counting of the user's uploads to the insertion the lock is held throughout, so two simultaneous
// requests can't both take the last free place.
UploadStore::Answer UploadStore::begin(const QString& user, const QString& name, qint64 size,
                                       int kind, const QString& title)
{
    if (const QString problem = nameProblem(name); !problem.isEmpty()) {
        return refuse(Refusal::Invalid, problem);
    }
    if (size < 0) {
        return refuse(Refusal::Invalid, QStringLiteral("“%1”的大小不对").arg(name));
    }
    if (size > m_limits.uploadBytes) {
        return refuse(Refusal::TooLarge,
                      QStringLiteral("“%1”有 %2 MB,超过了服务器允许上传的 %3 MB")
                          .arg(name, megabytes(size), megabytes(m_limits.uploadBytes)));
    }
    if (const Result<> type = CheckUploadType(name, kind); !type) {
        return refuse(Refusal::Invalid, type.error());
    }
    const Result<QString> recordedTitle = UploadTitleFor(kind, title);
    if (!recordedTitle) {
        return refuse(Refusal::Invalid, recordedTitle.error());
    }

    const QMutexLocker lock(&m_mutex);
    int unfinished = 0;
    qint64 unfinishedBytes = 0;
    for (const Entry& e : std::as_const(m_entries)) {
        if (e.info.user == user) {
            ++unfinished;
            // Declared sizes count, not the bytes received. Under the default limit of 4096 MB,
            // two uploads declared at 1536 MB block a third of that size, even if nothing has been
            // sent yet.
            unfinishedBytes += e.info.size;
        }
    }
    if (unfinished >= m_limits.unfinishedPerUser) {
        return refuse(Refusal::TooLarge,
                      QStringLiteral("你已有 %1 个没有完成的上传,请先完成它们或等一天后它们被删除")
                          .arg(unfinished));
    }
    if (unfinishedBytes + size > m_limits.unfinishedBytesPerUser) {
        return refuse(
            Refusal::TooLarge,
            QStringLiteral("你没有完成的上传已有 %1 MB,再加上“%2”就超过了每人 %3 MB "
                           "的上限,请先完成它们")
                .arg(megabytes(unfinishedBytes), name, megabytes(m_limits.unfinishedBytesPerUser)));
    }
    // The part, and then the library's copy of it.
    const bool oneDisk = sameDisk(m_folder, m_libraryFolder);
    // On one disk both copies must fit together: a 100 MB file needs 200 MB and the reserve, 264
    // MB by default. On two disks each must have 164 MB free.
    QString shortage = spaceShortage(m_folder, oneDisk ? 2 * size : size, name);
    if (shortage.isEmpty() && !oneDisk) {
        shortage = spaceShortage(m_libraryFolder, size, name);
    }
    if (!shortage.isEmpty()) {
        return refuse(Refusal::NoSpace, shortage);
    }

    Entry entry;
    entry.info.id = newId();
    entry.info.user = user;
    entry.info.name = name;
    entry.info.size = size;
    entry.info.kind = kind;
    entry.info.title = *recordedTitle;
    entry.info.created = Platform::instance().now();
    entry.touched = entry.info.created;
    // Made again in case the folder has disappeared since the constructor ran.
    QDir().mkpath(m_folder);
    // The part comes before the entry, so a failure here leaves nothing in the table that would
    // count against the user.
    if (!createPart(partPath(entry.info.id))) {
        return refuse(Refusal::Failed,
                      QStringLiteral("无法在服务器的状态文件夹中为“%1”建立上传文件").arg(name));
    }
    m_entries.insert(entry.info.id, entry);
    Answer answer;
    answer.info = entry.info;
    return answer;
}

// Works in three steps: check and mark busy under the lock, write or compare without it, then lock
// again to clear the mark and record the result. An empty chunk at the part's end writes nothing
// but still renews the upload's time.
UploadStore::Answer UploadStore::append(const QString& id, const QString& user, qint64 offset,
                                        const QByteArray& data)
{
    UploadInfo info;
    bool repeated = false;
    {
        const QMutexLocker lock(&m_mutex);
        Answer refused;
        const auto it = findIdle(id, user, refused);
        if (it == m_entries.end()) {
            return refused;
        }
        info = it->info;
        if (data.size() > m_limits.chunkBytes) {
            return refuse(Refusal::TooLarge,
                          QStringLiteral("“%1”的一块有 %2 字节,超过了每块 %3 MB 的上限")
                              .arg(info.name)
                              .arg(data.size())
                              .arg(megabytes(m_limits.chunkBytes)),
                          info);
        }
        if (offset < 0) {
            return refuse(Refusal::Invalid,
                          QStringLiteral("“%1”的上传给出的位置不对").arg(info.name), info);
        }
        // Subtracting avoids the overflow that offset + data.size() could cause with a huge
        // offset; the first test keeps the difference from going negative. With a size of 100, 20
        // bytes at offset 90 are refused because only 10 remain.
        if (offset > info.size || data.size() > info.size - offset) {
            return refuse(Refusal::TooLarge,
                          QStringLiteral("“%1”的上传超出了开始时给出的大小 %2 字节")
                              .arg(info.name)
                              .arg(info.size),
                          info);
        }
        // With 100 bytes received, 40 bytes at 60 are a repeat and 40 at 100 are new. A chunk of
        // 50 at 60 would run past the end, and one at 120 would leave a gap; both are a Conflict.
        repeated = offset < info.received;
        // offset + data.size() cannot overflow: offset <= info.size was checked.
        if ((repeated && offset + data.size() > info.received) || offset > info.received) {
            return refuse(Refusal::Conflict,
                          QStringLiteral("“%1”的上传应从第 %2 字节接着发送,收到的一块却从第 %3 "
                                         "字节开始")
                              .arg(info.name)
                              .arg(info.received)
                              .arg(offset),
                          info);
        }
        if (!repeated) {
            if (const QString shortage = spaceShortage(m_folder, data.size(), info.name);
                !shortage.isEmpty()) {
                return refuse(Refusal::NoSpace, shortage, info);
            }
        }
        it->busy = true;
    }

    // The write, or the comparison, happens unlocked: the busy mark keeps the upload ours.
    QString failure;
    QFile part(partPath(id));
    if (repeated) {
        // Sent again after its answer was lost: the same bytes are simply taken again.
        if (!part.open(QIODevice::ReadOnly) || !part.seek(offset) ||
            part.read(data.size()) != data) {
            failure = QStringLiteral("“%1”从第 %2 字节起重发的一块与已收到的不同")
                          .arg(info.name)
                          .arg(offset);
        }
    } else if (!data.isEmpty()) {
        // Append mode writes at the file's end, not at offset, so the part's length must equal
        // received. The flush brings out a failed write before received is raised, and the resize
        // below restores the length after a partial one.
        if (!part.open(QIODevice::WriteOnly | QIODevice::Append) ||
            part.write(data) != data.size() || !part.flush()) {
            failure = QStringLiteral("无法把“%1”的上传写到服务器的磁盘上").arg(info.name);
        }
        part.close();
        if (!failure.isEmpty()) {
            QFile::resize(partPath(id), info.received); // the part ends where it ended before
        }
    }

    const QMutexLocker lock(&m_mutex);
    // The entry is sure to be found: while it is busy, cancel, claimForImport and another append
    // are refused and removeAbandoned skips it.
    const auto it = m_entries.find(id);
    it->busy = false;
    it->touched = Platform::instance().now();
    if (!failure.isEmpty()) {
        return refuse(repeated ? Refusal::Conflict : Refusal::Failed, failure, it->info);
    }
    // Only a successful new chunk moves the end; a repeat was counted the first time.
    if (!repeated) {
        it->info.received += data.size();
    }
    return Answer{Refusal::None, {}, it->info};
}

UploadStore::Answer UploadStore::claimForImport(const QString& id, const QString& user)
{
    const QMutexLocker lock(&m_mutex);
    Answer refused;
    const auto it = findIdle(id, user, refused);
    if (it == m_entries.end()) {
        return refused;
    }
    // An upload declared with size 0 passes at once, without any chunk.
    if (it->info.received != it->info.size) {
        return refuse(Refusal::Conflict,
                      QStringLiteral("“%1”还没有传完:%2 字节中收到了 %3 字节")
                          .arg(it->info.name)
                          .arg(it->info.size)
                          .arg(it->info.received),
                      it->info);
    }
    // The mark outlasts this call. Until finished() clears it the upload can't be continued,
    // cancelled or swept away, so each successful claim needs its finished(), also when the import
    // fails.
    it->busy = true;
    return Answer{Refusal::None, {}, it->info};
}

void UploadStore::finished(const QString& id, bool imported)
{
    const QMutexLocker lock(&m_mutex);
    const auto it = m_entries.find(id);
    if (it == m_entries.end()) {
        return;
    }
    if (imported) {
        removeEntry(id);
        return;
    }
    // The part stays complete, so the upload can be claimed again without resending, and its time
    // until abandonment starts anew.
    it->busy = false;
    it->touched = Platform::instance().now();
}

UploadStore::Answer UploadStore::cancel(const QString& id, const QString& user)
{
    const QMutexLocker lock(&m_mutex);
    Answer refused;
    const auto it = findIdle(id, user, refused);
    if (it == m_entries.end()) {
        return refused;
    }
    Answer answer;
    // Copied before removeEntry, which invalidates the iterator.
    answer.info = it->info;
    removeEntry(id);
    return answer;
}
