/*
 * Drives ImportWindow through its child controls and checks the file lists, the rows written to
 * tblAttachment and the texts of the message boxes. A test builds a Setup, which makes a library
 * and a source folder, then fills that folder and opens windows that browse it. Answers to
 * questions are queued on world.dialogs before the click that raises them, because the click
 * returns only when the batch is over. LockHolder adds a second process for the cases where a file
 * is locked from outside. The current folder and Shared() belong to the whole process, so a Setup
 * sets them up at its start, and its end puts the folder back.
 */
#include "controls/ClickLabel.h"
#include "controls/PatternChanges.h"
#include "core/Paths.h"
#include "core/Seams.h"
#include "library/ImportFile.h"
#include "library/ImportWindow.h"
#include "library/LibraryQueries.h"
#include "storage/DatabaseConnection.h"
#include "storage/Settings.h"
#include "storage/SharedState.h"
#include "support/TestWorld.h"
#include "support/UnprivilegedRun.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QStringEncoder>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Compared as a whole with the recorded prompt, so the line breaks and the closing dots have to
// match the window's text exactly.
const QString kConfirm = QStringLiteral(
    "您确定要将以下的文件导入Varnelo中?\r\n\r\n若您导入的程序的很大,需要的时间将很长..");
// The trailing space is part of the text. A summary may follow it, as in the GB18030 test, so it
// is also used as a prefix.
const QString kSuccess = QStringLiteral("导入成功! :) ");

// Takes the bare file name, not the path, since that is what the question shows.
QString inUseQuestion(const QString& name)
{
    return name + QStringLiteral("文件正处于打开状态,是否继续导入?");
}

// Drops the folders so that expectations can be written as plain names; the order of the paths is
// kept, which lets tests check the order of choosing.
QStringList namesOf(const QStringList& paths)
{
    QStringList names;
    for (const QString& p : paths) {
        names << QFileInfo(p).fileName();
    }
    return names;
}

// Goes row by row from the top, so a comparison checks the sorting of the list as well as its
// contents.
QStringList texts(const QListWidget* list)
{
    QStringList out;
    for (int row = 0; row < list->count(); ++row) {
        out << list->item(row)->text();
    }
    return out;
}

// Finds a control by object name and type together. A wrong name or a wrong type gives null, and
// most callers use the result without testing it, so renaming a control in the window makes these
// tests crash rather than fail.
template <class T> T* child(QWidget& window, const char* name)
{
    return window.findChild<T*>(QString::fromLatin1(name));
}

// The click goes to the viewport because item views receive their mouse events there, and
// visualItemRect() is given in viewport coordinates. The row must exist, and the window should be
// on screen so that the items are laid out.
void clickRow(QListWidget* list, int row)
{
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(row)).center());
}

// What a window receives from a real double click; QTest's own sends the second event only.
void doubleClick(QWidget* widget, const QPoint& at)
{
    // The press and release of the first click come first, then the double-click event, then the
    // release that ends it. All use the same point, so they concern the same item.
    QTest::mouseClick(widget, Qt::LeftButton, {}, at);
    QTest::mouseDClick(widget, Qt::LeftButton, {}, at);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
}

// A logged-in teacher over a fresh library. The process's folder is the world's source
// folder, where new import windows start browsing.
struct Setup
{
    // The members are built before this body runs, so savedFolder already holds the old folder
    // when setCurrent() changes it.
    Setup()
    {
        world.makeLibrary();
        Shared().CurrentUserName = QStringLiteral("王老师");
        CurrentDb();
        QDir().mkpath(world.path(QStringLiteral("src")));
        QDir::setCurrent(world.path(QStringLiteral("src")));
    }
    // Runs before the members are destroyed, so the process has left the world's source folder by
    // the time the world goes.
    ~Setup() { QDir::setCurrent(savedFolder); }

    // Returns what writeFile() gives for the new file, which tests pass on as its path. The
    // relative name may contain folders, as in "a/x.txt".
    QString source(const QString& relative, const QByteArray& contents = "contents")
    {
        return world.writeFile(QStringLiteral("src/") + relative, contents);
    }
    ImportWindow& open(const QString& title, const QString& pattern, int kind)
    {
        // The vector holds pointers, so a reference handed out earlier stays valid when a later
        // open() makes the vector grow. A test can therefore keep two windows side by side.
        windows.push_back(std::make_unique<ImportWindow>(title, pattern, kind));
        return *windows.back();
    }
    // For tests that send mouse or key events, which need a laid-out window. Tests that only call
    // click() on a button use open() instead.
    ImportWindow& shown(const QString& pattern = QStringLiteral("*.*"))
    {
        ImportWindow& w = open(QStringLiteral("导入文本"), pattern, 2);
        w.show();
        if (!QTest::qWaitForWindowExposed(&w)) {
            // Only a warning, because QVERIFY returns without a value and cannot be used in a
            // function that returns a reference.
            qWarning("the import window was not shown");
        }
        return w;
    }
    // "FileName|kind|title" of every row, in the order of recording.
    QStringList rows()
    {
        QStringList out;
        // Reads back through the database rather than from the window, so it shows what was really
        // recorded. The order comes from ItemOrderBy(), which lets tests check which file was
        // imported first.
        Recordset rs = CurrentDb().OpenRecordset(
            QStringLiteral("SELECT FileName, tblFileKind, title FROM tblAttachment ") +
            ItemOrderBy(CurrentDb().dialect()));
        for (; !rs.Eof(); rs.MoveNext()) {
            out << rs.Fields(QStringLiteral("FileName")).toString() + u'|' +
                       rs.Fields(QStringLiteral("tblFileKind")).toString() + u'|' +
                       rs.Fields(QStringLiteral("title")).toString();
        }
        return out;
    }
    QStringList importedNames()
    {
        QStringList names;
        for (const QString& row : rows()) {
            // Cuts at the first bar: "x.txt|2|导入文本" gives "x.txt". It relies on test file names
            // having no bar in them.
            names << row.section(u'|', 0, 0);
        }
        return names;
    }

    // Has to stay an initialised member: it is read before the constructor body moves the process
    // to the source folder.
    QString savedFolder = QDir::currentPath();
    TestWorld world;
    std::vector<std::unique_ptr<ImportWindow>> windows; // go before the world does
};

