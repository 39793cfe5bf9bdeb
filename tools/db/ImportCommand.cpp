// kelvastra-db import: loads files into a library without asking anything, for a teacher
// bringing a whole folder in at once, or a script.

#include "core/NativeFolder.h"
#include "core/PasswordHash.h"
#include "core/Paths.h"
#include "library/ImportBatch.h"
#include "library/ImportFile.h"
#include "library/ImportTally.h"
#include "storage/DatabaseAddress.h"
#include "storage/DatabaseConnection.h"
#include "storage/LibraryContext.h"
#include "storage/LibraryShape.h"
#include "storage/Migration.h"
#include "storage/Schema.h"
#include "tools/db/CommandLine.h"
#include "tools/db/Commands.h"
#include "tools/db/OpenedLibrary.h"
#include "tools/db/TerminalPassword.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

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
    return [policy](const DuplicateQuestion& question) -> DuplicateAnswer {
        switch (policy) {
        case Duplicates::Overwrite:
            return {DuplicateAnswer::Overwrite, {}};
        case Duplicates::Rename: {
            QString stem = question.sourceName;
            stem.remove(u'.' + question.extension, Qt::CaseSensitive);
            return {DuplicateAnswer::Rename,
                    QStringLiteral("%1 (%2)").arg(stem).arg(question.round + 1)};
        }
        case Duplicates::Skip:
            break;
        }
        return {DuplicateAnswer::Skip, {}};
    };
}

// A file to import, by the bytes the system names it with, and as it reads.
struct Source
{
    QByteArray native;
    QString shown;
    bool legacyName = false; // not UTF-8, read as GB18030
};

// What the files named come to: the files to import, and what a folder held that is not
// imported, each by its name as it reads.
struct Listing
{
    QList<Source> files;
    QStringList legacyNames;
    QStringList subfolders;
    QStringList hidden;
    QStringList special;
};

Source sourceOf(const QByteArray& native)
{
    Source s;
    s.native = native;
    s.shown = QDir::toNativeSeparators(DecodeNativeName(native, &s.legacyName));
    return s;
}

// The bytes an argument came as: an argument that was not UTF-8 decodes to a text that
// names no file, so its bytes are taken from the raw arguments.
QByteArray nativeArgument(const QString& argument)
{
    const QByteArray encoded = QFile::encodeName(argument);
    if (QFile::decodeName(encoded) == argument && !argument.contains(QChar::ReplacementCharacter)) {
        return encoded;
    }
    for (const QByteArray& raw : RawArguments()) {
        if (QFile::decodeName(raw) == argument) {
            return raw;
        }
    }
    return encoded;
}

// The plain files directly inside a folder, read by the bytes of their names, so that names
// from a Chinese Windows computer are found too; the rest is counted, not imported.
void listFolder(const QByteArray& folder, Listing& out)
{
    const NativeFolderListing listed = ListNativeFolder(folder);
    for (const NativeFile& f : listed.files) {
        out.files << sourceOf(f.native);
    }
    out.subfolders << listed.subfolders;
    out.hidden << listed.hidden;
    out.special << listed.special;
}

bool isFolder(const QByteArray& native)
{
#ifdef Q_OS_UNIX
    struct stat st;
    return ::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode);
#else
    return QFileInfo(QFile::decodeName(native)).isDir();
#endif
}

Listing expand(const QStringList& paths)
{
    Listing out;
    QByteArray here; // the working folder, asked for once for all the relative paths
    for (const QString& p : paths) {
        QByteArray native = nativeArgument(p);
        if (QDir::isRelativePath(QFile::decodeName(native))) {
            if (here.isEmpty()) {
                here = QFile::encodeName(QDir::currentPath()) + '/';
            }
            native = here + native;
        }
        if (isFolder(native)) {
            listFolder(native, out);
        } else {
            out.files << sourceOf(native);
        }
    }
    for (const Source& s : out.files) {
        if (s.legacyName) {
            out.legacyNames << s.shown;
        }
    }
    return out;
}

// Whether the library is a file database that the user running this owns.
bool ownsLibraryFile(const QString& path)
{
    if (IsServerAddress(path)) {
        return false;
    }
#ifdef Q_OS_UNIX
    return QFileInfo(path).ownerId() == ::getuid();
#else
    return false;
#endif
}

const QStringList kDefaultTitles = {
    QStringLiteral("导入文件夹"),   QStringLiteral("导入文本"),
    QStringLiteral("导入图片"),     QStringLiteral("导入动画,视频"),
    QStringLiteral("导入音频文件"), QStringLiteral("导入Office软件"),
};

} // namespace

