/*
 * Builds courseware folders from ticked library rows on disk and compares the returned outcome,
 * the recorded dialogs and the files left behind. Desk prepares a world: its constructor sets the
 * shared user name and library folder, tick and tickStored add rows, and build hands those rows to
 * BuildFolder together with the remembered last folder. Tests that end in a question set the
 * dialog answer before calling build, then read the prompts and the folder listing. Folder naming,
 * the desktop fallback and copy names are also tested directly through tables, without a Desk.
 */
#include "core/Messages.h"
#include "courseware/BuildOperation.h"
#include "storage/SharedState.h"
#include "support/TestWorld.h"
#include "support/UnprivilegedRun.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

const QString kUser = QStringLiteral("王老师");
// %1 takes the name the row was imported with, not its stored name.
const QString kMissingFile = QStringLiteral("附件库中不存在原文件,%1文件组成积件失败失败!");

// A teacher's library folder and desktop; items are stored files with the name they were
// imported with, ticked in the order added.
struct Desk
{
    // The user name and library folder live in Shared(), not in Desk, so constructing a second
    // Desk redirects both; finish with the first one before creating another. The trailing slash
    // matters because stored names are appended to AttachmentFolder without a separator.
    Desk()
    {
        Shared().CurrentUserName = kUser;
        Shared().AttachmentFolder = world.path(QStringLiteral("Attachment")) + u'/';
        QDir().mkpath(Shared().AttachmentFolder);
    }
    QString desktop() const { return world.platform.desktop; }
    // Uses kUser, so it no longer matches the build once a test changes Shared().CurrentUserName.
    QString firstFolder() const { return desktop() + u'/' + kUser + kCoursewareFolderText; }
    // A ticked row whose stored file holds contents.
    void tick(const QString& fileName, const QByteArray& contents)
    {
        // Numbering by row count keeps stored names distinct even when two rows share an import
        // name. Rows added with tickStored count too: after three rows of either kind the next
        // file is s3.dat.
        const QString stored = QStringLiteral("s%1.dat").arg(ticked.size());
        world.writeFile(QStringLiteral("Attachment/") + stored, contents);
        tickStored(stored, fileName);
    }
    // A ticked row of that stored name, whatever is or is not stored under it.
    void tickStored(const QString& stored, const QString& fileName)
    {
        // Plain concatenation keeps any "../" in the stored name, which lets a test pass a key
        // that leads out of the library folder.
        ticked.append({Shared().AttachmentFolder + stored, fileName});
    }
    // BuildFolder may change last, so a second call on the same Desk starts from what the first
    // one left there. The default watcher has no callbacks set.
    BuildOutcome build(const BuildWatcher& watcher = {})
    {
        return BuildFolder(CurrentLibrary(), kCoursewareFolderText, ticked, last, watcher);
    }
    // Every entry of a folder, hidden ones too, as "name=contents" (folders as "name/").
    static QStringList contents(const QString& folder)
    {
        // A folder that does not exist gives an empty list, just like an empty one. Sorting by
        // name fixes the order for comparisons, and listing hidden and system entries means stray
        // leftovers show up too. A file that cannot be opened reads as "?".
        QStringList out;
        const QDir dir(folder);
        for (const QFileInfo& info : dir.entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                           QDir::System | QDir::NoDotAndDotDot,
                                                       QDir::Name)) {
            if (info.isDir()) {
                out << info.fileName() + u'/';
                continue;
            }
            QFile f(info.filePath());
            out << info.fileName() + u'=' +
                       QString::fromUtf8(f.open(QIODevice::ReadOnly) ? f.readAll() : "?");
        }
        return out;
    }
    QString successPrompt(const QString& folder) const
    {
        // The prompt shows native separators, while the folder passed in uses forward slashes.
        return QStringLiteral("构造成功,积件文件夹保存在") + QDir::toNativeSeparators(folder) +
               QStringLiteral("\r\n\r\n是否现在查看演示?");
    }

    TestWorld world;
    // Each row is the full path of the stored file, called key, followed by the import name.
    QVector<BuildItem> ticked;
    // Holds the new folder after a successful build and is emptied when nothing was ticked or
    // nothing was copied. It keeps its earlier value when the folder could not be made.
    QString last; // LastBuildFolder
};

} // namespace