// Another process holding a lock on a file for as long as the holder lives.
class LockHolder
{
public:
    // Declaring the deleted copy constructor suppresses the implicit default one, so it is asked
    // for here. Copies are forbidden because two holders would both kill and wait for the same
    // process.
    LockHolder() = default;
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    // flock(1), in a process group of its own: the command it runs inherits the lock, and
    // ending the whole group leaves no process behind that still holds it.
    bool flockCommand(const QString& path)
    {
        m_process.setProgram(QStringLiteral("flock"));
        // The lock lasts as long as sleep does, at most 30 seconds, so a killed test run does not
        // leave the file locked for good.
        m_process.setArguments({path, QStringLiteral("sleep"), QStringLiteral("30")});
        // Runs in the child before flock starts and makes it the leader of a new group, whose
        // number is then its own process id. The destructor depends on that to reach sleep as
        // well.
        m_process.setChildProcessModifier([] { ::setpgid(0, 0); });
        m_process.start();
        // True means that the program was started, not that it has the lock yet. The caller has to
        // wait until the lock shows, as addAllStopsAtAFileInUse() does.
        return m_process.waitForStarted();
    }

    // A shared record lock over the whole file, which no common command takes: a child of
    // this process that only holds it. Between fork and the end the child makes only calls
    // that are safe in a copy of a threaded process.
    bool recordLock(const QString& path)
    {
        // The pipe tells the parent when the lock is held. The lock has to belong to another
        // process, since record locks of one process do not conflict with each other.
        int ready[2];
        if (::pipe(ready) != 0) {
            return false;
        }
        // Encoded before the fork because it allocates memory, which the child of a threaded
        // process must not do.
        const QByteArray native = QFile::encodeName(path);
        m_child = ::fork();
        if (m_child == 0) {
            // Reading is enough: a shared record lock needs a descriptor that is open for reading.
            const int fd = ::open(native.constData(), O_RDONLY);
            // Zeroing leaves l_start and l_len at 0. Counted from SEEK_SET, that is a lock from
            // the first byte to the end of the file, however long it grows.
            struct flock lock = {};
            lock.l_type = F_RDLCK;
            lock.l_whence = SEEK_SET;
            // Ending here closes the child's end of the pipe without a byte written, so the
            // parent's read() returns 0 and the result is false. _exit() skips the exit handlers
            // and buffers copied from the parent.
            if (fd < 0 || ::fcntl(fd, F_SETLK, &lock) != 0) {
                ::_exit(1);
            }
            // Sent only after the lock has been granted, so a byte received by the parent proves
            // that the lock is in force.
            const char byte = 1;
            if (::write(ready[1], &byte, 1) != 1) {
                ::_exit(1);
            }
            // Record locks vanish with their process, so the child stays alive until the
            // destructor kills it. The loop is there because pause() returns after a handled
            // signal.
            for (;;) {
                ::pause();
            }
        }
        ::close(ready[1]);
        char byte = 0;
        // If the fork failed, m_child is -1 and nothing is read. The parent has already closed its
        // own writing end; otherwise a child that died early would leave this read() waiting for
        // ever.
        const bool locked = m_child > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        return locked;
    }

    ~LockHolder()
    {
        // Covers flockCommand(). The negative process id addresses the whole group, so flock and
        // sleep end together and the lock is gone.
        if (m_process.state() != QProcess::NotRunning) {
            ::kill(-pid_t(m_process.processId()), SIGKILL);
            // Lets QProcess notice the end before it is destroyed, since destroying it while the
            // process runs gives a warning.
            m_process.waitForFinished();
        }
        // The test for a positive number matters: kill() with -1 would signal every process this
        // user may reach. The waitpid() afterwards removes the dead child from the process table.
        if (m_child > 0) {
            ::kill(m_child, SIGKILL);
            ::waitpid(m_child, nullptr, 0);
        }
    }

private:
    QProcess m_process;
    // Stays -1 until recordLock() forks, and is -1 again if that fork fails.
    pid_t m_child = -1;
};

} // namespace

// Qt Test runs the private slots in the order of declaration. A slot whose name ends in _data
// fills the table for the test of the same name, which then runs once for each row; initTestCase()
// runs once before the others.
class tst_ImportWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void eachWindowKeepsItsHandOffValues();
    void fileListMatchesPatterns_data();
    void fileListMatchesPatterns();
    void openWindowsFollowChangedPatterns();
    void browsingMovesTheLists();
    void choosingAFileAddsItOnce();
    void namesFromAChineseWindowsComputerAreListedAndImported();
    void addAllStopsAtAFileInUse_data();
    void addAllStopsAtAFileInUse();
    void isFileInUse_data();
    void isFileInUse();
    void labelsClickOnReleaseInside();
    void removingEntries();
    void dropAddsFilesAndFolders_data();
    void dropAddsFilesAndFolders();
    void startQuestion_data();
    void startQuestion();
    void startImportsEveryEntryAndAgain();
    void declinedRenameEndsTheBatch();
    void failedFileIsNamedAtTheEnd();
    void stopButtonEndsAfterTheCurrentFile_data();
    void stopButtonEndsAfterTheCurrentFile();
    void cancelClosesTheWindow();
    void resizeFollowsTheWindow_data();
    void resizeFollowsTheWindow();
};

void tst_ImportWindow::initTestCase()
{
    // The error box checked in isFileInUse() names the program. Setting the name here keeps that
    // text the same whatever the executable is called.
    QCoreApplication::setApplicationName(QStringLiteral("tst_importwindow"));
}

