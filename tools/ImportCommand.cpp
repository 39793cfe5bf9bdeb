// kelvastra-db import: loads files into a library without asking anything, for a teacher
// bringing a whole folder in at once, or a script.

#include "core/Paths.h"
#include "library/ImportFile.h"
#include "storage/DatabaseAddress.h"
#include "storage/DatabaseConnection.h"
#include "storage/Migration.h"
#include "storage/Schema.h"
#include "storage/SharedState.h"
#include "tools/Commands.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

namespace {

// What happens to a file that the library already has from the same user and folder; chosen once
// for the whole batch by --duplicates.
enum class Duplicates
{
    Skip,
    Overwrite,
    Rename
};

// Decides by the chosen policy, without asking anyone: overwrite the earlier item, skip the
// file, or keep both under a numbered name ("名 (2)", then "名 (3)" while that is taken too).
DuplicateResolver resolverFor(Duplicates policy)
{
    // The policy is captured by value, because the resolver is used after this function has
    // returned.
    return [policy](const DuplicateQuestion& question) -> DuplicateAnswer {
        switch (policy) {
        case Duplicates::Overwrite:
            return {DuplicateAnswer::Overwrite, {}};
        case Duplicates::Rename: {
            QString stem = question.sourceName;
            stem.remove(u'.' + question.extension, Qt::CaseSensitive);
            // The new name goes back without its extension: for “课件.txt” in round 1 the answer is
            // “课件 (2)”, in round 2 “课件 (3)”.
            return {DuplicateAnswer::Rename,
                    QStringLiteral("%1 (%2)").arg(stem).arg(question.round + 1)};
        }
        case Duplicates::Skip:
            break;
        }
        // Reached by Skip, and by a value outside the enum too, so nothing is overwritten unless
        // that was chosen.
        return {DuplicateAnswer::Skip, {}};
    };
}

// Replaces each folder by the files directly inside it, sorted by name; subfolders are not
// entered. Other paths keep their place in the list, even when nothing exists there, so that the
// import reports them as it does any other file. A file named twice is listed twice.
QStringList expand(const QStringList& paths)
{
    QStringList files;
    for (const QString& p : paths) {
        const QFileInfo info(p);
        if (info.isDir()) {
            // Without QDir::Hidden in the filter, hidden files in the folder are left out.
            for (const QFileInfo& f :
                 QDir(p).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
                files << f.absoluteFilePath();
            }
        } else {
            files << info.absoluteFilePath();
        }
    }
    return files;
}

// Ordered by kind code, which starts at 1: kind 3 takes index 2, “导入图片”. A new kind needs its
// title here and a wider range check in ImportCommand.
const QStringList kDefaultTitles = {
    QStringLiteral("导入文件夹"),   QStringLiteral("导入文本"),
    QStringLiteral("导入图片"),     QStringLiteral("导入动画,视频"),
    QStringLiteral("导入音频文件"), QStringLiteral("导入Office软件"),
};

} // namespace

