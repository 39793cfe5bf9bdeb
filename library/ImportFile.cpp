#include "library/ImportFile.h"

#include "core/FileCopy.h"
#include "core/Messages.h"
#include "core/Paths.h"
#include "core/Seams.h"
#include "library/StoredFileRelease.h"
#include "storage/DatabaseConnection.h"
#include "storage/LocateDatabase.h"
#include "storage/SharedState.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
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

// A typed name is used as a file name later on (saving an item back out): it may not
// reach into other folders.
bool isSafeName(const QString& name)
{
    return !name.contains(u'/') && !name.contains(u'\\') && name != QStringLiteral("..") &&
           name != QStringLiteral(".") && !name.contains(QChar(0));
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

bool isRegularFile(const QByteArray& nativePath)
{
#ifdef Q_OS_UNIX
    struct stat st;
    return ::stat(nativePath.constData(), &st) == 0 && S_ISREG(st.st_mode);
#else
    return QFileInfo(QFile::decodeName(nativePath)).isFile();
#endif
}

class Importer
{
public:
    Importer(const QByteArray& nativePath, int kind, const QString& title,
             const DuplicateResolver& resolve, const ImportProgress& progress)
        : m_native(nativePath), m_path(DecodeNativeName(nativePath)), m_kind(kind), m_title(title),
          m_resolve(resolve), m_progress(progress)
    {
    }

    ImportOutcome run();

private:
    ImportOutcome fail(const QString& what, const QString& why);
    bool store();
    void removeStored();

    QByteArray m_native; // the source as the system names it
    QString m_path;      // and as it reads
    int m_kind;
    QString m_title;
    const DuplicateResolver& m_resolve;
    const ImportProgress& m_progress;
    QString m_folder;
    QString m_stored;
    QString m_failure;       // when store() failed: what failed
    QString m_failureReason; // and why
};

ImportOutcome Importer::fail(const QString& what, const QString& why)
{
    removeStored();
    ImportOutcome out;
    out.result = ImportOutcome::Failed;
    out.error = why.isEmpty() ? what : what + QStringLiteral(":") + why;
    return out;
}

// Copies the source into the library folder under a free stored name, once. The copy is
// complete and on the disk before it has the name, so that the library never holds a
// half-copied item under a stored name, and it never replaces a file that has it.
bool Importer::store()
{
    if (!m_stored.isEmpty()) {
        return true;
    }
    const QString stem = NameStem(Platform::instance().now());
    const QString extension = extensionOf(lastComponent(m_path));
    const QString chain = m_folder + u'\0' + stem + u'.' + extension;
    const StoredCopy copy = StoreCopyUnderFreeName(
        m_native, m_folder, [&](int attempt) { return storedNameFor(stem, extension, attempt); },
        nameChains().next(chain), m_progress);
    if (copy.name.isEmpty()) {
        m_failure =
            copy.folderFailed
                ? QStringLiteral("无法在积件文件夹“%1”中建立文件")
                      .arg(QDir::toNativeSeparators(m_folder))
                : QStringLiteral("无法把“%1”复制到积件库").arg(QDir::toNativeSeparators(m_path));
        m_failureReason = copy.error;
        return false;
    }
    nameChains().taken(chain, copy.attempt);
    m_stored = copy.name;
    return true;
}

void Importer::removeStored()
{
    if (!m_stored.isEmpty()) {
        QFile::remove(m_folder + m_stored);
        m_stored.clear();
    }
}

ImportOutcome Importer::run()
{
    if (Shared().AttachmentFolder.isEmpty()) {
        LocateDatabase();
    }
    m_folder = Shared().AttachmentFolder;
    const QString sourceName = lastComponent(m_path);
    QString fileName = sourceName;
    const QString extension = extensionOf(fileName);
    int round = 0;
    const QString shownSource = QDir::toNativeSeparators(m_path);

    if (!isRegularFile(m_native)) {
        return fail(QStringLiteral("无法导入“%1”").arg(shownSource),
                    QStringLiteral("文件不存在或不是普通文件"));
    }

    DatabaseConnection& db = CurrentDb();
    // Failures come back in the outcome, to be told once, together with the file's name.
    struct Quiet
    {
        DatabaseConnection& db;
        bool was;
        ~Quiet() { db.setReportErrors(was); }
    } quiet{db, db.reportsErrors()};
    db.setReportErrors(false);
    const SqlDialect& d = db.dialect();
    const QString folderName = ParentFolderOf(m_path);
    const QString sameItem = QStringLiteral("%1 AND %2 AND %3")
                                 .arg(d.textEquals(QStringLiteral("CurrentUser")),
                                      d.textEquals(QStringLiteral("FileName")),
                                      d.textEquals(QStringLiteral("FolderName")));
    const QString query = QStringLiteral("SELECT * FROM tblAttachment WHERE ") + sameItem;
    // Whether another importer, here or on another computer, recorded the same item after
    // this one looked: checked inside the insert's own transaction, which holds the right to
    // write the table, so that the look and the insert are one step for everybody else.
    const QString recheck =
        QStringLiteral("SELECT count(*) AS n FROM tblAttachment WHERE ") + sameItem;
    const QString user = Shared().CurrentUserName;
    bool recordedElsewhere = false;
    const Recordset::WriteRule stillFree = [&](const QStringList&, const QVector<QVariant>& before,
                                               const QVector<QVariant>& after) -> QString {
        if (!before.isEmpty() || after.isEmpty()) {
            return {}; // overwriting an item adds none
        }
        Recordset count = db.OpenRecordset(recheck, {user, fileName, folderName});
        if (count.State() != adStateOpen || count.Eof()) {
            return QStringLiteral("无法读取积件库的数据库\n") + db.lastError();
        }
        if (count.Fields(QStringLiteral("n")).toLongLong() > 0) {
            recordedElsewhere = true;
            return QStringLiteral("“%1”刚被另一次导入记录").arg(fileName);
        }
        return {};
    };

    for (;;) {
        Recordset rs = db.OpenRecordset(query, {user, fileName, folderName});
        if (rs.State() != adStateOpen) {
            return fail(QStringLiteral("无法读取积件库的数据库"), db.lastError());
        }
        if (rs.RecordCount() == 0) {
            if (!store()) {
                return fail(m_failure, m_failureReason);
            }
            rs.setWriteRule(stillFree);
            rs.AddNew();
            rs.setField(QStringLiteral("tblFileKind"), m_kind);
            rs.setField(QStringLiteral("FileName"), fileName);
            rs.setField(QStringLiteral("SaveFileName"), m_stored);
            rs.setField(QStringLiteral("FolderName"), folderName);
            rs.setField(QStringLiteral("title"), m_title);
            rs.setField(QStringLiteral("CurrentUser"), user);
            recordedElsewhere = false;
            if (!rs.Update()) {
                if (recordedElsewhere) {
                    continue; // decided again, now against the item the other one recorded
                }
                const QString why = rs.refusal().isEmpty() ? rs.lastError() : rs.refusal();
                return fail(QStringLiteral("无法在数据库中记录“%1”").arg(fileName), why);
            }
            break;
        }
        // Decided before anything is copied: a skipped file costs neither time nor disk.
        const DuplicateAnswer answer =
            m_resolve ? m_resolve({fileName, sourceName, extension, ++round}) : DuplicateAnswer();
        if (answer.choice == DuplicateAnswer::Overwrite) {
            if (!store()) {
                return fail(m_failure, m_failureReason);
            }
            // The row names the new file before the old one goes, so that a failure in
            // between never leaves a row pointing at a deleted file.
            const QString old = rs.Fields(QStringLiteral("SaveFileName")).toString();
            rs.setField(QStringLiteral("SaveFileName"), m_stored);
            if (!rs.Update()) {
                return fail(QStringLiteral("无法在数据库中记录“%1”").arg(fileName), rs.lastError());
            }
            // Exactly the file the row named goes, and only when no other row names it: a
            // name with blanks around it has a twin without them that may be another item's.
            ReleaseStoredFile(db, m_folder, old, TrimmedVariant::TryWhenExactIsMissing);
            break;
        }
        if (answer.choice == DuplicateAnswer::Skip) {
            removeStored();
            ImportOutcome out;
            out.result = ImportOutcome::Declined;
            return out;
        }
        if (answer.newName.isEmpty() || !isSafeName(answer.newName)) {
            return fail(QStringLiteral("无法导入“%1”").arg(shownSource),
                        QStringLiteral("新名“%1”不能用作文件名").arg(answer.newName));
        }
        fileName = answer.newName + u'.' + extension;
    }
    ImportOutcome out;
    out.result = ImportOutcome::Recorded;
    out.storedName = m_stored;
    return out;
}

} // namespace