// Opens two windows at once with different titles, patterns and kinds, and uses them in turn.
// Values shared between windows would show up as the second window's title or kind in the first.
void tst_ImportWindow::eachWindowKeepsItsHandOffValues()
{
    Setup s;
    s.source(QStringLiteral("p.png"));
    s.source(QStringLiteral("README"));
    ImportWindow& pictures = s.open(QStringLiteral("导入图片"), QStringLiteral("*.png;*.gif"), 3);
    ImportWindow& mechanics = s.open(QStringLiteral("力学知识"), QStringLiteral("*.*"), 1);

    QCOMPARE(pictures.objectName(), QStringLiteral("frmFile"));
    QCOMPARE(pictures.windowTitle(), QStringLiteral("导入图片"));
    QCOMPARE(mechanics.windowTitle(), QStringLiteral("力学知识"));
    QCOMPARE(child<QListWidget>(pictures, "lvw")->property("Tag"), QVariant(QStringLiteral("3")));
    QCOMPARE(child<QListWidget>(mechanics, "lvw")->property("Tag"), QVariant(QStringLiteral("1")));
    QCOMPARE(texts(child<QListWidget>(pictures, "File1")), QStringList{QStringLiteral("p.png")});
    // p.png comes before README, so the list is sorted without regard to letter case; a plain
    // comparison of character codes would put the capital R first.
    QCOMPARE(texts(child<QListWidget>(mechanics, "File1")),
             QStringList({QStringLiteral("p.png"), QStringLiteral("README")}));
    QCOMPARE(pictures.currentFolder(), s.world.path(QStringLiteral("src")));

    QCOMPARE(child<QListWidget>(pictures, "lvw")->toolTip(), QStringLiteral("双击,取消文件的选择"));
    QCOMPARE(child<ClickLabel>(pictures, "lblRight")->text(), QStringLiteral(">>"));
    QCOMPARE(child<ClickLabel>(pictures, "lblLeft")->text(), QStringLiteral("<<"));
    QCOMPARE(child<ClickLabel>(pictures, "lblLeft")->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(child<QPushButton>(pictures, "cmdStart")->text(), QStringLiteral("开始导入"));
    QCOMPARE(child<QPushButton>(pictures, "cmdCancel")->text(), QStringLiteral("取消"));
    QVERIFY(child<QComboBox>(pictures, "Drive1"));
    QVERIFY(child<QTreeView>(pictures, "Dir1"));

    QVERIFY(pictures.AddToSelection(s.world.path(QStringLiteral("src/p.png"))));
    QVERIFY(mechanics.AddToSelection(s.world.path(QStringLiteral("src/README"))));
    // The caption at Start is what gets recorded, also when it changed after loading.
    pictures.setWindowTitle(QStringLiteral("光学图片"));
    // One answer per Start: the question uses it up, and the closing message needs none. The
    // second window is started first, which is why README is the first row expected below.
    s.world.dialogs.answer(Msg::Yes);
    child<QPushButton>(mechanics, "cmdStart")->click();
    s.world.dialogs.answer(Msg::Yes);
    child<QPushButton>(pictures, "cmdStart")->click();
    QCOMPARE(s.rows(), QStringList({QStringLiteral("README|1|力学知识"),
                                    QStringLiteral("p.png|3|光学图片")}));
    QCOMPARE(s.world.dialogs.unexpected, 0);
}

// The folder is the same for all the rows, so the rows differ only in the pattern. The expected
// names are in list order, where "B.JPG" stands between "a.png" and "c.txt".
void tst_ImportWindow::fileListMatchesPatterns_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("listed");
    QTest::newRow("letter case ignored") << "*.PNG;*.jpg" << QStringList{"a.png", "B.JPG"};
    QTest::newRow("any file, also without extension")
        << "*.*" << QStringList{"a.png", "B.JPG", "c.txt", "README"};
    // As a plain wildcard, "*.*" would demand a dot and lose README; here it has to mean any file.
    QTest::newRow("spaces and empty parts") << " *.txt ; ;" << QStringList{"c.txt"};
    QTest::newRow("single-character wildcard") << "?.txt" << QStringList{"c.txt"};
    QTest::newRow("nothing matches") << "*.ppt" << QStringList{};
}

void tst_ImportWindow::fileListMatchesPatterns()
{
    QFETCH(QString, pattern);
    QFETCH(QStringList, listed);
    Setup s;
    for (const char* name :
         {"c.txt", "B.JPG", "a.png", "README", "sub/d.txt", "~$c.txt", ".~lock.c.txt#"}) {
        // "~$c.txt" fits *.txt as well as *.*, so it can only be missing from the list because of
        // how its name begins. The file in sub also creates a folder beside the files.
        s.source(QString::fromLatin1(name));
    }
    ImportWindow& w = s.open(QStringLiteral("导入"), pattern, 2);
    // Folders and the owner files office programs leave beside open documents are not listed.
    QCOMPARE(texts(child<QListWidget>(w, "File1")), listed);
}

// Patterns changed in the program apply at once to the open windows of their kind; a window
// of a kind that takes any file keeps listing every file.
void tst_ImportWindow::openWindowsFollowChangedPatterns()
{
    Setup s;
    for (const char* name : {"a.png", "b.webp", "c.txt"}) {
        s.source(QString::fromLatin1(name));
    }
    WriteSetting(QString::fromLatin1(SettingKey::ImagePatterns), QStringLiteral("*.png"));
    ImportWindow& pictures = s.open(QStringLiteral("导入图片"), QStringLiteral("*.png"), 3);
    ImportWindow& knowledge = s.open(QStringLiteral("力学知识"), QStringLiteral("*.*"), 1);
    QCOMPARE(texts(child<QListWidget>(pictures, "File1")), QStringList{"a.png"});
    // The new value is stored before changed() is called, so whatever reacts to the call can
    // already read it. Neither window is reopened: b.webp has to appear in the list that is
    // already on screen.
    WriteSetting(QString::fromLatin1(SettingKey::ImagePatterns), QStringLiteral("*.png;*.webp"));
    PatternChanges::instance().changed();
    QCOMPARE(texts(child<QListWidget>(pictures, "File1")), (QStringList{"a.png", "b.webp"}));
    QCOMPARE(texts(child<QListWidget>(knowledge, "File1")),
             (QStringList{"a.png", "b.webp", "c.txt"}));
}

