/*
 * Runs a single-file import as an ImportBatch of one, so that lone files and batches follow the
 * same path. ImportFile takes the current library and the user's own answers, passes through
 * ImportFileEx, which turns the path into native bytes, and ends in ImportNativeFileEx. The
 * outcome comes back through the batch's callback. The name helpers work on strings alone.
 */
#include "library/ImportFile.h"

#include "core/Messages.h"
#include "core/Seams.h"
#include "library/ImportBatch.h"
#include "storage/SharedState.h"
#include "users/LocateDatabase.h"

#include <QFile>
#include <algorithm>

QString NameStem(const QDateTime& when)
{
    // The stem has 16 to 18 digits, since the trailing month and second are unpadded: December at
    // second 30 adds "1230". Two calls within one second give the same stem, so it is not unique
    // by itself.
    return when.toString(QStringLiteral("yyyyMMddHHmmss")) + QString::number(when.date().month()) +
           QString::number(when.time().second());
}

QString ParentFolderOf(const QString& path)
{
    qsizetype cut = path.lastIndexOf(u'/');
#ifdef Q_OS_WIN
    // The later separator of either kind wins: "D:\a/b.txt" gives "D:\a".
    cut = std::max(cut, path.lastIndexOf(u'\\'));
#endif
    if (cut < 0) {
        return {};
    }
    // Without this case "/a.txt" would give an empty folder, the same as a path with no separator.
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
        // Only the form of the name is checked here; if it is taken too, the resolver is asked
        // again.
        if (IsUsableNewName(typed)) {
            return {DuplicateAnswer::Rename, typed};
        }
        ShowMessage(QStringLiteral("文件名中不能含有“/”或“\\”,也不能是“..”,请重新输入!"),
                    Msg::Exclamation);
        proposal = typed;
    }
}

bool IsUsableNewName(const QString& name)
{
    return !name.contains(u'/') && !name.contains(u'\\') && name != QStringLiteral("..") &&
           name != QStringLiteral(".") && !name.contains(QChar(0));
}

ImportOutcome ImportFileEx(const LibraryContext& library, const QString& path, int kind,
                           const QString& title, const DuplicateResolver& resolve,
                           const ImportProgress& progress)
{
    return ImportNativeFileEx(library, QFile::encodeName(path), kind, title, resolve, progress);
}

ImportOutcome ImportFileAsEx(const LibraryContext& library, const QString& path,
                             const ImportedAs& as, int kind, const QString& title,
                             const DuplicateResolver& resolve, const ImportProgress& progress)
{
    ImportOutcome outcome;
    // Declared after outcome, which the callback writes by reference, so outcome outlives the
    // batch and its destructor.
    ImportBatch batch(library, [&](int, const ImportOutcome& out) { outcome = out; });
    batch.addAs(0, QFile::encodeName(path), as, kind, title, resolve, progress);
    // A file may still be waiting after addAs; without this, outcome could be returned as its
    // default, Failed.
    batch.finish();
    return outcome;
}

ImportOutcome ImportNativeFileEx(const LibraryContext& library, const QByteArray& nativePath,
                                 int kind, const QString& title, const DuplicateResolver& resolve,
                                 const ImportProgress& progress)
{
    ImportOutcome outcome;
    ImportBatch batch(library, [&](int, const ImportOutcome& out) { outcome = out; });
    batch.add(0, nativePath, kind, title, resolve, progress);
    batch.finish();
    return outcome;
}

bool ImportFile(const QString& path, int kind, const QString& title)
{
    // Before any login (a file handed to the program) the library is located first.
    if (Shared().AttachmentFolder.isEmpty()) {
        LocateDatabase();
    }
    const ImportOutcome out =
        ImportFileEx(CurrentLibrary(), path, kind, title, AskUserAboutDuplicate);
    // Declined also returns false, but without a message, as the user chose it.
    if (out.result == ImportOutcome::Failed) {
        ShowMessage(out.error, Msg::Critical);
    }
    return out.result == ImportOutcome::Recorded;
}