// Returns 2 for wrong arguments, 1 when the folder, database or user cannot be used or at least
// one file failed, and 0 when every file was recorded or skipped.
int ImportCommand(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("把文件(或文件夹里的文件)导入积件库,不询问任何问题。"));
    parser.addHelpOption();
    const QCommandLineOption database(QStringLiteral("database"),
                                      QStringLiteral("积件库的数据库文件或服务器地址。"),
                                      QStringLiteral("PATH"));
    const QCommandLineOption attachments(
        QStringLiteral("attachments"),
        QStringLiteral("积件文件夹(服务器数据库必须给出;文件数据库默认是它旁边的 Attachment)。"),
        QStringLiteral("DIR"));
    const QCommandLineOption user(QStringLiteral("user"),
                                  QStringLiteral("记录为导入者的用户名(必须是库里的用户)。"),
                                  QStringLiteral("NAME"));
    const QCommandLineOption kind(
        QStringLiteral("kind"),
        QStringLiteral("种类代码:1 文件夹 2 文本 3 图片 4 动画,视频 5 音频 6 Office软件。"),
        QStringLiteral("K"));
    const QCommandLineOption title(QStringLiteral("title"),
                                   QStringLiteral("记录的标题(默认按种类,例如“导入图片”)。"),
                                   QStringLiteral("T"));
    const QCommandLineOption duplicates(
        QStringLiteral("duplicates"),
        QStringLiteral("同一用户从同一文件夹导入过同名文件时:skip 跳过(默认),overwrite 覆盖,rename "
                       "另取名“名 (2)”。"),
        QStringLiteral("POLICY"), QStringLiteral("skip"));
    parser.addOptions({database, attachments, user, kind, title, duplicates});
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("要导入的文件或文件夹。"),
                                 QStringLiteral("FILE..."));
    parser.process(arguments);

    bool kindOk = false;
    // A missing --kind reads as empty text, which fails to convert, so the check below catches it
    // together with words and out-of-range numbers.
    const int kindCode = parser.value(kind).toInt(&kindOk);
    if (!parser.isSet(database) || !parser.isSet(user) || !kindOk || kindCode < 1 || kindCode > 6 ||
        parser.positionalArguments().isEmpty()) {
        Err() << "用法:kelvastra-db import --database PATH --user NAME --kind 1-6 [--title T] "
                 "[--duplicates skip|overwrite|rename] FILE..."
              << Qt::endl;
        return 2;
    }
    Duplicates policy = Duplicates::Skip;
    const QString policyText = parser.value(duplicates);
    if (policyText == QStringLiteral("overwrite")) {
        policy = Duplicates::Overwrite;
    } else if (policyText == QStringLiteral("rename")) {
        policy = Duplicates::Rename;
    } else if (policyText != QStringLiteral("skip")) {
        // The spelling must match exactly: “Skip” with a capital is refused rather than taken as
        // the default.
        Err() << "--duplicates 只能是 skip、overwrite 或 rename" << Qt::endl;
        return 2;
    }

    const QString path = parser.value(database);
    QString folder = parser.value(attachments);
    // An --attachments option with an empty value counts as not given here.
    if (folder.isEmpty()) {
        folder = DefaultLibraryFolder(path);
    }
    // The folder has to exist already; a mistyped path ends the command instead of starting a new
    // folder. It is empty when a server database came without --attachments.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        Err() << "积件文件夹不存在:"
              << (folder.isEmpty() ? QStringLiteral("(服务器数据库请用 --attachments 指定)")
                                   : folder)
              << Qt::endl;
        return 1;
    }

    // Whichever way this returns, the connection goes before the application does.
    struct Cleanup
    {
        // Declared before the recordset below, and so destroyed after it: the recordset is gone
        // before its connection closes.
        ~Cleanup() { Shared().currentDb.reset(); }
    } cleanup;
    SharedState& s = Shared();
    // ImportFileEx is not passed the connection, the folder or the user name. They reach it
    // through the shared state, so all three must be set before the loop.
    s.currentDb = std::make_unique<DatabaseConnection>(path);
    s.AttachmentFolder = WithTrailingSeparator(QDir(folder).absolutePath());
    DatabaseConnection& db = *s.currentDb;
    // The command prints failures itself, from openError() and from each file's outcome.
    db.setReportErrors(false);
    if (!db.isOpen()) {
        Err() << "无法打开数据库 " << ShownDatabase(path) << ":" << db.openError() << Qt::endl;
        return 1;
    }
    // The name is bound as a value and not pasted into the SQL, so a quote in it cannot break the
    // statement.
    Recordset who = db.OpenRecordset(QStringLiteral("SELECT * FROM tblUser WHERE ") +
                                         db.dialect().textEquals(QStringLiteral("UserName")),
                                     {parser.value(user)});
    if (who.RecordCount() != 1) {
        Err() << "库里没有用户“" << parser.value(user) << "”" << Qt::endl;
        return 1;
    }
    s.CurrentUserName = parser.value(user);
    const QString itemTitle =
        parser.isSet(title) ? parser.value(title) : kDefaultTitles.at(kindCode - 1);

    // The list is complete before the first import, so files that the imports themselves create
    // cannot join it, even if the library folder is among the arguments.
    const QStringList files = expand(parser.positionalArguments());
    int imported = 0, skipped = 0, failed = 0;
    QElapsedTimer clock;
    clock.start();
    const DuplicateResolver resolve = resolverFor(policy);
    for (const QString& file : files) {
        // A failure is counted and the loop goes on: one bad file does not keep the rest out of
        // the library.
        const ImportOutcome out = ImportFileEx(file, kindCode, itemTitle, resolve);
        switch (out.result) {
        case ImportOutcome::Recorded:
            ++imported;
            // tst_ServerAway finds the recorded files by this line's opening words and its arrow,
            // and compares the path in native separators; a change of wording has to be made there
            // too.
            Out() << "已导入:" << QDir::toNativeSeparators(file) << " → " << out.storedName << '\n';
            break;
        case ImportOutcome::Declined:
            // A skipped file is not a failure and leaves the exit code at 0.
            ++skipped;
            Out() << "已跳过(库里已有同名文件):" << QDir::toNativeSeparators(file) << '\n';
            break;
        case ImportOutcome::Failed:
            ++failed;
            // Only the error text is printed, so the path that tst_ServerAway reads from this line
            // must come from that text.
            Err() << "失败:" << out.error << '\n';
            break;
        }
    }
    // The clock counts milliseconds: 12345 is shown as 12.3 seconds.
    Out() << QStringLiteral("导入 %1 个,跳过 %2 个,失败 %3 个,用时 %4 秒")
                 .arg(imported)
                 .arg(skipped)
                 .arg(failed)
                 .arg(clock.elapsed() / 1000.0, 0, 'f', 1)
          << Qt::endl;
    // Qt::endl above flushed standard output only; the failure lines ended in a plain newline and
    // may still be buffered.
    Err().flush();
    // One failed file among a thousand is enough for 1, so a script notices an incomplete batch.
    return failed ? 1 : 0;
}