// Follows one chain: the drive box sets the folder tree, and the tree sets the file list. Each
// step is checked at currentFolder() and in the controls, which must agree.
void tst_ImportWindow::browsingMovesTheLists()
{
    Setup s;
    s.source(QStringLiteral("a/x.txt"));
    s.source(QStringLiteral("top.txt"));
    ImportWindow& w = s.open(QStringLiteral("导入文本"), QStringLiteral("*.txt"), 2);
    auto* dir1 = child<QTreeView>(w, "Dir1");
    auto* file1 = child<QListWidget>(w, "File1");
    auto* drive1 = child<QComboBox>(w, "Drive1");
    // The tree's model is needed to turn paths into indexes and back; a model of another type
    // gives null and fails at the check below.
    const auto* folders = qobject_cast<const QFileSystemModel*>(dir1->model());
    QVERIFY(folders);
    QCOMPARE(folders->filePath(dir1->currentIndex()), s.world.path(QStringLiteral("src")));
    QCOMPARE(drive1->currentData().toString(),
             QStorageInfo(s.world.path(QStringLiteral("src"))).rootPath());
    QCOMPARE(texts(file1), QStringList{QStringLiteral("top.txt")});

    // Setting the current index stands in for a click in the tree, and the file list must follow
    // without further action.
    dir1->setCurrentIndex(folders->index(s.world.path(QStringLiteral("src/a"))));
    QCOMPARE(w.currentFolder(), s.world.path(QStringLiteral("src/a")));
    QCOMPARE(texts(file1), QStringList{QStringLiteral("x.txt")});

    // A drive that cannot be read: the lists go to the drive of the program's folder.
    drive1->addItem(QStringLiteral("无盘"), s.world.path(QStringLiteral("no-medium")));
    // Selects the entry just added, whose folder does not exist. The window then moves the box
    // itself, so the data is read again below instead of expecting this last entry.
    drive1->setCurrentIndex(drive1->count() - 1);
    const QString programDrive = QStorageInfo(ProgramFolder()).rootPath();
    QCOMPARE(drive1->currentData().toString(), programDrive);
    QCOMPARE(w.currentFolder(), QDir::cleanPath(programDrive));
    QCOMPARE(folders->filePath(dir1->currentIndex()), QDir::cleanPath(programDrive));
    // Falling back to the other drive happens without a message.
    QCOMPARE(s.world.dialogs.shown.size(), 0);

    QCOMPARE(drive1->itemData(0).toString(), QStringLiteral("/")); // the others follow
}

void tst_ImportWindow::choosingAFileAddsItOnce()
{
    Setup s;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        s.source(QString::fromLatin1(name));
    }
    ImportWindow& w = s.shown();
    auto* file1 = child<QListWidget>(w, "File1");
    auto* lvw = child<QListWidget>(w, "lvw");
    // Clicking the same row twice must leave a single entry in the selection.
    clickRow(file1, 1);
    clickRow(file1, 1);
    QCOMPARE(w.selectedPaths(), QStringList{s.world.path(QStringLiteral("src/b.txt"))});
    QCOMPARE(lvw->item(0)->text(), QStringLiteral("b.txt"));
    QVERIFY(!lvw->item(0)->icon().isNull());

    // The keyboard way: Return takes the current row, here c.txt.
    file1->setCurrentRow(2);
    QTest::keyClick(file1, Qt::Key_Return);
    QCOMPARE(namesOf(w.selectedPaths()), QStringList({"b.txt", "c.txt"}));

    QTest::mouseClick(child<ClickLabel>(w, "lblRight"), Qt::LeftButton);
    // Adding all skips what is already chosen, so only a.txt is new and goes to the end. The
    // selection keeps the order of choosing, not that of the file list.
    QCOMPARE(namesOf(w.selectedPaths()), QStringList({"b.txt", "c.txt", "a.txt"}));
    QCOMPARE(s.world.dialogs.shown.size(), 0);
}

void tst_ImportWindow::namesFromAChineseWindowsComputerAreListedAndImported()
{
    // A name in GBK bytes, as a USB stick or a zip file from a Chinese Windows computer holds
    // it: it is not UTF-8, so only the bytes name the file.
    Setup s;
    s.source(QStringLiteral("a.txt"));
    const QByteArray gbkName = QStringEncoder("GB18030").encode(QStringLiteral("牛顿定律.txt"));
    // Guards the test itself: if these bytes were valid UTF-8, the rest would pass without
    // reaching the case it is meant for.
    QVERIFY(QString::fromUtf8(gbkName).contains(QChar::ReplacementCharacter));
    // The path is put together in bytes and the file made with open(), since going through a
    // QString would encode the name again and lose the original bytes.
    const QByteArray native = QFile::encodeName(s.world.path(QStringLiteral("src/"))) + gbkName;
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    QVERIFY(fd >= 0);
    const QByteArray contents("F = ma");
    QCOMPARE(::write(fd, contents.constData(), size_t(contents.size())), ssize_t(contents.size()));
    ::close(fd);

    // The capital pattern also checks that letter case is ignored for a name that had to be
    // decoded.
    ImportWindow& w = s.shown(QStringLiteral("*.TXT"));
    auto* file1 = child<QListWidget>(w, "File1");
    QCOMPARE(texts(file1), QStringList({"a.txt", "牛顿定律.txt"}));
    QTest::mouseClick(child<ClickLabel>(w, "lblRight"), Qt::LeftButton);
    QCOMPARE(namesOf(w.selectedPaths()), QStringList({"a.txt", "牛顿定律.txt"}));

    s.world.dialogs.answer(Msg::Yes);
    child<QPushButton>(w, "cmdStart")->click();
    // The summary says which names were read as from a Chinese Windows computer.
    QCOMPARE(s.world.dialogs.prompts(),
             QStringList({kConfirm, kSuccess + QStringLiteral("\r\n文件名不是 UTF-8、按 GB18030 "
                                                              "读出的文件 1 个:牛顿定律.txt")}));
    QCOMPARE(s.rows(), QStringList({"a.txt|2|导入文本", "牛顿定律.txt|2|导入文本"}));
    Recordset rs = CurrentDb().OpenRecordset(
        QStringLiteral("SELECT SaveFileName FROM tblAttachment WHERE FileName = ?"),
        {QStringLiteral("牛顿定律.txt")});
    // Folder and stored name are joined without a separator, so AttachmentFolder must end in one.
    // Comparing the bytes proves that the source was found under its raw name and not merely
    // listed.
    QFile stored(Shared().AttachmentFolder + rs.Fields(QStringLiteral("SaveFileName")).toString());
    QVERIFY2(stored.open(QIODevice::ReadOnly), qPrintable(stored.fileName()));
    QCOMPARE(stored.readAll(), contents);
}

