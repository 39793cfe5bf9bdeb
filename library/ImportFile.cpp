#include "library/ImportFile.h"

#include "core/FileCopy.h"
#include "core/Messages.h"
#include "core/Seams.h"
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

class Importer
{
public:
    Importer(const QString& path, int kind, const QString& title, const ImportProgress& progress)
        : m_path(path), m_kind(kind), m_title(title), m_progress(progress)
    {
    }

    ImportOutcome run();

private:
    ImportOutcome fail(const QString& what, const QString& why);
    void removeStored();

    QString m_path;
    int m_kind;
    QString m_title;
    const ImportProgress& m_progress;
    QString m_folder;
    QString m_stored;
};

ImportOutcome Importer::fail(const QString& what, const QString& why)
{
    removeStored();
    ImportOutcome out;
    out.result = ImportOutcome::Failed;
    out.error = why.isEmpty() ? what : what + QStringLiteral(":") + why;
    return out;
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
    QString fileName = lastComponent(m_path);
    const QString extension = extensionOf(fileName);
    const QString shownSource = QDir::toNativeSeparators(m_path);

    if (!QFileInfo(m_path).isFile()) {
        return fail(QStringLiteral("无法导入“%1”").arg(shownSource),
                    QStringLiteral("文件不存在或不是普通文件"));
    }

    QString error;
    m_stored = reserveStoredName(m_folder, NameStem(Platform::instance().now()), extension, error);
    if (m_stored.isEmpty()) {
        return fail(QStringLiteral("无法在积件文件夹“%1”中建立文件")
                        .arg(QDir::toNativeSeparators(m_folder)),
                    error);
    }

    // The copy goes to a temporary name and replaces the reserved name only when complete,
    // so that the library never holds a half-copied item under a stored name.
    const QString temp = m_folder + QStringLiteral(".%1.part-%2-%3")
                                        .arg(m_stored)
                                        .arg(QCoreApplication::applicationPid())
                                        .arg(QRandomGenerator::global()->generate(), 0, 16);
    error = CopyWholeFile(m_path, temp, m_progress);
    if (error.isEmpty()) {
        error = ReplaceFile(temp, m_folder + m_stored);
    }
    if (!error.isEmpty()) {
        QFile::remove(temp);
        return fail(QStringLiteral("无法把“%1”复制到积件库").arg(shownSource), error);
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
    const QString query = QStringLiteral("SELECT * FROM tblAttachment WHERE %1 AND %2 AND %3")
                              .arg(d.textEquals(QStringLiteral("CurrentUser")),
                                   d.textEquals(QStringLiteral("FileName")),
                                   d.textEquals(QStringLiteral("FolderName")));
    for (;;) {
        Recordset rs = db.OpenRecordset(query, {Shared().CurrentUserName, fileName, folderName});
        if (rs.State() != adStateOpen) {
            return fail(QStringLiteral("无法读取积件库的数据库"), db.lastError());
        }
        if (rs.RecordCount() == 0) {
            rs.AddNew();
            rs.setField(QStringLiteral("tblFileKind"), m_kind);
            rs.setField(QStringLiteral("FileName"), fileName);
            rs.setField(QStringLiteral("SaveFileName"), m_stored);
            rs.setField(QStringLiteral("FolderName"), folderName);
            rs.setField(QStringLiteral("title"), m_title);
            rs.setField(QStringLiteral("CurrentUser"), Shared().CurrentUserName);
            if (!rs.Update()) {
                return fail(QStringLiteral("无法在数据库中记录“%1”").arg(fileName), rs.lastError());
            }
            break;
        }
        const int answer = ShowMessage(QStringLiteral("库里已经有同名文件 ") + fileName +
                                           QStringLiteral(" 是否覆盖原文件 ?"),
                                       Msg::YesNo + Msg::Question);
        if (answer == Msg::Yes) {
            // The row names the new file before the old one goes, so that a failure in
            // between never leaves a row pointing at a deleted file.
            const QString old = rs.Fields(QStringLiteral("SaveFileName")).toString().trimmed();
            rs.setField(QStringLiteral("SaveFileName"), m_stored);
            if (!rs.Update()) {
                return fail(QStringLiteral("无法在数据库中记录“%1”").arg(fileName), rs.lastError());
            }
            if (!old.isEmpty() && old != m_stored && isSafeName(old) &&
                QFileInfo::exists(m_folder + old)) {
                QFile::remove(m_folder + old);
            }
            break;
        }
        QString proposal = fileName;
        proposal.remove(u'.' + extension, Qt::CaseSensitive);
        QString typed;
        for (;;) {
            typed = InputBox(QStringLiteral("请输入新名..."), proposal);
            if (typed.isEmpty() || isSafeName(typed)) {
                break;
            }
            ShowMessage(QStringLiteral("文件名中不能含有“/”或“\\”,也不能是“..”,请重新输入!"),
                        Msg::Exclamation);
            proposal = typed;
        }
        if (typed.isEmpty()) {
            removeStored();
            ImportOutcome out;
            out.result = ImportOutcome::Declined;
            return out;
        }
        fileName = typed + u'.' + extension;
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

ImportOutcome ImportFileEx(const QString& path, int kind, const QString& title,
                           const ImportProgress& progress)
{
    return Importer(path, kind, title, progress).run();
}

bool ImportFile(const QString& path, int kind, const QString& title)
{
    const ImportOutcome out = ImportFileEx(path, kind, title);
    if (out.result == ImportOutcome::Failed) {
        ShowMessage(out.error, Msg::Critical);
    }
    return out.result == ImportOutcome::Recorded;
}