// Qt Test runs the private slots, and a slot ending in _data fills the table for the slot of the
// same name without that ending. Tests construct their own world, so none relies on what another
// left on disk.
class tst_BuildOperation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void folderTakesTheFirstFreeName_data();
    void folderTakesTheFirstFreeName();
    void desktopFallsBackToTheHomeFolder_data();
    void desktopFallsBackToTheHomeFolder();
    void copyNameNeverLeavesTheFolder_data();
    void copyNameNeverLeavesTheFolder();
    void buildCopiesTheTickedRowsAndAsksToShowThem_data();
    void buildCopiesTheTickedRowsAndAsksToShowThem();
    void laterRowOfTheSameNameWins();
    void missingFileIsToldPerRowAndTheRestIsCopied();
    void nothingTickedLeavesNoFolder();
    void noneCopiedRemovesTheFolderAndReportsFailure_data();
    void noneCopiedRemovesTheFolderAndReportsFailure();
    void namesFromRowsStayInsideTheFolder();
    void failedCopyIsNamedWithItsReason_data();
    void failedCopyIsNamedWithItsReason();
    void folderThatCannotBeMadeIsReported();
    void stoppedBuildKeepsWhatWasCopied();
    void progressCountsTheBytesOfEveryRow();
};

// The first choice is the user name plus the fixed text with no number; after that 1, 2 and so on
// are appended directly.
void tst_BuildOperation::folderTakesTheFirstFreeName_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QStringList>("folders"); // standing on the desktop before the build
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("expected");
    const QString name = kUser + kCoursewareFolderText;
    QTest::newRow("clean desktop") << kUser << QStringList() << QStringList() << name;
    QTest::newRow("second build") << kUser << QStringList{name} << QStringList() << name + "1";
    QTest::newRow("third build") << kUser << QStringList{name, name + "1"} << QStringList()
                                 << name + "2";
    // With the bare name and 2 taken, 1 is the lowest free number, so the search cannot simply
    // continue from the highest one or from a count of folders.
    QTest::newRow("a gap is filled")
        << kUser << QStringList{name, name + "2"} << QStringList() << name + "1";
    QTest::newRow("a file takes the name too")
        << kUser << QStringList() << QStringList{name} << name + "1";
    // The bare name and 1 to 9 are all taken, which forces the step to two digits.
    QTest::newRow("no leading zeros")
        << kUser << QStringList{name,       name + "1", name + "2", name + "3", name + "4",
                                name + "5", name + "6", name + "7", name + "8", name + "9"}
        << QStringList() << name + "10";
    // Both kinds of slash are dropped and the dots stay: "../王/老\师" becomes "..王老师". Joined to the
    // rest of the name, the dots no longer mean the parent folder.
    QTest::newRow("separators in the user name")
        << QStringLiteral("../王/老\\师") << QStringList() << QStringList()
        << QStringLiteral("..王老师") + kCoursewareFolderText;
}

void tst_BuildOperation::folderTakesTheFirstFreeName()
{
    QFETCH(QString, user);
    QFETCH(QStringList, folders);
    QFETCH(QStringList, files);
    QFETCH(QString, expected);
    TestWorld world;
    QDir desktop(world.platform.desktop);
    for (const QString& f : folders) {
        QVERIFY(desktop.mkdir(f));
    }
    for (const QString& f : files) {
        world.writeFile(QStringLiteral("desktop/") + f, "a file");
    }
    const Result<QString> folder = MakeFreeBuildFolder(desktop.path(), user, kCoursewareFolderText);
    // An empty error means success. QCOMPARE leaves the test on a mismatch, so the result is not
    // dereferenced after a failure.
    QCOMPARE(folder.error(), QString());
    const QString made = *folder;
    QCOMPARE(made, desktop.filePath(expected));
    QVERIFY(QFileInfo(made).isDir());
    // Exactly one entry more than before: the search leaves no trace of the names it tried.
    QCOMPARE(desktop.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
             folders.size() + files.size() + 1);
}

void tst_BuildOperation::desktopFallsBackToTheHomeFolder_data()
{
    QTest::addColumn<QString>("desktop"); // relative to the world; "-" for none
    QTest::addColumn<bool>("home");
    QTest::newRow("desktop folder there") << "desktop" << false;
    QTest::newRow("desktop folder removed") << "gone" << true;
    QTest::newRow("no desktop folder known") << "-" << true;
}

void tst_BuildOperation::desktopFallsBackToTheHomeFolder()
{
    QFETCH(QString, desktop);
    QFETCH(bool, home);
    TestWorld world;
    // "gone" becomes a path inside the world that was not created, so a desktop that is set but
    // absent is tested apart from one that is unset.
    world.platform.desktop = desktop == "-" ? QString() : world.path(desktop);
    QCOMPARE(BuildDesktopFolder(), home ? QDir::homePath() : world.path(desktop));
}