QString NameStem(const QDateTime& when)
{
    return when.toString(QStringLiteral("yyyyMMddHHmmss")) + QString::number(when.date().month()) +
           QString::number(when.time().second());
}

QString ParentFolderOf(const QString& path)
{
    qsizetype cut = path.lastIndexOf(u'/');
#ifdef Q_OS_WIN
    cut = std::max(cut, path.lastIndexOf(u'\\'));
#endif
    if (cut < 0) {
        return {};
    }
    if (cut == 0) {
        return path.left(1); // the root folder keeps its one separator
    }
    return path.left(cut);
}

DuplicateAnswer AskUserAboutDuplicate(const DuplicateQuestion& question)
{
    if (ShowMessage(QStringLiteral("库里已经有同名文件 ") + question.fileName +
                        QStringLiteral(" 是否覆盖原文件 ?"),
                    Msg::YesNo + Msg::Question) == Msg::Yes) {
        return {DuplicateAnswer::Overwrite, {}};
    }
    QString proposal = question.fileName;
    proposal.remove(u'.' + question.extension, Qt::CaseSensitive);
    for (;;) {
        const QString typed = InputBox(QStringLiteral("请输入新名..."), proposal);
        if (typed.isEmpty()) {
            return {DuplicateAnswer::Skip, {}};
        }
        if (isSafeName(typed)) {
            return {DuplicateAnswer::Rename, typed};
        }
        ShowMessage(QStringLiteral("文件名中不能含有“/”或“\\”,也不能是“..”,请重新输入!"),
                    Msg::Exclamation);
        proposal = typed;
    }
}

ImportOutcome ImportFileEx(const QString& path, int kind, const QString& title,
                           const DuplicateResolver& resolve, const ImportProgress& progress)
{
    return Importer(QFile::encodeName(path), kind, title, resolve, progress).run();
}

ImportOutcome ImportNativeFileEx(const QByteArray& nativePath, int kind, const QString& title,
                                 const DuplicateResolver& resolve, const ImportProgress& progress)
{
    return Importer(nativePath, kind, title, resolve, progress).run();
}

bool ImportFile(const QString& path, int kind, const QString& title)
{
    const ImportOutcome out = ImportFileEx(path, kind, title, AskUserAboutDuplicate);
    if (out.result == ImportOutcome::Failed) {
        ShowMessage(out.error, Msg::Critical);
    }
    return out.result == ImportOutcome::Recorded;
}
