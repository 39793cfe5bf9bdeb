/*
 * Makes a new folder on the desktop and copies the stored file of each ticked row into it, one
 * after another, then tells the user the result. BuildFolder drives the rest: it makes the folder
 * first, adds up the sizes, copies row by row while reporting to the watcher, and removes the
 * folder again when no copy succeeded. A failed row does not end the build; its reason is
 * collected and shown at the end. The caller's lastBuildFolder follows the folder's life, so after
 * a successful build it still names the folder for the player.
 */
#include "courseware/BuildOperation.h"

#include "core/FileCopy.h"
#include "core/Messages.h"
#include "core/Seams.h"
#include "library/ItemOperations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <direct.h>
#else
#include <sys/stat.h>
#include <sys/types.h>
#endif

namespace {

const QString kAskToShow = QStringLiteral("\r\n\r\n是否现在查看演示?");

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// A NUL goes too, because it would end the path early in the system call. "a/b" becomes "ab".
QString withoutSeparators(QString text)
{
    text.remove(u'/').remove(u'\\').remove(QChar(0));
    return text;
}

// 0 when made, else errno: EEXIST when anything stands there already.
int makeFolder(const QString& path)
{
#ifdef Q_OS_WIN
    // The system's own call is used for its errno: MakeFreeBuildFolder must tell EEXIST from other
    // failures and shows the reason to the user.
    const int rc = ::_wmkdir(reinterpret_cast<const wchar_t*>(shown(path).utf16()));
#else
    const int rc = ::mkdir(QFile::encodeName(path).constData(), 0777);
#endif
    return rc == 0 ? 0 : errno;
}

bool anythingAt(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink(); // a dangling link holds its name too
}

// A copy reaches its name only when complete: a later row of the same name replaces an
// earlier copy, and a copy that fails half way leaves the earlier one standing.
Result<> copyInto(const QString& source, const QString& folder, const QString& name,
                  const std::function<void(qint64, qint64)>& progress)
{
    // The temporary file lies in the build folder itself, so taking the final name moves no data
    // between disks. Process id and random number keep it apart from other names there.
    const QString temp = folder + QStringLiteral("/.build-%1-%2.part")
                                      .arg(QCoreApplication::applicationPid())
                                      .arg(QRandomGenerator::global()->generate(), 0, 16);
    if (Result<> copied = CopyWholeFile(source, temp, progress); !copied) {
        return copied;
    }
    Result<> moved = ReplaceFile(temp, folder + u'/' + name);
    if (!moved) {
        // A leftover would also keep rmdir from removing the folder of a build without copies.
        QFile::remove(temp);
    }
    return moved;
}

QString failureLines(const QStringList& failures)
{
    QString text;
    for (const QString& f : failures) {
        text += QStringLiteral("\r\n") + f;
    }
    return text;
}

} // namespace

QString BuildDesktopFolder()
{
    const QString desktop = Platform::instance().desktopFolder();
    if (!desktop.isEmpty() && QFileInfo(desktop).isDir()) {
        return QDir::cleanPath(desktop);
    }
    return QDir::homePath();
}

QString BuildFolderCandidate(const QString& desktop, const QString& userName,
                             const QString& fixedText, int suffix)
{
    QString folder = QDir::cleanPath(QDir::fromNativeSeparators(desktop));
    // cleanPath drops a trailing separator except on a root such as "/", which must not get a
    // second one.
    if (!folder.endsWith(u'/')) {
        folder += u'/';
    }
    // A user name is a name, never a way into another folder.
    return folder + withoutSeparators(userName) + fixedText +
           (suffix > 0 ? QString::number(suffix) : QString());
}

Result<QString> MakeFreeBuildFolder(const QString& desktop, const QString& userName,
                                    const QString& fixedText)
{
    // There is no upper limit: the loop ends with a folder made or with a failure other than
    // EEXIST, such as a desktop that does not exist.
    for (int suffix = 0;; ++suffix) {
        const QString candidate = BuildFolderCandidate(desktop, userName, fixedText, suffix);
        // A file of that name on the desktop takes the name as a folder would.
        if (anythingAt(candidate)) {
            continue;
        }
        // The test above only skips names known to be taken. Making the folder is what claims the
        // name, since it fails if another program was quicker.
        const int failure = makeFolder(candidate);
        if (failure == 0) {
            return candidate;
        }
        if (failure == EEXIST) {
            continue; // made by someone else just now
        }
        return Fail(shown(candidate) + QStringLiteral(":") +
                    QString::fromLocal8Bit(std::strerror(failure)));
    }
}

QString BuildCopyName(const QString& fileName, const QString& fallback)
{
    QString name;
    // NULs go before the split, so that dots parted only by one are still recognised as "..". The
    // parts left are joined without a separator: "../a\b.txt" gives "ab.txt".
    const QStringList parts =
        QString(fileName).replace(u'\\', u'/').remove(QChar(0)).split(u'/', Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        if (part != QStringLiteral(".") && part != QStringLiteral("..")) {
            name += part;
        }
    }
    return name.isEmpty() ? fallback : name;
}