// The expected names follow from splitting at both kinds of slash, dropping parts that are "." or
// ".." and joining the rest, so "a/b.txt" gives "ab.txt". Dots inside a longer part stay, as in
// "图1..png".
void tst_BuildOperation::copyNameNeverLeavesTheFolder_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "欧姆定律.txt"
                           << "欧姆定律.txt";
    QTest::newRow("two dots inside a name") << "图1..png"
                                            << "图1..png";
    QTest::newRow("up and over") << "../x.txt"
                                 << "x.txt";
    QTest::newRow("a folder") << "a/b.txt"
                              << "ab.txt";
    QTest::newRow("up, written for Windows") << "..\\y"
                                             << "y";
    QTest::newRow("absolute") << "/etc/passwd"
                              << "etcpasswd";
    QTest::newRow("this folder") << "./c.txt"
                                 << "c.txt";
    // From here on nothing remains after the dropping, so the stored name passed as second
    // argument is used and the copy still has a name.
    QTest::newRow("only up") << ".."
                             << "stored.dat";
    QTest::newRow("only a dot") << "."
                                << "stored.dat";
    QTest::newRow("only separators") << "/\\/"
                                     << "stored.dat";
    QTest::newRow("empty") << ""
                           << "stored.dat";
}

void tst_BuildOperation::copyNameNeverLeavesTheFolder()
{
    QFETCH(QString, fileName);
    QFETCH(QString, expected);
    QCOMPARE(BuildCopyName(fileName, QStringLiteral("stored.dat")), expected);
}

void tst_BuildOperation::buildCopiesTheTickedRowsAndAsksToShowThem_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("show now") << int(Msg::Yes);
    QTest::newRow("not now") << int(Msg::No);
}

void tst_BuildOperation::buildCopiesTheTickedRowsAndAsksToShowThem()
{
    QFETCH(int, answer);
    Desk d;
    d.tick(QStringLiteral("欧姆定律.txt"), "U=IR");
    d.tick(QStringLiteral("光路图.png"), "picture");
    // Set before the build because BuildFolder asks its closing question before it returns.
    d.world.dialogs.answer(answer);
    const BuildOutcome out = d.build();
    QCOMPARE(out.result, BuildOutcome::Built);
    QCOMPARE(out.folder, d.firstFolder());
    QCOMPARE(out.copied, 2);
    QCOMPARE(out.showNow, answer == Msg::Yes);
    QCOMPARE(d.last, d.firstFolder()); // no trailing separator
    // The listing is sorted by name, not by the order of ticking, so the picture comes first.
    QCOMPARE(Desk::contents(d.firstFolder()),
             QStringList({"光路图.png=picture", "欧姆定律.txt=U=IR"}));
    QCOMPARE(d.world.dialogs.prompts(), QStringList{d.successPrompt(d.firstFolder())});
    // The recorded value is the sum of the button set and the icon.
    QCOMPARE(d.world.dialogs.last().buttons, Msg::YesNo + Msg::Exclamation);

    // The next build takes the next name; the first folder stays as it was.
    d.world.dialogs.answer(Msg::No);
    QCOMPARE(d.build().folder, d.firstFolder() + "1");
    QCOMPARE(Desk::contents(d.desktop()), QStringList({kUser + kCoursewareFolderText + "/",
                                                       kUser + kCoursewareFolderText + "1/"}));
}

void tst_BuildOperation::laterRowOfTheSameNameWins()
{
    Desk d;
    d.tick(QStringLiteral("同名.txt"), "earlier");
    d.tick(QStringLiteral("别的.txt"), "other");
    d.tick(QStringLiteral("同名.txt"), "later");
    d.world.dialogs.answer(Msg::No);
    const BuildOutcome out = d.build();
    // Counts rows copied rather than files left: the third row overwrites the first, so three
    // copies leave two files.
    QCOMPARE(out.copied, 3);
    QCOMPARE(Desk::contents(out.folder), QStringList({"别的.txt=other", "同名.txt=later"}));
}