void tst_ImportWindow::addAllStopsAtAFileInUse_data()
{
    QTest::addColumn<QString>("holder");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("selected");
    // With no, adding ends at b.doc, so c.doc is missing although nobody holds it. With yes, b.doc
    // is taken and the run goes on to c.doc.
    QTest::newRow("office owner file, no") << "owner file" << int(Msg::No) << QStringList{"a.doc"};
    QTest::newRow("flock by another process, no")
        << "flock" << int(Msg::No) << QStringList{"a.doc"};
    QTest::newRow("office owner file, yes")
        << "owner file" << int(Msg::Yes) << QStringList{"a.doc", "b.doc", "c.doc"};
}

void tst_ImportWindow::addAllStopsAtAFileInUse()
{
    QFETCH(QString, holder);
    QFETCH(int, answer);
    QFETCH(QStringList, selected);
    Setup s;
    s.source(QStringLiteral("a.doc"));
    const QString b = s.source(QStringLiteral("b.doc"));
    s.source(QStringLiteral("c.doc"));
    // Declared after the Setup, so the lock is released before the world is taken down.
    LockHolder lock;
    if (holder == QStringLiteral("owner file")) {
        // For this short name the owner file has the whole name after "~$"; the Word row in
        // isFileInUse() shows the other form.
        s.source(QStringLiteral("~$b.doc"));
    } else {
        if (QStandardPaths::findExecutable(QStringLiteral("flock")).isEmpty()) {
            QSKIP("flock(1) is not installed");
        }
        QVERIFY(lock.flockCommand(b));
        // Repeats the check until the other process has its lock. Without the wait, the window
        // could find b.doc free and ask nothing.
        QTRY_VERIFY(ImportWindow::IsFileInUse(b));
    }
    ImportWindow& w = s.shown(QStringLiteral("*.doc"));
    s.world.dialogs.answer(answer);
    QTest::mouseClick(child<ClickLabel>(w, "lblRight"), Qt::LeftButton);
    QCOMPARE(namesOf(w.selectedPaths()), selected);
    // A list of exactly one prompt: a.doc and c.doc raise no question, and b.doc is asked about
    // once.
    QCOMPARE(s.world.dialogs.prompts(), QStringList{inUseQuestion(QStringLiteral("b.doc"))});
    QCOMPARE(s.world.dialogs.last().buttons, 36);
}

void tst_ImportWindow::isFileInUse_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<bool>("inUse");
    QTest::newRow("nobody has it") << "free" << false;
    QTest::newRow("LibreOffice has it open") << "libreoffice" << true;
    // For a long name, the owner file replaces the first two characters: "Document.docx" becomes
    // "~$cument.docx". A check that only puts "~$" in front would miss it.
    QTest::newRow("Word has a long name open") << "word" << true;
    QTest::newRow("record lock of another process") << "record lock" << true;
    QTest::newRow("no permission to read") << "unreadable" << true;
    QTest::newRow("gone") << "missing" << false;
}

void tst_ImportWindow::isFileInUse()
{
    QFETCH(QString, situation);
    QFETCH(bool, inUse);
    // Comes before the Setup, so no library is made when this process has nothing more to test.
    if (situation == QStringLiteral("unreadable") && RanAsUnprivilegedUser()) {
        return; // the superuser reads every file
    }
    Setup s;
    const QString path = s.source(QStringLiteral("Document.docx"));
    LockHolder lock;
    if (situation == QStringLiteral("libreoffice")) {
        s.source(QStringLiteral(".~lock.Document.docx#"));
    } else if (situation == QStringLiteral("word")) {
        s.source(QStringLiteral("~$cument.docx"));
    } else if (situation == QStringLiteral("record lock")) {
        // No waiting is needed here, unlike with flock: recordLock() returns true only once the
        // lock is held.
        QVERIFY(lock.recordLock(path));
    } else if (situation == QStringLiteral("unreadable")) {
        QVERIFY(QFile::setPermissions(path, {}));
    } else if (situation == QStringLiteral("missing")) {
        // The file is made and then removed, so the path is well formed and the failure is purely
        // that nothing is there.
        QFile::remove(path);
    }
    QCOMPARE(ImportWindow::IsFileInUse(path), inUse);
    if (situation == QStringLiteral("missing")) {
        // Any other failure is told in the plain box and the file counts as free.
        QCOMPARE(s.world.dialogs.shown.size(), 1);
        QCOMPARE(s.world.dialogs.last().title, QStringLiteral("Error"));
        QCOMPARE(s.world.dialogs.last().buttons, 0);
        // The number and the text both come from ENOENT, which is 2 on Linux: "Error # 2 was
        // generated by tst_importwindow", a carriage return, then the system's own wording. Taking
        // that from strerror() keeps the test independent of the language.
        QCOMPARE(s.world.dialogs.last().prompt,
                 QStringLiteral("Error # %1 was generated by tst_importwindow\r").arg(ENOENT) +
                     QString::fromLocal8Bit(std::strerror(ENOENT)));
    } else {
        QCOMPARE(s.world.dialogs.shown.size(), 0);
    }
}

void tst_ImportWindow::labelsClickOnReleaseInside()
{
    Setup s;
    ImportWindow& w = s.shown();
    auto* label = child<ClickLabel>(w, "lblRight");
    QCOMPARE(label->cursor().shape(), Qt::PointingHandCursor);
    QSignalSpy clicks(label, &ClickLabel::clicked);
    const QPoint inside = label->rect().center();
    // Pressing and then leaving before the release takes the click back.
    QTest::mousePress(label, Qt::LeftButton, {}, inside);
    // Five pixels beyond the right edge at the same height, so the release still reaches the label
    // but lies outside it.
    QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(label->width() + 5, inside.y()));
    QTest::mouseClick(label, Qt::RightButton, {}, inside);
    QCOMPARE(clicks.count(), 0);
    QTest::mouseClick(label, Qt::LeftButton, {}, inside);
    QCOMPARE(clicks.count(), 1);
}

