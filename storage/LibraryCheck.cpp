#include "storage/LibraryCheck.h"

#include "core/UnfinishedCopy.h"
#include "storage/DatabaseAddress.h"
#include "storage/DatabaseConnection.h"
#include "storage/DatabaseIntegrity.h"
#include "storage/LibraryShape.h"
#include "storage/Schema.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <algorithm>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

bool isPlainName(const QString& name)
{
    return !name.isEmpty() && !name.contains(u'/') && !name.contains(u'\\') &&
           name != QStringLiteral(".") && name != QStringLiteral("..") && !name.contains(QChar(0));
}

// The file a path reaches, so that names differing in letter case on a file system that
// ignores it count as one file; a link that leads nowhere is a file of its own (its name).
// Empty when there is no file of that name. One look at the disk per name: a large library
// has a hundred thousand of them.
QString identityOf(const QString& path, const QString& name)
{
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (::stat(native.constData(), &st) == 0) {
        return S_ISDIR(st.st_mode) ? QString()
                                   : QString::number(st.st_dev) + u':' + QString::number(st.st_ino);
    }
    return ::lstat(native.constData(), &st) == 0 ? name : QString();
#else
    const QFileInfo info(path);
    if (info.isSymLink() && !info.exists()) {
        return name;
    }
    return info.isFile() ? info.canonicalFilePath().toCaseFolded() : QString();
#endif
}

// Rows match for duplicates as the import's duplicate test compares them: ignoring letter
// case.
QString tripleKey(const CheckedItem& item)
{
    return item.user.toCaseFolded() + QChar(0) + item.fileName.toCaseFolded() + QChar(0) +
           item.folderName.toCaseFolded();
}

QString described(const CheckedItem& item)
{
    return QStringLiteral("“%1”(存储文件“%2”,来自“%3”,导入者“%4”)")
        .arg(item.fileName, item.storedName, QDir::toNativeSeparators(item.folderName), item.user);
}

// What library creation, a restore and the conversion of an Access file leave beside the
// database file when they are stopped half way (SQLite's own files of such a database
// included).
QStringList leftoversBeside(const QString& databasePath)
{
    const QFileInfo database(databasePath);
    static const QRegularExpression suffix(
        QStringLiteral("^\\.(creating-[0-9]+|restoring|converting)(-journal|-wal|-shm)?$"));
    QStringList out;
    const QString prefix = database.fileName();
    QDirIterator it(database.absolutePath(), QDir::Files | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        it.next();
        const QString name = it.fileName();
        if (name.startsWith(prefix) && suffix.match(name.mid(prefix.size())).hasMatch()) {
            out << it.filePath();
        }
    }
    out.sort();
    return out;
}

} // namespace

QString LostAndFoundFolderName()
{
    return QStringLiteral("lost+found");
}

bool LibraryCheckReport::isClean() const
{
    return problemCount() == 0;
}

int LibraryCheckReport::problemCount() const
{
    return int(databaseDamage.size() + missingFiles.size() + unnamedFiles.size() +
               unfinishedCopies.size() + unrecordedCopies.size() + sharedFiles.size() +
               emptyNames.size() + duplicateItems.size() + databaseLeftovers.size());
}