void tst_BuildOperation::missingFileIsToldPerRowAndTheRestIsCopied()
{
    Desk d;
    d.tick(QStringLiteral("a.txt"), "a");
    // Nothing is written under this name, so the row points at a file that does not exist.
    d.tickStored(QStringLiteral("gone.dat"), QStringLiteral("b.txt"));
    d.tick(QStringLiteral("c.txt"), "c");
    // A key that leads out of the library folder is not followed, even to a file that is there.
    d.tickStored(QStringLiteral("../Attachment/s0.dat"), QStringLiteral("外面.txt"));
    d.world.dialogs.answer(Msg::No);
    const BuildOutcome out = d.build();
    QCOMPARE(out.result, BuildOutcome::Built);
    // Missing rows are kept apart from failures and listed by import name in row order. The last
    // row's path resolves to s0.dat, the first row's existing file, yet it is reported the same
    // way as a missing one.
    QCOMPARE(out.missing, QStringList({"b.txt", "外面.txt"}));
    QCOMPARE(out.failures, QStringList());
    // Each missing row gets its own message while the build goes on; the closing question comes
    // after them.
    QCOMPARE(d.world.dialogs.prompts(),
             QStringList({kMissingFile.arg("b.txt"), kMissingFile.arg("外面.txt"),
                          d.successPrompt(out.folder)}));
    QCOMPARE(d.world.dialogs.shown.at(0).buttons, int(Msg::Information));
    QCOMPARE(Desk::contents(out.folder), QStringList({"a.txt=a", "c.txt=c"}));
}

void tst_BuildOperation::nothingTickedLeavesNoFolder()
{
    Desk d;
    d.last = QStringLiteral("/an/earlier/build");
    int doneTold = 0; // a window's progress goes before the message does
    BuildWatcher watcher;
    // Adds one per call plus the number of dialogs already shown. The total is 1 only if the
    // callback ran once and before any message; a second call or a late one gives at least 2.
    watcher.copyingDone = [&] { doneTold += 1 + int(d.world.dialogs.shown.size()); };
    const BuildOutcome out = d.build(watcher);
    QCOMPARE(doneTold, 1);
    QCOMPARE(out.result, BuildOutcome::NothingTicked);
    QCOMPARE(d.world.dialogs.prompts(), QStringList{"构造失败,没有选择文件无法构造!"});
    QCOMPARE(d.world.dialogs.last().buttons, int(Msg::Information));
    QCOMPARE(Desk::contents(d.desktop()), QStringList());
    // The earlier path is cleared, so a build without rows does not leave an old folder
    // remembered.
    QCOMPARE(d.last, QString());
}

void tst_BuildOperation::noneCopiedRemovesTheFolderAndReportsFailure_data()
{
    QTest::addColumn<bool>("directory"); // the stored path is a folder, not missing
    QTest::newRow("every stored file missing") << false;
    QTest::newRow("every copy failing") << true;
}

void tst_BuildOperation::noneCopiedRemovesTheFolderAndReportsFailure()
{
    QFETCH(bool, directory);
    Desk d;
    for (const char* name : {"a.txt", "b.txt"}) {
        const QString stored = QString::fromLatin1(name) + ".dat";
        // A folder at the stored path exists, so the row does not count as missing, but it cannot
        // be copied as a file. That steers the build into the failure path instead.
        if (directory) {
            QVERIFY(QDir().mkpath(Shared().AttachmentFolder + stored));
        }
        d.tickStored(stored, QString::fromLatin1(name));
    }
    const BuildOutcome out = d.build();
    QCOMPARE(out.result, BuildOutcome::NoneCopied);
    QCOMPARE(out.copied, 0);
    // The build folder has to be removed again when it stays empty, otherwise it would appear
    // here.
    QCOMPARE(Desk::contents(d.desktop()), QStringList());
    QCOMPARE(d.last, QString());
    const QString report = d.world.dialogs.last().prompt;
    QVERIFY2(report.startsWith(QStringLiteral("构造失败,没有一个文件能复制到积件文件夹!")),
             qPrintable(report));
    QCOMPARE(d.world.dialogs.last().buttons, int(Msg::Critical));
    for (const QString& prompt : d.world.dialogs.prompts()) {
        QVERIFY2(!prompt.contains(QStringLiteral("构造成功")), qPrintable(prompt));
    }
    if (directory) {
        // Failed copies are gathered into the one closing report, each on its own line as name and
        // colon, unlike missing files, which are told one by one.
        QCOMPARE(d.world.dialogs.shown.size(), 1);
        QCOMPARE(out.failures.size(), 2);
        QVERIFY(report.contains(QStringLiteral("\r\na.txt:")));
        QVERIFY(report.contains(QStringLiteral("\r\nb.txt:")));
    } else {
        QCOMPARE(d.world.dialogs.shown.size(), 3); // one message per row first
    }
}