BuildOutcome BuildFolder(const LibraryContext& library, const QString& fixedText,
                         const QVector<BuildItem>& ticked, QString& lastBuildFolder,
                         const BuildWatcher& watcher)
{
    BuildOutcome out;
    auto copyingDone = [&] {
        if (watcher.copyingDone) {
            watcher.copyingDone();
        }
    };
    const Result<QString> made =
        MakeFreeBuildFolder(BuildDesktopFolder(), library.userName, fixedText);
    if (!made) {
        out.result = BuildOutcome::FolderFailed;
        copyingDone();
        ShowMessage(QStringLiteral("无法建立文件夹") + made.error(), Msg::Critical);
        return out;
    }
    const QString folder = *made;
    lastBuildFolder = folder;
    // rmdir removes only an empty folder, so this is for builds in which no copy reached its name.
    auto removeFolder = [&] {
        QDir().rmdir(folder);
        lastBuildFolder.clear();
    };

    // out.result needs no setting here, as it starts as NothingTicked.
    if (ticked.isEmpty()) {
        removeFolder();
        copyingDone();
        ShowMessage(QStringLiteral("构造失败,没有选择文件无法构造!"), Msg::Information);
        return out;
    }

    // The stored files once, read before the first copy, for the progress in bytes.
    QStringList sources;
    // Runs parallel to sources and ticked, one entry per row. A row without a regular file counts
    // 0, so total covers only what can be copied.
    QVector<qint64> sizes;
    qint64 total = 0;
    for (const BuildItem& item : ticked) {
        // Empty for a key that leads elsewhere.
        sources << StoredPathOfKey(library.attachmentFolder, item.key);
        const QFileInfo info(sources.last());
        sizes << (!sources.last().isEmpty() && info.isFile() ? info.size() : 0);
        total += sizes.last();
    }

    qint64 doneBefore = 0;
    for (int i = 0; i < ticked.size(); ++i) {
        const BuildItem& item = ticked.at(i);
        const QString& source = sources.at(i);
        if (watcher.rowStarted) {
            watcher.rowStarted(i, int(ticked.size()), item.fileName);
        }
        // A folder or a dangling link passes this test and is left to the copy to deal with; only
        // a row with nothing at its path counts as missing.
        if (source.isEmpty() || !anythingAt(source)) {
            out.missing << item.fileName;
            ShowMessage(QStringLiteral("附件库中不存在原文件,") + item.fileName +
                            QStringLiteral("文件组成积件失败失败!"),
                        Msg::Information);
        } else {
            const QString name = BuildCopyName(item.fileName, QFileInfo(source).fileName());
            // The copy reports bytes of its own file, and doneBefore adds the rows before it. With
            // files of 100 and 300 bytes, 50 bytes into the second reports 150 of 400.
            const Result<> copied = copyInto(source, folder, name, [&](qint64 done, qint64) {
                if (watcher.progress) {
                    watcher.progress(doneBefore + done, total);
                }
            });
            if (copied) {
                ++out.copied;
            } else {
                out.failures << item.fileName + QStringLiteral(":") + copied.error();
            }
            // The size counts even when the copy failed; otherwise the progress could never reach
            // total. Missing rows have size 0 and need no such step.
            doneBefore += sizes.at(i);
            if (watcher.progress) {
                watcher.progress(doneBefore, total);
            }
        }
        // Not asked after the last row: nothing is left to stop then, and the build counts as
        // complete.
        if (i + 1 < ticked.size() && watcher.stopRequested && watcher.stopRequested()) {
            out.stopped = true;
            break;
        }
    }

    // This must come before the closing messages: BuilderWindow hides its progress dialog here,
    // which would otherwise still be up beside them.
    copyingDone();
    // A single copy is enough to keep the folder, even if the user stopped or other rows failed.
    if (out.copied == 0) {
        out.result = BuildOutcome::NoneCopied;
        // Nothing of the build is left: any copy not complete has been removed again.
        removeFolder();
        // Only failures are listed; each missing row already had its own message during the loop.
        ShowMessage((out.stopped ? QStringLiteral("构造已停止,没有一个文件复制到积件文件夹!")
                                 : QStringLiteral("构造失败,没有一个文件能复制到积件文件夹!")) +
                        failureLines(out.failures),
                    out.stopped ? Msg::Information : Msg::Critical);
        return out;
    }

    out.result = BuildOutcome::Built;
    out.folder = folder;
    if (!out.failures.isEmpty()) {
        ShowMessage(QStringLiteral("以下文件没有复制到积件文件夹:") + failureLines(out.failures),
                    Msg::Exclamation);
    }
    const QString told = out.stopped ? QStringLiteral("构造已停止,已复制的文件保存在")
                                     : QStringLiteral("构造成功,积件文件夹保存在");
    // Anything but Yes leaves showNow false. The folder and lastBuildFolder stay in either case.
    out.showNow =
        ShowMessage(told + shown(folder) + kAskToShow, Msg::YesNo + Msg::Exclamation) == Msg::Yes;
    return out;
}
