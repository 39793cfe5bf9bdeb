#include "storage/Migration.h"

#include "core/FileCopy.h"
#include "core/UnfinishedCopy.h"
#include "storage/ContentTable.h"
#include "storage/DatabaseAddress.h"
#include "storage/DatabaseConnection.h"
#include "storage/LibraryShape.h"
#include "storage/NewLibrary.h"
#include "storage/Schema.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>

namespace {

// Writes the rows and the items' texts as WriteLibrary writes the rows.
Result<> writeLibrary(const LibraryRows& rows, const QVector<ContentTable::Entry>& texts,
                      const QString& fromFolder, const QString& to, const QString& toFolder,
                      MigrationReport& report, const std::function<void(const QString&)>& progress);

// The columns that travel are the library's own; a column a source lacks stays empty.
using Table = TableShape;

QList<Table> libraryTables()
{
    return LibraryTableShapes();
}

QByteArray sha256(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    return hash.result();
}

bool safeStoredName(const QString& name)
{
    return !name.isEmpty() && !name.contains(u'/') && !name.contains(u'\\') &&
           name != QStringLiteral("..") && name != QStringLiteral(".");
}

// A date-time as read from either engine, as a value the target engine stores.
QVariant dateValue(const QVariant& v, const SqlDialect& target)
{
    if (v.isNull()) {
        return QVariant(QMetaType::fromType<QString>());
    }
    QDateTime when = v.toDateTime();
    if (!when.isValid()) {
        when = QDateTime::fromString(v.toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    if (!when.isValid()) {
        when = QDateTime::fromString(v.toString(), Qt::ISODate);
    }
    return when.isValid() ? target.dateTimeValue(when) : v;
}

// The folders that do not exist yet on the way to folder, deepest first: what a write that
// fails takes back, so that it leaves no empty folder where there was none.
QStringList missingFolders(const QString& folder)
{
    QStringList missing;
    QString path = QDir::cleanPath(QDir(folder).absolutePath());
    while (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
        missing << path;
        const QString parent = QFileInfo(path).absolutePath();
        if (parent == path) {
            break;
        }
        path = parent;
    }
    return missing;
}

int countRows(DatabaseConnection& db, const QString& table)
{
    Recordset rs =
        db.OpenRecordset(QStringLiteral("SELECT count(*) AS n FROM ") + db.dialect().quote(table));
    return rs.Fields(QStringLiteral("n")).toInt();
}

} // namespace

QString UnfinishedCopyName(const QString& storedName)
{
    return MigrationCopyName(storedName);
}

QString DefaultLibraryFolder(const QString& databasePath)
{
    if (IsServerAddress(databasePath)) {
        return {};
    }
    return DatabaseFolderOf(QFileInfo(databasePath).absoluteFilePath()) +
           QStringLiteral("Attachment/");
}

Result<> CopyStoredFiles(const QStringList& names, const QString& fromFolder,
                         const QString& toFolder, MigrationReport& report, QStringList& copied,
                         const std::function<void(const QString&)>& progress)
{
    auto say = [&](const QString& line) {
        if (progress) {
            progress(line);
        }
    };
    const QString sourceFolder = QDir(fromFolder).absolutePath() + u'/';
    const QString targetFolder = QDir(toFolder).absolutePath() + u'/';
    const QSet<QString> storedNames(names.begin(), names.end());
    const qsizetype itemCount = names.size();
    for (qsizetype i = 0; i < itemCount; ++i) {
        // The name exactly as stored: blanks around it are part of the file's name, and a
        // trimmed name may well be another item's file.
        const QString& name = names.at(i);
        const QString source = sourceFolder + name;
        if (!safeStoredName(name) || !QFileInfo(source).isFile()) {
            ++report.missingFiles;
            report.missingNames << name;
            say(QStringLiteral("缺少存储文件:“%1”").arg(name));
            continue;
        }
        const QString target = targetFolder + name;
        // The copy is made under a name of its own and renamed when complete, so that a run
        // stopped half way leaves no partial file under a stored name. The temporary name
        // depends on the stored name alone: a later run finds what an earlier one left.
        QString temp = UnfinishedCopyName(name);
        while (storedNames.contains(temp)) {
            temp += u'~';
        }
        temp = targetFolder + temp;
        if (QFileInfo::exists(temp) || QFileInfo(temp).isSymLink()) {
            if (!QFile::remove(temp)) {
                return Fail(QStringLiteral("无法删除上次未完成的复制“%1”")
                                .arg(QDir::toNativeSeparators(temp)));
            }
        }
        const QByteArray sourceHash = sha256(source);
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
            if (sha256(target) == sourceHash) {
                ++report.files; // already there, the same bytes
                continue;
            }
            return Fail(QStringLiteral("目标积件文件夹里已有同名的不同文件:“%1”").arg(name));
        }
        if (const Result<> copied = CopyWholeFile(source, temp); !copied) {
            return Fail(QStringLiteral("无法复制存储文件“%1”:%2").arg(name, copied.error()));
        }
        if (sha256(temp) != sourceHash) {
            QFile::remove(temp);
            ++report.checksumMismatches;
            return Fail(QStringLiteral("存储文件“%1”复制后内容不一致").arg(name));
        }
        // A rename that never replaces: the target was free a moment ago, and anything that
        // stands there now is not ours.
        if (!QFile::rename(temp, target)) {
            QFile::remove(temp);
            return Fail(QStringLiteral("无法把存储文件“%1”放进目标积件文件夹").arg(name));
        }
        copied << target;
        ++report.files;
        if ((i + 1) % 100 == 0 || i + 1 == itemCount) {
            say(QStringLiteral("已复制存储文件 %1 / %2").arg(i + 1).arg(itemCount));
        }
    }
    return Ok();
}

Result<> MigrateLibrary(const QString& from, const QString& fromFolder, const QString& to,
                        const QString& toFolder, MigrationReport& report,
                        const std::function<void(const QString&)>& progress)
{
    report = MigrationReport();
    DatabaseConnection source(from);
    source.setReportErrors(false);
    if (!source.isOpen()) {
        return Fail(
            QStringLiteral("无法打开源数据库“%1”:%2").arg(ShownDatabase(from), source.openError()));
    }

    // Read everything first: a source that cannot be read leaves no trace in the target.
    // All tables from one snapshot, so that a library in use on other computers comes over
    // as it stood at one moment (an import half recorded between two reads would not).
    QSqlDatabase sourceDb = source.conn();
    if (!sourceDb.transaction()) {
        return Fail(QStringLiteral("无法读取源数据库:") + sourceDb.lastError().text());
    }
    if (source.dialect().engine() == SqlDialect::PostgreSQL &&
        !source.Execute(
            QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ READ ONLY"))) {
        sourceDb.rollback();
        return Fail(QStringLiteral("无法读取源数据库:") + source.lastError());
    }
    LibraryRows rows;
    TableRows* tables[] = {&rows.users, &rows.items, &rows.usage};
    int index = 0;
    for (const Table& t : libraryTables()) {
        Recordset rs = source.OpenRecordset(t.name);
        if (rs.State() != adStateOpen) {
            sourceDb.rollback();
            return Fail(
                QStringLiteral("无法读取源数据库的表 %1:%2").arg(t.name, source.lastError()));
        }
        TableRows& table = *tables[index++];
        table.columns = rs.columns();
        table.rows.reserve(rs.RecordCount());
        for (int r = 0; r < rs.RecordCount(); ++r) {
            QVariantList row;
            row.reserve(table.columns.size());
            for (int c = 0; c < table.columns.size(); ++c) {
                row << rs.value(r, c);
            }
            table.rows << row;
        }
    }
    // The texts read from the files come along, so that they are not read again.
    QVector<ContentTable::Entry> itemTexts;
    if (ContentTable::tableExists(sourceDb, source.dialect())) {
        Result<QVector<ContentTable::Entry>> texts =
            ContentTable::readAll(sourceDb, source.dialect());
        if (!texts) {
            sourceDb.rollback();
            return Fail(QStringLiteral("无法读取源数据库的表 %1:%2")
                            .arg(ContentTable::table(), texts.error()));
        }
        itemTexts = *texts;
    }
    sourceDb.rollback(); // only read
    return writeLibrary(rows, itemTexts, fromFolder, to, toFolder, report, progress);
}

Result<> WriteLibrary(const LibraryRows& rows, const QString& fromFolder, const QString& to,
                      const QString& toFolder, MigrationReport& report,
                      const std::function<void(const QString&)>& progress)
{
    return writeLibrary(rows, {}, fromFolder, to, toFolder, report, progress);
}

namespace {

Result<> writeLibrary(const LibraryRows& rows, const QVector<ContentTable::Entry>& texts,
                      const QString& fromFolder, const QString& to, const QString& toFolder,
                      MigrationReport& report, const std::function<void(const QString&)>& progress)
{
    auto say = [&](const QString& line) {
        if (progress) {
            progress(line);
        }
    };
    report = MigrationReport();
    const QString sourceFolder = QDir(fromFolder).absolutePath() + u'/';
    const QString targetFolder = QDir(toFolder).absolutePath() + u'/';
    if (!QFileInfo(sourceFolder).isDir()) {
        return Fail(
            QStringLiteral("源积件文件夹“%1”不存在").arg(QDir::toNativeSeparators(fromFolder)));
    }

    // The target: a new file, or a database whose library tables are missing or empty (a
    // server prepared for it, or the file of an earlier run that was stopped half way).
    const bool targetIsServer = IsServerAddress(to);
    bool madeTables = false;
    QStringList madeFolders = missingFolders(targetFolder);
    if (!targetIsServer) {
        madeFolders += missingFolders(QFileInfo(to).absolutePath());
    }
    madeFolders.removeDuplicates();
    // Deepest first: a folder goes only once what it held has gone.
    std::sort(madeFolders.begin(), madeFolders.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    auto removeMadeFolders = [&] {
        for (const QString& folder : madeFolders) {
            QDir().rmdir(folder); // only an empty one goes
        }
    };
    // The folder before the tables: a run killed in between leaves a target that a check and
    // the next run take for an empty library, never a database without its folder.
    if (!QDir().mkpath(targetFolder)) {
        removeMadeFolders();
        return Fail(QStringLiteral("无法建立目标积件文件夹“%1”")
                        .arg(QDir::toNativeSeparators(targetFolder)));
    }
    if (targetIsServer || QFileInfo::exists(to)) {
        DatabaseConnection probe(to);
        probe.setReportErrors(false);
        if (!probe.isOpen()) {
            removeMadeFolders();
            return Fail(QStringLiteral("无法打开目标数据库“%1”:%2")
                            .arg(ShownDatabase(to), probe.openError()));
        }
        const QStringList existing = probe.conn().tables();
        bool hasTables = false;
        for (const Table& t : libraryTables()) {
            if (existing.contains(t.name, Qt::CaseInsensitive)) {
                hasTables = true;
                if (countRows(probe, t.name) > 0) {
                    removeMadeFolders();
                    return Fail(QStringLiteral("目标数据库“%1”不是空的(表 %2 里已有记录),不会写入")
                                    .arg(ShownDatabase(to), t.name));
                }
            }
        }
        if (!hasTables) {
            // A file that holds no library is never written into (the call refuses it).
            if (Result<> made = CreateLibraryTables(to); !made) {
                removeMadeFolders();
                return made;
            }
            madeTables = true;
        }
    } else {
        if (Result<> made = CreateLibraryTables(to); !made) {
            removeMadeFolders();
            return made;
        }
        madeTables = true;
    }

    QStringList copied;
    auto undo = [&](const QString& why) {
        for (const QString& f : copied) {
            QFile::remove(f);
        }
        // With the engine's journal files beside it: the connection still open when a write
        // fails has made them, and on closing it leaves them where they are.
        if (madeTables && !targetIsServer) {
            for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
                QFile::remove(to + QString::fromLatin1(suffix));
            }
        }
        removeMadeFolders();
        return Fail(why);
    };

    // The stored files, each checked byte for byte.
    const TableRows& items = rows.items;
    const int itemCount = int(items.rows.size());
    const int storedColumn = items.column(QStringLiteral("SaveFileName"));
    auto storedName = [&](int i) {
        return storedColumn < 0 ? QString() : items.rows.at(i).value(storedColumn).toString();
    };
    QSet<QString> storedNames;
    for (int i = 0; i < itemCount; ++i) {
        storedNames.insert(storedName(i));
    }
    // What the source folder holds that no item names comes along with nothing: it is named,
    // and left where it is.
    for (const QString& file :
         QDir(sourceFolder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        if (!storedNames.contains(file)) {
            report.orphanNames << file;
        }
    }
    QStringList names;
    names.reserve(itemCount);
    for (int i = 0; i < itemCount; ++i) {
        names << storedName(i);
    }
    const Result<> filesCopied =
        CopyStoredFiles(names, sourceFolder, targetFolder, report, copied, progress);
    if (!filesCopied) {
        return undo(filesCopied.error());
    }

    // The rows, all in one transaction.
    DatabaseConnection target(to);
    target.setReportErrors(false);
    if (!target.isOpen()) {
        return undo(
            QStringLiteral("无法打开目标数据库“%1”:%2").arg(ShownDatabase(to), target.openError()));
    }
    QSqlDatabase db = target.conn();
    const SqlDialect& d = target.dialect();
    if (!db.transaction()) {
        return undo(QStringLiteral("无法开始写入目标数据库“%1”:%2")
                        .arg(ShownDatabase(to), db.lastError().text()));
    }
    const TableRows* sources[] = {&rows.users, &rows.items, &rows.usage};
    int tableIndex = 0;
    for (const Table& t : libraryTables()) {
        const TableRows& rs = *sources[tableIndex++];
        // Only the library's own columns travel; a column a source lacks stays empty.
        QStringList present;
        QList<int> sourceColumns;
        for (const QString& c : t.columns) {
            const int k = rs.column(c);
            if (k >= 0) {
                present << c;
                sourceColumns << k;
            }
        }
        if (present.isEmpty()) {
            if (rs.rows.isEmpty()) {
                continue; // nothing to write, and no statement without a column
            }
            db.rollback();
            return undo(
                QStringLiteral("表 %1 里没有积件库的任何一列,它的记录无法写入").arg(t.name));
        }
        QStringList quoted, marks;
        for (const QString& c : present) {
            quoted << d.quote(c);
            marks << QStringLiteral("?");
        }
        QSqlQuery q(db);
        if (!q.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                           .arg(d.quote(t.name), quoted.join(QStringLiteral(", ")),
                                marks.join(QStringLiteral(", "))))) {
            db.rollback();
            return undo(QStringLiteral("无法写入表 %1:%2").arg(t.name, q.lastError().text()));
        }
        for (const QVariantList& row : rs.rows) {
            for (int k = 0; k < present.size(); ++k) {
                QVariant v = row.value(sourceColumns.at(k));
                if (t.dateColumns.contains(present.at(k))) {
                    v = dateValue(v, d);
                }
                q.addBindValue(v);
            }
            if (!q.exec()) {
                const QString error = q.lastError().text();
                db.rollback();
                return undo(QStringLiteral("无法写入表 %1:%2").arg(t.name, error));
            }
        }
        say(QStringLiteral("已复制表 %1:%2 条记录").arg(t.name).arg(rs.rows.size()));
    }
    if (!texts.isEmpty()) {
        // A server database prepared before the texts' table existed has none yet.
        Result<> written =
            ContentTable::tableExists(db, d) ? Result<>(Ok()) : ContentTable::build(db, d);
        if (written) {
            written = ContentTable::write(db, d, texts);
        }
        if (!written) {
            db.rollback();
            return undo(
                QStringLiteral("无法写入表 %1:%2").arg(ContentTable::table(), written.error()));
        }
        say(QStringLiteral("已复制表 %1:%2 条记录").arg(ContentTable::table()).arg(texts.size()));
    }
    if (!db.commit()) {
        const QString error = db.lastError().text();
        db.rollback();
        return undo(QStringLiteral("无法写入目标数据库“%1”:%2").arg(ShownDatabase(to), error));
    }

    report.users = countRows(target, Schema::tblUser);
    report.items = countRows(target, Schema::tblAttachment);
    report.usageRows = countRows(target, Schema::tblUsage);
    if (report.users != rows.users.rows.size() || report.items != rows.items.rows.size() ||
        report.usageRows != rows.usage.rows.size()) {
        return Fail(QStringLiteral("复制后的记录数与源数据库不一致"));
    }
    return Ok();
}

} // namespace