void tst_BuildOperation::namesFromRowsStayInsideTheFolder()
{
    Desk d;
    d.tick(QStringLiteral("../x.txt"), "x");
    d.tick(QStringLiteral("a/b.txt"), "b");
    d.tick(QStringLiteral("..\\y"), "y");
    // Nothing usable is left of this name. As the fourth row its stored file is s3.dat, and that
    // name is what the copy gets.
    d.tick(QStringLiteral(".."), "dots");
    d.world.dialogs.answer(Msg::No);
    const BuildOutcome out = d.build();
    QCOMPARE(out.copied, 4);
    QCOMPARE(Desk::contents(out.folder),
             QStringList({"ab.txt=b", "s3.dat=dots", "x.txt=x", "y=y"}));
    // One step up from the build folder is the desktop, where "../x.txt" would land if it were
    // followed. The next check looks a level higher, at the world's own folders.
    QCOMPARE(Desk::contents(d.desktop()), QStringList{kUser + kCoursewareFolderText + "/"});
    QCOMPARE(Desk::contents(d.world.root()),
             QStringList({"Attachment/", "config/", "data/", "desktop/", "program/"}));
}

void tst_BuildOperation::failedCopyIsNamedWithItsReason_data()
{
    QTest::addColumn<QString>("situation");
    QTest::newRow("unreadable") << "unreadable";
    QTest::newRow("a folder") << "folder";
}

void tst_BuildOperation::failedCopyIsNamedWithItsReason()
{
    QFETCH(QString, situation);
    // Permission bits do not stop a privileged user from reading, so the unreadable case needs an
    // unprivileged process. When the helper returns true, nothing more is done here.
    if (situation == QStringLiteral("unreadable") && RanAsUnprivilegedUser()) {
        return;
    }
    Desk d;
    d.tick(QStringLiteral("a.txt"), "a");
    if (situation == QStringLiteral("unreadable")) {
        d.tick(QStringLiteral("b.txt"), "b");
        // Leaves write permission only: the file still exists, so the row is not missing, but
        // opening it for reading fails.
        QVERIFY(QFile::setPermissions(d.ticked.last().key, QFileDevice::WriteOwner));
    } else {
        QVERIFY(QDir().mkpath(Shared().AttachmentFolder + "b.dat"));
        d.tickStored(QStringLiteral("b.dat"), QStringLiteral("b.txt"));
    }
    d.tick(QStringLiteral("c.txt"), "c");
    d.world.dialogs.answer(Msg::No);
    const BuildOutcome out = d.build();
    QCOMPARE(out.result, BuildOutcome::Built);
    QCOMPARE(out.copied, 2);
    // The failed row leaves no partial b.txt behind, and the row after it is still copied.
    QCOMPARE(Desk::contents(out.folder), QStringList({"a.txt=a", "c.txt=c"}));
    QCOMPARE(d.world.dialogs.shown.size(), 2);
    const QString report = d.world.dialogs.shown.at(0).prompt;
    const QString head = QStringLiteral("以下文件没有复制到积件文件夹:\r\nb.txt:");
    // The reason after the colon comes in wording that may differ between systems, so the test
    // asks only that some text follows. The row that was copied must not be named.
    QVERIFY2(report.startsWith(head) && report.size() > head.size() && !report.contains("a.txt"),
             qPrintable(report));
    QCOMPARE(d.world.dialogs.shown.at(0).buttons, int(Msg::Exclamation));
    QCOMPARE(d.world.dialogs.last().prompt, d.successPrompt(out.folder));
}

void tst_BuildOperation::folderThatCannotBeMadeIsReported()
{
    Desk d;
    // Longer than any file system lets a name be.
    Shared().CurrentUserName = QString(300, QChar(u'王'));
    d.tick(QStringLiteral("a.txt"), "a");
    d.last = QStringLiteral("/an/earlier/build");
    const BuildOutcome out = d.build();
    QCOMPARE(out.result, BuildOutcome::FolderFailed);
    QCOMPARE(d.world.dialogs.shown.size(), 1);
    // Built from the shared name because firstFolder() would still use kUser.
    const QString head = QStringLiteral("无法建立文件夹") +
                         QDir::toNativeSeparators(d.desktop() + u'/' + Shared().CurrentUserName +
                                                  kCoursewareFolderText) +
                         QStringLiteral(":");
    const QString report = d.world.dialogs.last().prompt;
    QVERIFY2(report.startsWith(head) && report.size() > head.size(), qPrintable(report));
    QCOMPARE(d.world.dialogs.last().buttons, int(Msg::Critical));
    QCOMPARE(Desk::contents(d.desktop()), QStringList());
    // Unlike a build with nothing ticked, this failure leaves the remembered folder alone.
    QCOMPARE(d.last, QStringLiteral("/an/earlier/build"));
}