void tst_ImportWindow::removingEntries()
{
    Setup s;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        s.source(QString::fromLatin1(name));
    }
    ImportWindow& w = s.shown();
    auto* lvw = child<QListWidget>(w, "lvw");
    // There is no item under the point, so this checks that a double click on an empty list does
    // no harm.
    doubleClick(lvw->viewport(), QPoint(10, 10)); // empty: nothing
    QTest::mouseClick(child<ClickLabel>(w, "lblRight"), Qt::LeftButton);
    QCOMPARE(lvw->count(), 3);

    // Row 1 is b.txt. Only the entry hit goes, and the others keep their order.
    doubleClick(lvw->viewport(), lvw->visualItemRect(lvw->item(1)).center());
    QCOMPARE(namesOf(w.selectedPaths()), QStringList({"a.txt", "c.txt"}));
    // A removed file can be chosen again.
    QVERIFY(w.AddToSelection(s.world.path(QStringLiteral("src/b.txt"))));
    QCOMPARE(namesOf(w.selectedPaths()), QStringList({"a.txt", "c.txt", "b.txt"}));

    // Empties the selection in one click. Adding a.txt afterwards shows that the check for
    // duplicates has forgotten the old paths as well.
    QTest::mouseClick(child<ClickLabel>(w, "lblLeft"), Qt::LeftButton);
    QCOMPARE(lvw->count(), 0);
    QVERIFY(w.AddToSelection(s.world.path(QStringLiteral("src/a.txt"))));
    QCOMPARE(lvw->count(), 1);
}

void tst_ImportWindow::dropAddsFilesAndFolders_data()
{
    QTest::addColumn<QStringList>("dropped"); // below the world's source folder
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QStringList>("selected");
    // A file is taken whatever its type; a folder gives its own files of the window's types.
    QTest::newRow("file") << QStringList{"drop/c.png"} << true << QStringList{"c.png"};
    // c.png is left out because the window takes *.txt, and sub/d.txt because folders below the
    // dropped one are not searched. B.TXT shows that letter case is ignored.
    QTest::newRow("folder") << QStringList{"drop"} << true << QStringList{"a.txt", "B.TXT"};
    // Dropping "drop/" and then "drop/a.txt" names a.txt twice. It must appear once, so both ways
    // have to lead to the same path, without a doubled separator.
    QTest::newRow("folder with a trailing separator and a file again")
        << QStringList{"drop/", "drop/a.txt"} << true << QStringList{"a.txt", "B.TXT"};
    // "http" is only a mark in the table; the test turns it into a web address instead of a local
    // file.
    QTest::newRow("web address") << QStringList{"http"} << false << QStringList{};
}

void tst_ImportWindow::dropAddsFilesAndFolders()
{
    QFETCH(QStringList, dropped);
    QFETCH(bool, accepted);
    QFETCH(QStringList, selected);
    Setup s;
    for (const char* name : {"drop/a.txt", "drop/B.TXT", "drop/c.png", "drop/sub/d.txt"}) {
        s.source(QString::fromLatin1(name));
    }
    ImportWindow& w = s.shown(QStringLiteral("*.txt"));
    QList<QUrl> urls;
    for (const QString& d : dropped) {
        urls << (d == QStringLiteral("http")
                     ? QUrl(QStringLiteral("https://example.org/a.txt"))
                     : QUrl::fromLocalFile(s.world.path(QStringLiteral("src/") + d)));
    }
    QMimeData mime;
    mime.setUrls(urls);
    // Drag and drop events of a list go to its viewport, not to the list itself.
    QWidget* target = child<QListWidget>(w, "lvw")->viewport();
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QCOMPARE(enter.isAccepted(), accepted);
    // Sent even when the enter event was refused, so the drop handler must turn down a web address
    // by itself.
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    // Tried repeatedly because the files may be added after the drop event has returned. The
    // second comparison, after the event loop has run, would catch late duplicates.
    QTRY_COMPARE(namesOf(w.selectedPaths()), selected);
    QTest::qWait(0); // nothing more arrives later
    QCOMPARE(namesOf(w.selectedPaths()), selected);
    if (!selected.isEmpty()) {
        QCOMPARE(QFileInfo(w.selectedPaths().first()).absolutePath(),
                 s.world.path(QStringLiteral("src/drop")));
    }
}

void tst_ImportWindow::startQuestion_data()
{
    QTest::addColumn<int>("answer"); // 0: no question expected
    QTest::addColumn<bool>("withFile");
    QTest::addColumn<QStringList>("prompts");
    QTest::addColumn<QList<int>>("buttons");
    QTest::addColumn<int>("rows");
    QTest::newRow("no") << int(Msg::No) << true << QStringList{kConfirm} << QList<int>{36} << 0;
    // Nothing chosen is said at once, as information, and is no success.
    QTest::newRow("nothing chosen")
        << 0 << false << QStringList{QStringLiteral("请先选择要导入的文件")} << QList<int>{64} << 0;
    // Two boxes but one queued answer, since only the first is a question. Prompts and buttons are
    // matched by position.
    QTest::newRow("yes") << int(Msg::Yes) << true << QStringList{kConfirm, kSuccess}
                         << QList<int>{36, 112} << 1;
}

void tst_ImportWindow::startQuestion()
{
    QFETCH(int, answer);
    QFETCH(bool, withFile);
    QFETCH(QStringList, prompts);
    QFETCH(QList<int>, buttons);
    QFETCH(int, rows);
    Setup s;
    ImportWindow& w = s.open(QStringLiteral("导入文本"), QStringLiteral("*.txt"), 2);
    if (withFile) {
        QVERIFY(w.AddToSelection(s.source(QStringLiteral("a.txt"))));
    }
    if (answer != 0) {
        // Queued only when a question is due. For the row with nothing chosen, no confirmation may
        // appear, and the list of prompts would show one.
        s.world.dialogs.answer(answer);
    }
    child<QPushButton>(w, "cmdStart")->click();
    QCOMPARE(s.world.dialogs.prompts(), prompts);
    QList<int> shownButtons;
    for (const FakeDialogs::Shown& box : s.world.dialogs.shown) {
        shownButtons << box.buttons;
    }
    QCOMPARE(shownButtons, buttons);
    QCOMPARE(s.rows().size(), rows);
    QCOMPARE(s.world.dialogs.unexpected, 0);
}