QStringList LibraryCheckReport::lines() const
{
    QStringList out = databaseDamage;
    if (!databaseDamage.isEmpty()) {
        // Writing into damaged pages spreads the damage; the file as it is may still be
        // rescued.
        out << QStringLiteral("数据库损坏后请不要再往这个积件库里导入或修改:先把数据库文件原样"
                              "复制一份,再从最近的备份恢复(kelvastra-db restore)或请人抢救。");
    }
    for (const CheckedItem& item : missingFiles) {
        out << QStringLiteral("存储文件不存在:") + described(item);
    }
    for (const QString& name : unnamedFiles) {
        out << QStringLiteral("没有记录的存储文件:“%1”").arg(name);
    }
    for (const QString& name : unfinishedCopies) {
        out << QStringLiteral("中断的复制留下的临时文件:“%1”").arg(name);
    }
    for (const UnrecordedCopy& copy : unrecordedCopies) {
        out << QStringLiteral("中断的导入留下的、没有记录的存储文件:“%1”(即临时文件“%2”)")
                   .arg(copy.name, copy.temporary);
    }
    for (const QList<CheckedItem>& group : sharedFiles) {
        QStringList names;
        for (const CheckedItem& item : group) {
            names << described(item);
        }
        // The rows come in whatever order the engine reads them: the same text every time.
        names.sort();
        out << QStringLiteral("%1 条记录共用一个存储文件:").arg(group.size()) +
                   names.join(QStringLiteral(";"));
    }
    for (const CheckedItem& item : emptyNames) {
        out << QStringLiteral("记录没有文件名或存储文件名:") + described(item);
    }
    for (const QList<CheckedItem>& group : duplicateItems) {
        QStringList stored;
        for (const CheckedItem& item : group) {
            stored << QStringLiteral("“%1”").arg(item.storedName);
        }
        stored.sort();
        out << QStringLiteral("同一用户从同一文件夹导入的同名文件有 %1 条记录:").arg(group.size()) +
                   described(group.first()) + QStringLiteral(",存储文件 ") +
                   stored.join(QStringLiteral("、"));
    }
    for (const QString& path : databaseLeftovers) {
        out << QStringLiteral("数据库旁边中断的建立、恢复或转换留下的文件:“%1”")
                   .arg(QDir::toNativeSeparators(path));
    }
    out << (isClean() ? QStringLiteral("积件库完好:%1 条记录,%2 个存储文件。").arg(items).arg(files)
                      : QStringLiteral("发现 %1 个问题(%2 条记录,%3 个存储文件)。")
                            .arg(problemCount())
                            .arg(items)
                            .arg(files));
    return out;
}

QStringList LibraryCheckReport::notes() const
{
    QStringList out;
    for (const QString& line : uncheckedParts) {
        out << QStringLiteral("注意:") + line;
    }
    if (textsWaiting < 0) {
        out << QStringLiteral("注意:积件库还没有存放积件文字的表,按内容查找不到任何积件;"
                              "运行 kelvastra-db reindex 可以加上它。");
    } else if (textsWaiting > 0) {
        out << QStringLiteral("注意:还有 %1 个积件的文字等待读取,读完前按内容查找不到它们"
                              "(kelvastra-db readtexts 可以立即读取)。")
                   .arg(textsWaiting);
    }
    if (!unreadableTexts.isEmpty()) {
        out << QStringLiteral("注意:以下 %1 个积件的文件读不出文字,按内容查找不到它们:")
                   .arg(unreadableTexts.size());
        for (const ContentTable::UnreadableItem& item : unreadableTexts) {
            out << QStringLiteral("  “%1”(存储文件“%2”):%3")
                       .arg(item.fileName, item.savedName, item.reason);
        }
    }
    return out;
}

