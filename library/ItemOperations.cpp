#include "library/ItemOperations.h"

#include "core/FileCopy.h"
#include "core/Messages.h"
#include "core/Seams.h"
#include "library/StoredFileRelease.h"
#include "storage/DatabaseConnection.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>

namespace {

qsizetype lastSeparator(const QString& path)
{
    // Both separators, on every system: a library used from Windows writes "\".
    return std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
}

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

QString StoredNameOfKey(const QString& folder, const QString& key)
{
    if (!folder.isEmpty() && key.startsWith(folder)) {
        return key.mid(folder.size());
    }
    return key.mid(lastSeparator(key) + 1);
}

bool IsPlainStoredName(const QString& name)
{
    return !name.isEmpty() && !name.contains(u'/') && !name.contains(u'\\') &&
           name != QStringLiteral(".") && name != QStringLiteral("..") && !name.contains(QChar(0));
}

QString StoredPathOfKey(const QString& folder, const QString& key)
{
    const QString name = StoredNameOfKey(folder, key);
    if (folder.isEmpty() || !IsPlainStoredName(name)) {
        return {};
    }
    return folder + name;
}

Result<> CopyReplacing(const QString& source, const QString& target)
{
    const QFileInfo info(target);
    // Short whatever the target is called: a name grown from the target's own would pass
    // the system's limit of 255 bytes for a target name that is long already.
    const QString temp =
        info.dir().filePath(QStringLiteral(".kelvastra-%1-%2.part")
                                .arg(QCoreApplication::applicationPid())
                                .arg(QRandomGenerator::global()->generate(), 0, 16));
    if (Result<> copied = CopyWholeFile(source, temp); !copied) {
        return copied;
    }
    Result<> moved = ReplaceFile(temp, target);
    if (!moved) {
        QFile::remove(temp);
    }
    return moved;
}

ItemResult OpenItem(const LibraryContext& library, const QString& key)
{
    const QString path = StoredPathOfKey(library.attachmentFolder, key);
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        ShowMessage(QStringLiteral("附件库中不存在原文件,打开失败!"), Msg::Information);
        return ItemResult::Missing;
    }
    // Whatever the shell makes of it is its own affair: nothing is waited for or examined.
    Platform::instance().shellOpen(path);
    return ItemResult::Done;
}

ItemResult SaveItemAs(const LibraryContext& library, const QString& key,
                      const QString& proposedName, QString* chosenTarget)
{
    if (chosenTarget) {
        chosenTarget->clear();
    }
    const QString path = StoredPathOfKey(library.attachmentFolder, key);
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        ShowMessage(QStringLiteral("附件库中不存在原文件,复制失败!"), Msg::Information);
        return ItemResult::Missing;
    }
    const QString target = Dialogs::instance().saveFileName(QString(), proposedName, QString());
    if (chosenTarget) {
        *chosenTarget = target;
    }
    if (target.isEmpty()) {
        return ItemResult::Stopped;
    }
    const QFileInfo info(target);
    if (info.exists() || info.isSymLink()) {
        if (ShowMessage(shown(target) + QStringLiteral("文件存在,是否覆盖原文件?"),
                        Msg::YesNo + Msg::Question) != Msg::Yes) {
            return ItemResult::Stopped;
        }
    }
    if (const Result<> copied = CopyReplacing(path, target); !copied) {
        ShowMessage(QStringLiteral("复制失败,无法将文件复制到") + shown(target) +
                        QStringLiteral(":") + copied.error(),
                    Msg::Critical);
        return ItemResult::Failed;
    }
    ShowMessage(QStringLiteral("复制完成,成功将文件复制到") + shown(target), Msg::Information);
    return ItemResult::Done;
}

ItemResult DeleteItem(const LibraryContext& library, const QString& key, const QString& text,
                      const std::function<bool()>& refresh)
{
    if (!MayDelete(library)) {
        return ItemResult::Stopped;
    }
    if (ShowMessage(QStringLiteral("您确定要删除") + text + QStringLiteral("?"),
                    Msg::YesNo + Msg::Question) != Msg::Yes) {
        return ItemResult::Stopped;
    }
    const ItemRemoval removal = RemoveItem(library, StoredNameOfKey(library.attachmentFolder, key));
    if (!removal.rowsDeleted) {
        return ItemResult::Failed; // told by the database; the file stays with its rows
    }
    const StoredFileRelease& released = removal.file;

    const bool refreshed = refresh ? refresh() : true;
    if (released.result == StoredFileRelease::Failed) {
        // The rows are gone, so the item is no longer in the library; what is left is a file
        // the teacher may want to remove by hand, and no success box may hide that.
        ShowMessage(QStringLiteral("积件已从库中删除,但无法删除存储文件:") + shown(released.path) +
                        u'\n' + released.error,
                    Msg::Exclamation);
        return ItemResult::Failed;
    }
    if (!refreshed) {
        // The refresh has told of its failure already. A success box right behind a
        // database error would leave the user unsure which to believe, so none follows;
        // the deletion itself is complete, and a repeated delete of the stale row is harmless.
        return ItemResult::Done;
    }
    ShowMessage(QStringLiteral("删除成功!"), Msg::Information);
    return ItemResult::Done;
}

ItemRemoval RemoveItem(const LibraryContext& library, const QString& stored)
{
    ItemRemoval out;
    DatabaseConnection& db = library.database();
    // Every row naming the stored file goes: an item imported twice under one stored name
    // would otherwise keep a row that points at a deleted file. On SQLite the column's index
    // ignores letter case: the same name compared that way first lets it find the rows.
    const SqlDialect& d = db.dialect();
    const QString saved = QStringLiteral("SaveFileName");
    const bool sqlite = d.engine() == SqlDialect::SQLite;
    const QString where = sqlite
                              ? d.textEquals(saved) + QStringLiteral(" AND ") + d.exactEquals(saved)
                              : d.exactEquals(saved);
    if (!db.Execute(QStringLiteral("DELETE FROM tblAttachment WHERE ") + where,
                    sqlite ? QVariantList{stored, stored} : QVariantList{stored})) {
        return out;
    }
    out.rowsDeleted = true;
    // A name that leads outside the library folder removes its rows but never a file; nor
    // does a name the file system takes for another row's file.
    out.file = ReleaseStoredFile(db, library.attachmentFolder, stored, TrimmedVariant::Ignore);
    return out;
}

bool MayDelete(const LibraryContext& library)
{
    return library.userLevel.trimmed() != QStringLiteral("3");
}