void tst_ImportWindow::startImportsEveryEntryAndAgain()
{
    Setup s;
    ImportWindow& w = s.open(QStringLiteral("导入文本"), QStringLiteral("*.txt"), 2);
    // Files from two folders, so that FolderName can be checked to belong to each file rather than
    // to the folder being browsed.
    const QStringList chosen = {s.source(QStringLiteral("a/x.txt")),
                                s.source(QStringLiteral("b/y.txt")),
                                s.source(QStringLiteral("b/z.txt"))};
    for (const QString& path : chosen) {
        QVERIFY(w.AddToSelection(path));
    }
    s.world.dialogs.answer(Msg::Yes);
    child<QPushButton>(w, "cmdStart")->click();
    QCOMPARE(s.rows(), QStringList({"x.txt|2|导入文本", "y.txt|2|导入文本", "z.txt|2|导入文本"}));
    Recordset rs =
        CurrentDb().OpenRecordset(QStringLiteral("SELECT FolderName FROM tblAttachment ") +
                                  ItemOrderBy(CurrentDb().dialect()));
    QCOMPARE(rs.Fields(QStringLiteral("FolderName")).toString(),
             s.world.path(QStringLiteral("src/a")));
    // Moves relative to the current row: from the first, x.txt, two further to z.txt, which came
    // from folder b.
    rs.Move(2);
    QCOMPARE(rs.Fields(QStringLiteral("FolderName")).toString(),
             s.world.path(QStringLiteral("src/b")));
    QCOMPARE(s.world.dialogs.prompts(), QStringList({kConfirm, kSuccess}));
    // The selection survives the import, and that is what makes the second Start below possible.
    QCOMPARE(w.selectedPaths(), chosen);

    // The same batch again: each file meets the question whether to overwrite itself.
    s.world.dialogs.shown.clear();
    // Four answers: one for the start and one for each of the three files.
    for (int i = 0; i < 4; ++i) {
        s.world.dialogs.answer(Msg::Yes);
    }
    child<QPushButton>(w, "cmdStart")->click();
    QCOMPARE(s.world.dialogs.prompts(),
             QStringList({kConfirm, "库里已经有同名文件 x.txt 是否覆盖原文件 ?",
                          "库里已经有同名文件 y.txt 是否覆盖原文件 ?",
                          "库里已经有同名文件 z.txt 是否覆盖原文件 ?", kSuccess}));
    // Overwriting reuses the existing entries, so there are still three rows and not six.
    QCOMPARE(s.rows().size(), 3);
    QCOMPARE(s.world.dialogs.unexpected, 0);
}

void tst_ImportWindow::declinedRenameEndsTheBatch()
{
    Setup s;
    ImportWindow& w = s.open(QStringLiteral("导入文本"), QStringLiteral("*.txt"), 2);
    const QString y = s.source(QStringLiteral("y.txt"));
    // Puts y.txt in the library before the batch, so the name clash comes at the second of the
    // three files.
    QVERIFY(ImportFile(y, 2, QStringLiteral("先前")));
    for (const QString& path :
         {s.source(QStringLiteral("x.txt")), y, s.source(QStringLiteral("z.txt"))}) {
        QVERIFY(w.AddToSelection(path));
    }
    // The answers are used in the order the questions come: start, overwrite, other name.
    s.world.dialogs.answer(Msg::Yes);
    s.world.dialogs.answer(Msg::No); // not overwrite
    s.world.dialogs.cancelInput();   // and no other name
    child<QPushButton>(w, "cmdStart")->click();
    // y.txt stands first because of the import made beforehand. Only x.txt came from this batch,
    // and z.txt was not reached: 3 chosen, 1 imported, 1 skipped, 1 left.
    QCOMPARE(s.importedNames(), QStringList({"y.txt", "x.txt"}));
    // Not a success: how many came in, which one was skipped, that the rest did not.
    QCOMPARE(s.world.dialogs.last().prompt,
             QStringLiteral("导入结束:已导入 1 个文件,共 3 个。\r\n“y.txt”已跳过(库里已有同名文件),"
                            "其余 1 个文件没有导入。"));
    QCOMPARE(s.world.dialogs.last().buttons, int(Msg::Exclamation));
    QCOMPARE(s.world.dialogs.unexpected, 0);
}

void tst_ImportWindow::failedFileIsNamedAtTheEnd()
{
    Setup s;
    ImportWindow& w = s.open(QStringLiteral("导入文本"), QStringLiteral("*.txt"), 2);
    const QString b = s.source(QStringLiteral("b.txt"));
    for (const QString& path :
         {s.source(QStringLiteral("a.txt")), b, s.source(QStringLiteral("c.txt"))}) {
        QVERIFY(w.AddToSelection(path));
    }
    // Removed after it was chosen, so the entry is still in the selection and the failure comes
    // during the batch.
    QFile::remove(b);
    s.world.dialogs.answer(Msg::Yes);
    child<QPushButton>(w, "cmdStart")->click();
    // A file that fails does not stop the batch, unlike a declined rename: c.txt is still
    // imported.
    QCOMPARE(s.importedNames(), QStringList({"a.txt", "c.txt"}));
    QCOMPARE(s.world.dialogs.shown.size(), 2);
    QCOMPARE(s.world.dialogs.last().buttons, 48);
    const QStringList lines = s.world.dialogs.last().prompt.split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0), QStringLiteral("导入结束,以下文件没有导入:"));
    // "b.txt:" has 6 characters, so a longer line means that a reason follows. Its wording is not
    // checked.
    QVERIFY2(lines.at(1).startsWith(QStringLiteral("b.txt:")) && lines.at(1).size() > 6,
             qPrintable(lines.at(1)));
}

void tst_ImportWindow::stopButtonEndsAfterTheCurrentFile_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("stops");
    QTest::newRow("停止 clicked") << QStringLiteral("click") << true;
    QTest::newRow("Esc") << QStringLiteral("escape") << true;
    // 停止 is not the default button: Enter, on the button or on the box, goes on.
    QTest::newRow("Enter") << QStringLiteral("enter") << false;
}