void tst_BuildOperation::stoppedBuildKeepsWhatWasCopied()
{
    Desk d;
    d.tick(QStringLiteral("a.txt"), "a");
    d.tick(QStringLiteral("b.txt"), "b");
    d.tick(QStringLiteral("c.txt"), "c");
    QStringList started;
    BuildWatcher watcher;
    watcher.rowStarted = [&](int index, int count, const QString& name) {
        started << QStringLiteral("%1/%2 %3").arg(index).arg(count).arg(name);
    };
    // Turns true once the second row has been announced. That row is still copied in full and the
    // third is never announced, so the stop takes effect between the two.
    watcher.stopRequested = [&] { return started.size() == 2; };
    d.world.dialogs.answer(Msg::No);
    const BuildOutcome out = d.build(watcher);
    QCOMPARE(started, QStringList({"0/3 a.txt", "1/3 b.txt"}));
    QVERIFY(out.stopped);
    QCOMPARE(out.result, BuildOutcome::Built);
    QCOMPARE(Desk::contents(out.folder), QStringList({"a.txt=a", "b.txt=b"}));
    // A stopped build with copies still asks whether to show them, under a different opening
    // sentence.
    QCOMPARE(d.world.dialogs.prompts(),
             QStringList{QStringLiteral("构造已停止,已复制的文件保存在") +
                         QDir::toNativeSeparators(out.folder) +
                         QStringLiteral("\r\n\r\n是否现在查看演示?")});

    // Stopped before anything could be copied: no folder is left.
    Desk e;
    e.tickStored(QStringLiteral("gone.dat"), QStringLiteral("gone.txt"));
    // This file exists and could be copied, so the empty result comes from the stop and not from a
    // missing file.
    e.tick(QStringLiteral("b.txt"), "b");
    watcher.stopRequested = [] { return true; };
    const BuildOutcome none = e.build(watcher);
    QVERIFY(none.stopped);
    QCOMPARE(none.result, BuildOutcome::NoneCopied);
    QCOMPARE(Desk::contents(e.desktop()), QStringList());
    QCOMPARE(e.last, QString());
    QCOMPARE(e.world.dialogs.last().prompt,
             QStringLiteral("构造已停止,没有一个文件复制到积件文件夹!"));
}

void tst_BuildOperation::progressCountsTheBytesOfEveryRow()
{
    Desk d;
    d.tick(QStringLiteral("a.txt"), QByteArray(10, 'a'));
    // A missing row adds nothing to the total: 10 + 0 + 30 gives the 40 expected below.
    d.tickStored(QStringLiteral("gone.dat"), QStringLiteral("gone.txt"));
    d.tick(QStringLiteral("c.txt"), QByteArray(30, 'c'));
    QList<std::pair<qint64, qint64>> seen;
    BuildWatcher watcher;
    watcher.progress = [&](qint64 done, qint64 total) { seen.append({done, total}); };
    bool doneBeforeTold = false;
    // The one dialog shown by then is the message for gone.txt; a count of 2 would mean the
    // closing question had already been asked.
    watcher.copyingDone = [&] { doneBeforeTold = d.world.dialogs.shown.size() == 1; };
    d.world.dialogs.answer(Msg::No);
    d.build(watcher);
    QVERIFY(!seen.isEmpty());
    QCOMPARE(seen.last(), std::make_pair(qint64(40), qint64(40)));
    // Equal neighbours are allowed, so the same amount may be reported twice, but the count must
    // not go back when a new row starts.
    for (int i = 1; i < seen.size(); ++i) {
        QVERIFY(seen.at(i).first >= seen.at(i - 1).first);
    }
    QVERIFY(doneBeforeTold); // after the row's message, before the final question
}

// Runs without a GUI application, so the dialogs have to be the recorded ones in the world. The
// moc include below is needed because the Q_OBJECT class is declared in this source file and not
// in a header.
QTEST_GUILESS_MAIN(tst_BuildOperation)
#include "tst_buildoperation.moc"