Result<> CheckLibrary(DatabaseConnection& db, const QString& libraryFolder,
                      LibraryCheckReport& report, const CheckProgress& progress)
{
    report = LibraryCheckReport();
    const QString folder = QDir(libraryFolder).absolutePath() + u'/';
    if (!db.isOpen()) {
        return Fail(QStringLiteral("无法打开数据库:") + db.openError());
    }
    DatabaseIntegrity integrity;
    if (const Result<> checked = CheckDatabaseIntegrity(db, integrity); !checked) {
        return checked;
    }
    // Rows that cannot be read on a damaged database: the damage is why.
    // Rows that cannot be read: a table or column the library lacks says why in words, and so
    // does damage the engine found.
    auto unreadable = [&]() {
        const QString shape = LibraryShapeProblem(db);
        const QString why =
            QStringLiteral("无法读取积件表:") + (shape.isEmpty() ? db.lastError() : shape);
        return integrity.damage.isEmpty() ? why : why + u'\n' + integrity.damage.join(u'\n');
    };
    const QFileInfo folderInfo(folder);
    if (!folderInfo.isDir() || !folderInfo.isReadable() || !folderInfo.isExecutable()) {
        return Fail(QStringLiteral("积件文件夹“%1”不存在或无法读取")
                        .arg(QDir::toNativeSeparators(libraryFolder)));
    }

    // The folder's names first, so that the total is known before the rows are looked at.
    QStringList entries;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        it.next();
        entries << it.fileName();
    }

    const QString count = QStringLiteral("SELECT count(*) FROM ") + Schema::tblAttachment;
    qint64 total = entries.size();
    bool counted = false;
    db.ReadRows(count, {}, [&](const QSqlQuery& q) {
        total += q.value(0).toLongLong();
        counted = true;
    });
    if (!counted) {
        return Fail(unreadable());
    }

    qint64 done = 0;
    qint64 shown = -1;
    auto step = [&] {
        ++done;
        if (progress && (done % 500 == 0 || done == total)) {
            progress(done, total);
            shown = done;
        }
    };

    QSet<QString> named;                         // names in the folder that some row reaches
    QHash<QString, QList<CheckedItem>> byFile;   // file identity -> rows naming it
    QHash<QString, QList<CheckedItem>> byTriple; // duplicate key -> rows
    QStringList fileOrder, tripleOrder;
    const bool read = db.ReadRows(
        QStringLiteral("SELECT FileName, SaveFileName, FolderName, CurrentUser FROM ") +
            Schema::tblAttachment,
        {}, [&](const QSqlQuery& q) {
            CheckedItem item{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                             q.value(3).toString()};
            ++report.items;
            step();
            if (item.fileName.trimmed().isEmpty() || item.storedName.trimmed().isEmpty()) {
                report.emptyNames << item;
                if (item.storedName.trimmed().isEmpty()) {
                    return; // names no file at all: that is the one problem of this row
                }
            } else {
                const QString key = tripleKey(item);
                if (!byTriple.contains(key)) {
                    tripleOrder << key;
                }
                byTriple[key] << item;
            }

            // The name exactly as stored; the program also finds a file by the name without
            // blanks around it when the exact one is missing.
            QString name = item.storedName;
            QString identity = isPlainName(name) ? identityOf(folder + name, name) : QString();
            if (identity.isEmpty()) {
                name = name.trimmed();
                identity = isPlainName(name) ? identityOf(folder + name, name) : QString();
            }
            if (identity.isEmpty()) {
                report.missingFiles << item;
                return;
            }
            named.insert(name);
            if (!byFile.contains(identity)) {
                fileOrder << identity;
            }
            byFile[identity] << item;
        });
    if (!read) {
        const QString why = unreadable();
        report = LibraryCheckReport();
        return Fail(why);
    }
    report.databaseDamage = integrity.damage;
    // The items read, the library may still lack what a login or the usage log needs.
    if (const QString shape = LibraryShapeProblem(db); !shape.isEmpty()) {
        report.databaseDamage << QStringLiteral("数据库不完整:") + shape;
    }
    report.uncheckedParts = integrity.notes;
    if (!ContentTable::tableExists(db.conn(), db.dialect())) {
        report.textsWaiting = -1;
    } else {
        report.textsWaiting = ContentTable::waitingCount(db.conn(), db.dialect());
        if (const Result<QVector<ContentTable::UnreadableItem>> texts =
                ContentTable::unreadable(db.conn(), db.dialect());
            texts) {
            report.unreadableTexts = *texts;
        } else {
            report.uncheckedParts << QStringLiteral("无法读取积件文字的表:") + texts.error();
        }
    }
    for (const QString& identity : fileOrder) {
        if (byFile.value(identity).size() > 1) {
            report.sharedFiles << byFile.value(identity);
        }
    }
    for (const QString& key : tripleOrder) {
        if (byTriple.value(key).size() > 1) {
            report.duplicateItems << byTriple.value(key);
        }
    }

    // A name that a row reaches only by another letter case is named too.
    QSet<QString> namedIdentities;
    for (const QString& identity : fileOrder) {
        namedIdentities.insert(identity);
    }
    entries.sort();
    QList<QPair<QString, QString>> unnamed; // name, identity
    QHash<QString, QString> unfinishedByIdentity;
    for (const QString& name : entries) {
        ++report.files;
        step();
        if (named.contains(name)) {
            continue;
        }
        // Gone since the folder was read: an import running meanwhile renamed its copy.
        const QString identity = identityOf(folder + name, name);
        if (identity.isEmpty()) {
            continue;
        }
        if (IsUnfinishedCopyName(name)) {
            report.unfinishedCopies << name;
            unfinishedByIdentity.insert(identity, name);
        } else if (!namedIdentities.contains(identity)) {
            unnamed.append({name, identity});
        }
    }
    // An import gives its copies their stored names before it records them, and keeps the
    // temporary name until the row is in: a stored name without a row that is still the
    // same file as an unfinished copy belongs to that import.
    for (const auto& [name, identity] : unnamed) {
        const QString temporary = unfinishedByIdentity.value(identity);
        if (temporary.isEmpty()) {
            report.unnamedFiles << name;
        } else {
            report.unrecordedCopies.append({name, temporary});
        }
    }
    if (!IsServerAddress(db.databasePath())) {
        report.databaseLeftovers = leftoversBeside(db.databasePath());
    }
    // Rows added since they were counted move the whole on; the end is the end.
    if (progress && shown != done) {
        progress(done, std::max(done, total));
    }
    return Ok();
}