void tst_ImportWindow::stopButtonEndsAfterTheCurrentFile()
{
    QFETCH(QString, how);
    QFETCH(bool, stops);
    Setup s;
    ImportWindow& w = s.open(QStringLiteral("导入文本"), QStringLiteral("*.txt"), 2);
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        QVERIFY(w.AddToSelection(s.source(QString::fromLatin1(name))));
    }
    // Filled in by the timer and compared after the batch. If the progress box was not found, both
    // stay empty and those comparisons fail.
    QString label;
    QString button;
    // Runs from within the batch, at its first look at the user's input.
    QTimer::singleShot(0, &w, [&] {
        // The timer is set before Start is clicked, but it fires only when the batch lets events
        // through. By then the box exists as a child of the window.
        auto* progress = w.findChild<QProgressDialog*>();
        auto* stop = progress ? progress->findChild<QPushButton*>() : nullptr;
        if (!stop) {
            return;
        }
        label = progress->labelText();
        button = stop->text();
        // As the box stands once the batch lasts, its button having the focus.
        progress->show();
        stop->setFocus();
        if (how == QStringLiteral("click")) {
            stop->click();
        } else if (how == QStringLiteral("escape")) {
            QTest::keyClick(progress, Qt::Key_Escape);
        } else {
            // Tries both places where Enter can land, the focused button and the box, and both
            // kinds of Enter key.
            QTest::keyClick(stop, Qt::Key_Return);
            QTest::keyClick(progress, Qt::Key_Enter);
        }
    });
    s.world.dialogs.answer(Msg::Yes);
    child<QPushButton>(w, "cmdStart")->click();
    QCOMPARE(button, QStringLiteral("停止"));
    QCOMPARE(label, QStringLiteral("正在导入第 1 个,共 3 个文件:a.txt"));
    if (stops) {
        // a.txt was under way when the stop came and is still finished; b.txt and c.txt are the 2
        // that remain.
        QCOMPARE(s.importedNames(), QStringList{"a.txt"});
        QCOMPARE(
            s.world.dialogs.last().prompt,
            QStringLiteral("导入结束:已导入 1 个文件,共 3 个。\r\n已停止,其余 2 个文件没有导入。"));
        QCOMPARE(s.world.dialogs.last().buttons, int(Msg::Exclamation));
    } else {
        QCOMPARE(s.importedNames().size(), 3);
        QCOMPARE(s.world.dialogs.last().prompt, kSuccess);
    }
    // The box must be gone once the batch is over, whether it was stopped or not; a leftover one
    // would be found first in the next batch.
    QVERIFY(!w.findChild<QProgressDialog*>());
}

void tst_ImportWindow::cancelClosesTheWindow()
{
    Setup s;
    QMdiArea area;
    // Made with new and not through open(), because the area's subwindow takes ownership. Kept in
    // Setup's list as well, it would be deleted twice.
    auto* inArea = new ImportWindow(QStringLiteral("导入图片"), QStringLiteral("*.*"), 3);
    QPointer<QMdiSubWindow> sub = area.addSubWindow(inArea);
    area.show();
    sub->show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    child<QPushButton>(*inArea, "cmdCancel")->click();
    // The pointer turns null only when the subwindow is deleted, so hiding it would not be enough.
    // Deletion comes later through the event loop, hence the repeated try; inArea must not be used
    // afterwards.
    QTRY_VERIFY(sub.isNull());

    ImportWindow& alone = s.shown();
    child<QPushButton>(alone, "cmdCancel")->click();
    // This window belongs to Setup, so Cancel may close it but must not delete it.
    QVERIFY(!alone.isVisible());
    QCOMPARE(s.world.dialogs.shown.size(), 0);
}

void tst_ImportWindow::resizeFollowsTheWindow_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("lvw");
    QTest::addColumn<int>("file1Height");
    QTest::addColumn<int>("buttonsTop");
    // The sizes follow from the window: the list is 800 - 256 = 544 wide and 600 - 43 = 557 high,
    // File1 is 600 - 192 = 408 high, and the buttons start at 600 - 23 = 577. The design row gives
    // the same with 504 and 379.
    QTest::newRow("larger") << QSize(800, 600) << QRect(256, 16, 544, 557) << 408 << 577;
    QTest::newRow("design") << QSize(504, 379) << QRect(256, 16, 248, 336) << 187 << 356;
    // The subtractions would be negative here, such as 10 - 256, and have to stop at 0.
    QTest::newRow("tiny") << QSize(10, 10) << QRect(256, 16, 0, 0) << 0 << 0;
}

void tst_ImportWindow::resizeFollowsTheWindow()
{
    QFETCH(QSize, size);
    QFETCH(QRect, lvw);
    QFETCH(int, file1Height);
    QFETCH(int, buttonsTop);
    Setup s;
    ImportWindow& w = s.shown();
    // These controls neither move nor grow, so their geometry from before the resize is the
    // expectation.
    const QStringList fixed = {"Drive1", "Dir1", "lblRight", "lblLeft"};
    QList<QRect> before;
    for (const QString& name : fixed) {
        before << w.findChild<QWidget*>(name)->geometry();
    }
    auto* file1 = child<QListWidget>(w, "File1");
    const QRect file1Before = file1->geometry();
    w.resize(size);
    // The window must really reach the size asked for, so a minimum size above 10 by 10 would fail
    // the last row here.
    QTRY_COMPARE(w.size(), size);
    QCOMPARE(child<QListWidget>(w, "lvw")->geometry(), lvw);
    // Only the height of File1 follows the window; its corner and its width stay as they were.
    QCOMPARE(file1->geometry(),
             QRect(file1Before.topLeft(), QSize(file1Before.width(), file1Height)));
    // The buttons move up and down only. With a width of 60, the first ends at 420, which leaves
    // 12 pixels before the second at 432.
    QCOMPARE(child<QPushButton>(w, "cmdStart")->geometry(), QRect(360, buttonsTop, 60, 20));
    QCOMPARE(child<QPushButton>(w, "cmdCancel")->geometry(), QRect(432, buttonsTop, 60, 20));
    for (int i = 0; i < fixed.size(); ++i) {
        QCOMPARE(w.findChild<QWidget*>(fixed.at(i))->geometry(), before.at(i));
    }
}

// Supplies main() with an application object. The moc output is included below because the class
// with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(tst_ImportWindow)
#include "tst_importwindow.moc"
