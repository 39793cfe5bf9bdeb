#include "library/ImportFile.h"

#include "core/FileCopy.h"
#include "core/Messages.h"
#include "core/Paths.h"
#include "core/Seams.h"
#include "core/UnfinishedCopy.h"
#include "library/StoredFileRelease.h"
#include "storage/DatabaseConnection.h"
#include "storage/LocateDatabase.h"
#include "storage/SharedState.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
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

enum class Reservation
{
    Made,
    Taken,
    Failed
};

// Creates an empty file that must not exist yet; tells a name someone else holds apart
// from a folder that cannot take files.
Reservation createExclusively(const QString& path, QString& error)
{
#ifdef Q_OS_UNIX
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
        ::close(fd);
        return Reservation::Made;
    }
    if (errno == EEXIST) {
        return Reservation::Taken;
    }
    error = QString::fromLocal8Bit(std::strerror(errno));
    return Reservation::Failed;
#else
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        f.close();
        return Reservation::Made;
    }
    if (QFileInfo::exists(path)) {
        return Reservation::Taken;
    }
    error = f.errorString();
    return Reservation::Failed;
#endif
}

// Reserves a free stored name in the library folder by creating it exclusively, so that no
// other import, here or on another computer, can take the same name in the meantime. A
// name taken is tried again with "1" appended; should very many imports meet within one
// second, a few random digits end the chain before the name grows too long for the disk.
QString reserveStoredName(const QString& folder, const QString& stem, const QString& extension,
                          QString& error)
{
    constexpr int kOnes = 40;
    QString candidate = stem;
    for (int tries = 0; tries < kOnes + 100; ++tries) {
        if (tries >= kOnes) {
            candidate = stem + QString::number(QRandomGenerator::global()->bounded(100000000u))
                                   .rightJustified(8, u'0');
        }
        const QString name = candidate + u'.' + extension;
        const Reservation r = createExclusively(folder + name, error);
        if (r == Reservation::Made) {
            return name;
        }
        if (r == Reservation::Failed) {
            return {};
        }
        if (tries < kOnes) {
            candidate += u'1';
        }
    }
    error = QStringLiteral("找不到空闲的存储文件名");
    return {};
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

// Copies the source into the library folder under a newly reserved stored name, once.
bool Importer::store()
{
    if (!m_stored.isEmpty()) {
        return true;
    }
    QString error;
    m_stored = reserveStoredName(m_folder, NameStem(Platform::instance().now()),
                                 extensionOf(lastComponent(m_path)), error);
    if (m_stored.isEmpty()) {
        m_failure = QStringLiteral("无法在积件文件夹“%1”中建立文件")
                        .arg(QDir::toNativeSeparators(m_folder));
        m_failureReason = error;
        return false;
    }

    // The copy goes to a temporary name and replaces the reserved name only when complete,
    // so that the library never holds a half-copied item under a stored name.
    const QString temp = m_folder + ImportCopyName(m_stored);
    error = CopyWholeFile(m_native, temp, m_progress);
    if (error.isEmpty()) {
        error = ReplaceFile(temp, m_folder + m_stored);
    }
    if (!error.isEmpty()) {
        QFile::remove(temp);
        removeStored();
        m_failure = QStringLiteral("无法把“%1”复制到积件库").arg(QDir::toNativeSeparators(m_path));
        m_failureReason = error;
        return false;
    }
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