int ImportCommand(const QStringList& arguments)
{
    const CommandSpec spec{
        QStringLiteral("import"),
        QStringLiteral("--database PATH --user NAME --kind 1-6 [--title T] "
                       "[--duplicates skip|overwrite|rename] [--password-stdin] FILE..."),
        QStringLiteral("把文件(或文件夹里的文件)导入积件库,不询问任何问题。"),
        {CommandOption::Database, CommandOption::Attachments, CommandOption::User,
         CommandOption::Kind, CommandOption::Title, CommandOption::Duplicates,
         CommandOption::PasswordStdin},
        {{QStringLiteral("FILE..."), QStringLiteral("要导入的文件或文件夹")}},
        -1,
        false};
    QCommandLineParser parser;
    QStringList files;
    if (const auto code = ParseCommand(parser, spec, arguments, files)) {
        return *code;
    }
    bool kindOk = false;
    const int kindCode = OptionValue(parser, CommandOption::Kind).toInt(&kindOk);
    if (!OptionSet(parser, CommandOption::Database) || !OptionSet(parser, CommandOption::User) ||
        !kindOk || kindCode < 1 || kindCode > 6) {
        Err() << UsageLine(spec) << Qt::endl;
        return 2;
    }
    Duplicates policy = Duplicates::Skip;
    const QString policyText = OptionValue(parser, CommandOption::Duplicates);
    if (policyText == QStringLiteral("overwrite")) {
        policy = Duplicates::Overwrite;
    } else if (policyText == QStringLiteral("rename")) {
        policy = Duplicates::Rename;
    } else if (policyText != QStringLiteral("skip")) {
        Err() << "--duplicates 只能是 skip、overwrite 或 rename" << Qt::endl;
        return 2;
    }

    const QString path = AbsoluteLibraryPath(OptionValue(parser, CommandOption::Database));
    const QString folder =
        ExistingLibraryFolder(LibraryFolderOption(parser, CommandOption::Attachments, path));
    if (folder.isEmpty()) {
        return 1;
    }

    const std::optional<OpenedLibrary> opened = OpenedLibrary::open(path, folder);
    if (!opened) {
        return 1;
    }
    DatabaseConnection& db = opened->db();
    if (const QString problem = LibraryShapeProblem(db); !problem.isEmpty()) {
        Err() << NotALibraryMessage(path, problem) << Qt::endl;
        return 1;
    }
    Recordset who = db.OpenRecordset(QStringLiteral("SELECT * FROM tblUser WHERE ") +
                                         db.dialect().textEquals(QStringLiteral("UserName")),
                                     {OptionValue(parser, CommandOption::User)});
    if (who.RecordCount() != 1) {
        Err() << "库里没有用户“" << OptionValue(parser, CommandOption::User) << "”" << Qt::endl;
        return 1;
    }
    // Imports are recorded in that user's name: whoever may not sign in as the user may not
    // import as the user either. The owner of a library file needs no password, since the
    // file's permissions let him change it anyway.
    if (!ownsLibraryFile(path)) {
        QString typed;
        const bool read = OptionSet(parser, CommandOption::PasswordStdin)
                              ? ReadStdinLine(typed)
                              : ReadHiddenLine(QStringLiteral("用户“%1”的密码:")
                                                   .arg(OptionValue(parser, CommandOption::User)),
                                               typed);
        if (!read) {
            Err() << "没有读到用户“" << OptionValue(parser, CommandOption::User) << "”的密码。"
                  << Qt::endl;
            return 1;
        }
        if (!VerifyPassword(who.Fields(QStringLiteral("Password")).toString(), typed)) {
            Err() << "用户“" << OptionValue(parser, CommandOption::User)
                  << "”的密码不对,没有导入任何文件。" << Qt::endl;
            return 1;
        }
    }
    const LibraryContext library =
        opened->context(OptionValue(parser, CommandOption::User),
                        who.Fields(QStringLiteral("UserLevel")).toString());
    const QString itemTitle = OptionSet(parser, CommandOption::Title)
                                  ? OptionValue(parser, CommandOption::Title)
                                  : kDefaultTitles.at(kindCode - 1);

    const Listing listing = expand(files);
    ImportTally tally; // a server that goes away half way fails the rest: all are named
    QElapsedTimer clock;
    clock.start();
    const DuplicateResolver resolve = resolverFor(policy);
    const auto settled = [&](int i, const ImportOutcome& out) {
        const QString file = QDir::toNativeSeparators(listing.files.at(i).shown);
        tally.settle(file, out, listing.files.at(i).legacyName);
        switch (out.result) {
        case ImportOutcome::Recorded:
            Out() << "已导入:" << file << " → " << out.storedName << '\n';
            break;
        case ImportOutcome::Declined:
            Out() << "已跳过(库里已有同名文件):" << file << '\n';
            break;
        case ImportOutcome::Failed:
            // Whole lines only: the database driver's own warnings go to the same stream.
            Err() << "失败:" << file << ":" << out.error << '\n';
            Err().flush();
            break;
        }
    };
    {
        ImportBatch batch(library, settled);
        for (int i = 0; i < listing.files.size(); ++i) {
            batch.add(i, listing.files.at(i).native, kindCode, itemTitle, resolve);
        }
        batch.finish();
    }
    Out() << QStringLiteral("导入 %1 个,跳过 %2 个,失败 %3 个,用时 %4 秒")
                 .arg(tally.imported)
                 .arg(tally.declined.size())
                 .arg(tally.failures.size())
                 .arg(clock.elapsed() / 1000.0, 0, 'f', 1)
          << Qt::endl;
    const auto tell = [](const QString& what, const QStringList& names) {
        if (!names.isEmpty()) {
            Out() << what.arg(names.size()) << names.join(QStringLiteral("、")) << '\n';
        }
    };
    QStringList notRecorded;
    for (const ImportTally::Failure& f : tally.failures) {
        notRecorded << f.name;
    }
    tell(QStringLiteral("没有记录进积件库的文件 %1 个:"), notRecorded);
    tell(QStringLiteral("文件名不是 UTF-8、按 GB18030 读出的文件 %1 个:"), listing.legacyNames);
    tell(QStringLiteral("未导入的子文件夹 %1 个:"), listing.subfolders);
    tell(QStringLiteral("未导入的隐藏文件 %1 个:"), listing.hidden);
    tell(QStringLiteral("未导入的特殊文件(管道、套接字等)%1 个:"), listing.special);
    Out().flush();
    Err().flush();
    return tally.failures.isEmpty() ? 0 : 1;
}
