/*
 * Checks how LocateDatabase() finds the library: beside the program first, then at the remembered
 * path, then by asking the user, with an offer to create a library where none exists. A test
 * builds a TestWorld, sets up files, settings and platform folders in it, queues the dialog
 * answers in the order the questions will come, and only then calls LocateDatabase(). The outcome
 * is read from the returned path, Shared().AttachmentFolder, the settings file and the record of
 * dialogs shown. Shared() keeps its contents between calls, so a test that plays a second start
 * clears the part it depends on.
 */
#include "core/Messages.h"
#include "core/PasswordHash.h"
#include "core/Paths.h"
#include "storage/DatabaseConnection.h"
#include "storage/Settings.h"
#include "storage/SharedState.h"
#include "support/TestWorld.h"
#include "support/UnprivilegedRun.h"
#include "users/LocateDatabase.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {
// Compared with the dialog's prompt as a whole, so a change of wording in the program has to be
// repeated here.
const QString kPrompt = QStringLiteral("程序同一目录下没有对应数据库,请输入数据位置!");

// Reads the raw file rather than single settings, so that a comparison notices any rewriting of
// it. A file that is missing or cannot be opened gives an empty array.
QByteArray settingsBytes()
{
    QFile f(SettingsFilePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

// Qt Test runs the private slots in the order declared, and a slot ending in _data fills the table
// for the slot of the same name. There is no init() or cleanup() here: each test makes its own
// world.
class tst_LocateDatabase : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void databaseBesideTheProgramWinsOverTheRememberedOne();
    void installedProgramKeepsPerUserFilesInTheUsersFolders_data();
    void installedProgramKeepsPerUserFilesInTheUsersFolders();
    void rememberedPathIsUsedWithoutAsking();
    void vanishedRememberedPathAsksWithTheExampleDefault();
    void typedPathIsRememberedAndItsLibraryFolderMade();
    void typedPathWithoutFolderUsesTheCurrentFolder();
    void emptyAnswerEndsTheProgram_data();
    void emptyAnswerEndsTheProgram();
    void missingTypedPathAsksAgainWithThePathAsTyped();
    void firstRunCreatesANewLibrary();
    void aLibraryOfOnesOwnIsClosedToOthers_data();
    void aLibraryOfOnesOwnIsClosedToOthers();
    void mismatchedPasswordsAreAskedAgain();
    void existingLibraryFolderIsTakenAsItIs();
    void currentDbOpensOnFirstUseAndResetReleasesIt();
};

void tst_LocateDatabase::databaseBesideTheProgramWinsOverTheRememberedOne()
{
    TestWorld world;
    const QString beside = world.makeLibrary(QStringLiteral("program/Data.mdb"));
    const QString other = world.makeLibrary(QStringLiteral("elsewhere/Data.mdb"));
    WriteSetting(QStringLiteral("DataBaseFilePath"), other);
    // Taken after the WriteSetting() above, so the later comparison covers only what
    // LocateDatabase() does: using the library beside the program must not replace the remembered
    // path.
    const QByteArray before = settingsBytes();

    // Canonical paths compare the files themselves, whatever links or dots the two spellings
    // contain.
    QCOMPARE(QFileInfo(LocateDatabase()).canonicalFilePath(),
             QFileInfo(beside).canonicalFilePath());
    QCOMPARE(Shared().AttachmentFolder, ProgramFolder() + QStringLiteral("Attachment/"));
    QCOMPARE(settingsBytes(), before);
    QVERIFY(world.dialogs.shown.isEmpty());
}

// A program in a build folder keeps its settings and library beside itself; one installed
// (its private folder above its program folder, as cmake --install and the package lay it
// out) keeps them in the user's config and data folders, even where it could write beside
// itself, as root can into /usr/bin.
void tst_LocateDatabase::installedProgramKeepsPerUserFilesInTheUsersFolders_data()
{
    // The columns hold paths relative to the world's root. An empty privateFolder marks the row
    // that is not installed.
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("privateFolder");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("library");
    QTest::newRow("build folder") << "build" << QString() << "build/UserDefault.ini"
                                  << "build/Data.mdb";
    QTest::newRow("installed") << "usr/bin"
                               << "usr/lib/kelvastra"
                               << "home/.config/Kelvastra/UserDefault.ini"
                               << "home/.local/share/Kelvastra/Data.mdb";
    // The private folder is again ../lib/kelvastra as seen from the program: usr/bin leads to
    // usr/lib/kelvastra, home/.local/bin to home/.local/lib/kelvastra.
    QTest::newRow("installed per user") << "home/.local/bin"
                                        << "home/.local/lib/kelvastra"
                                        << "home/.config/Kelvastra/UserDefault.ini"
                                        << "home/.local/share/Kelvastra/Data.mdb";
}

void tst_LocateDatabase::installedProgramKeepsPerUserFilesInTheUsersFolders()
{
    QFETCH(QString, program);
    QFETCH(QString, privateFolder);
    QFETCH(QString, settings);
    QFETCH(QString, library);
    TestWorld world;
    // The user's folders are set in the build row too, which shows that they are passed over there
    // and not merely unknown.
    world.platform.program = world.path(program);
    world.platform.userConfig = world.path(QStringLiteral("home/.config/Kelvastra"));
    world.platform.userData = world.path(QStringLiteral("home/.local/share/Kelvastra"));
    QVERIFY(QDir().mkpath(world.platform.program));
    // This folder is what makes a row an installed one. The build row leaves it out, and
    // RunsInstalled() must then be false.
    if (!privateFolder.isEmpty()) {
        QVERIFY(QDir().mkpath(world.path(privateFolder)));
    }
    // A library in each place: the one the layout names is found without a question.
    const QString besideProgram = world.makeLibrary(program + QStringLiteral("/Data.mdb"));
    const QString personal =
        world.makeLibrary(QStringLiteral("home/.local/share/Kelvastra/Data.mdb"));
    const QString expected = world.path(library);
    // Guards the table: a library column naming neither of the two files would make the checks
    // below meaningless.
    QVERIFY(expected == besideProgram || expected == personal);

    QCOMPARE(RunsInstalled(), !privateFolder.isEmpty());
    QCOMPARE(SettingsFilePath(), world.path(settings));
    QCOMPARE(QFileInfo(LocateDatabase()).canonicalFilePath(),
             QFileInfo(expected).canonicalFilePath());
    QCOMPARE(Shared().AttachmentFolder,
             QFileInfo(expected).absolutePath() + QStringLiteral("/Attachment/"));
    QVERIFY(world.dialogs.shown.isEmpty());
    // A write proves that the settings path can be used and not just computed: the file has to
    // appear in a config folder that this test has not made itself.
    QVERIFY(WriteSetting(QStringLiteral("UserName"), QStringLiteral("王老师")));
    QVERIFY(QFileInfo::exists(world.path(settings)));
}

void tst_LocateDatabase::rememberedPathIsUsedWithoutAsking()
{
    TestWorld world;
    // The blank and the Chinese characters show that a path comes back from the settings file
    // unchanged.
    const QString remembered = world.makeLibrary(QStringLiteral("share/物理 积件库/Data.mdb"));
    WriteSetting(QStringLiteral("DataBaseFilePath"), remembered);
    QCOMPARE(LocateDatabase(), remembered);
    QCOMPARE(Shared().AttachmentFolder,
             world.path(QStringLiteral("share/物理 积件库/Attachment/")));
    QVERIFY(world.dialogs.shown.isEmpty());
}

void tst_LocateDatabase::vanishedRememberedPathAsksWithTheExampleDefault()
{
    TestWorld world;
    // The file is never made, so the remembered path leads nowhere and the question has to follow.
    WriteSetting(QStringLiteral("DataBaseFilePath"), world.path(QStringLiteral("gone/Data.mdb")));
    // Cancelling ends the search, which is why exactly one dialog is expected below.
    world.dialogs.cancelInput();
    LocateDatabase();
    QCOMPARE(world.dialogs.shown.size(), 1);
    QCOMPARE(world.dialogs.last().prompt, kPrompt);
    QCOMPARE(world.dialogs.last().title, QStringLiteral("Varnelo-") + BannerText());
    QCOMPARE(world.dialogs.last().defaultText, ExampleDatabasePath());
    QCOMPARE(ExampleDatabasePath(),
             QDir::toNativeSeparators(world.path(QStringLiteral("data/Data.mdb"))));
}

void tst_LocateDatabase::typedPathIsRememberedAndItsLibraryFolderMade()
{
    TestWorld world;
    const QString library = world.makeLibrary(QStringLiteral("server/Data.mdb"));
    // Removed so that the isDir() check below can pass only if LocateDatabase() makes the folder
    // itself.
    QDir(world.path(QStringLiteral("server/Attachment"))).removeRecursively();
    // The three blanks before and two behind must be trimmed: the path returned and the path
    // stored are both compared with the bare one.
    world.dialogs.answerInput(QStringLiteral("   ") + library + QStringLiteral("  "));

    QCOMPARE(LocateDatabase(), library);
    QCOMPARE(ReadSetting(QStringLiteral("DataBaseFilePath")), library);
    QCOMPARE(Shared().AttachmentFolder, world.path(QStringLiteral("server/Attachment/")));
    QVERIFY(QFileInfo(Shared().AttachmentFolder).isDir());
    QVERIFY(!world.platform.ended());
}

void tst_LocateDatabase::typedPathWithoutFolderUsesTheCurrentFolder()
{
    TestWorld world;
    world.makeLibrary(QStringLiteral("cwd/Local.mdb"));
    const QString saved = QDir::currentPath();
    QDir::setCurrent(world.path(QStringLiteral("cwd")));
    world.dialogs.answerInput(QStringLiteral("Local.mdb"));
    const QString path = LocateDatabase();
    // The current folder belongs to the whole process. It is put back before the first check,
    // because a failing QCOMPARE returns at once and would leave the later tests in this world's
    // folder.
    QDir::setCurrent(saved);
    // Remembered as a whole path: started from another folder, the program opens the same
    // library, not another one of that name.
    const QString whole = world.path(QStringLiteral("cwd/Local.mdb"));
    QCOMPARE(path, whole);
    QCOMPARE(ReadSetting(QStringLiteral("DataBaseFilePath")), whole);
    QCOMPARE(Shared().AttachmentFolder, world.path(QStringLiteral("cwd/Attachment/")));
    // Plays a new start. No answer is queued and the current folder is the old one again, so only
    // the whole path in the settings can lead to the library, and the folder must be worked out
    // afresh from it.
    Shared().AttachmentFolder.clear();
    QCOMPARE(LocateDatabase(), whole);
    QCOMPARE(Shared().AttachmentFolder, world.path(QStringLiteral("cwd/Attachment/")));
}

void tst_LocateDatabase::emptyAnswerEndsTheProgram_data()
{
    QTest::addColumn<QString>("answer");
    // A null string stands for a cancelled input. Blanks alone are to have the same effect, since
    // nothing is left of them after trimming.
    QTest::newRow("cancel") << QString();
    QTest::newRow("blanks only") << QStringLiteral("   ");
}

void tst_LocateDatabase::emptyAnswerEndsTheProgram()
{
    QFETCH(QString, answer);
    TestWorld world;
    world.dialogs.answerInput(answer);
    QVERIFY(LocateDatabase().isEmpty());
    QVERIFY(world.platform.ended());
    // Giving up must not even bring the settings file into being.
    QVERIFY(!QFileInfo::exists(SettingsFilePath()));
}

void tst_LocateDatabase::missingTypedPathAsksAgainWithThePathAsTyped()
{
    TestWorld world;
    const QString library = world.makeLibrary(QStringLiteral("real/Data.mdb"));
    // A path in a folder that cannot be made is not offered as a new library.
    const QString impossible =
        world.writeFile(QStringLiteral("plain-file"), "x") + QStringLiteral("/sub/Data.mdb");
    // The parent of sub is a plain file, so the folder cannot be made whatever rights the user
    // has. No yes or no is queued between the two paths, because the offer of a new library must
    // not appear here.
    world.dialogs.answerInput(impossible);
    world.dialogs.answerInput(library);
    QCOMPARE(LocateDatabase(), library);
    QCOMPARE(world.dialogs.shown.size(), 2);
    QCOMPARE(world.dialogs.shown.at(1).defaultText, impossible);
}

void tst_LocateDatabase::firstRunCreatesANewLibrary()
{
    TestWorld world;
    const QString wanted = world.path(QStringLiteral("school/library/Data.mdb"));
    // The answers follow the order of the questions: path, consent to a new library,
    // administrator's name, password, password repeated. Neither school nor school/library exists
    // yet, so the folders have to be made as well.
    world.dialogs.answerInput(wanted);
    world.dialogs.answer(Msg::Yes);
    world.dialogs.answerInput(QStringLiteral("校长"));
    world.dialogs.answerPassword(QStringLiteral("pa55词"));
    world.dialogs.answerPassword(QStringLiteral("pa55词"));

    QCOMPARE(LocateDatabase(), wanted);
    // The two counts belong together: every queued answer was used, and no dialog came up without
    // one.
    QCOMPARE(world.dialogs.pendingAnswers(), 0);
    QCOMPARE(world.dialogs.unexpected, 0);
    QCOMPARE(ReadSetting(QStringLiteral("DataBaseFilePath")), wanted);
    QVERIFY(QFileInfo(world.path(QStringLiteral("school/library/Attachment"))).isDir());

    // A connection of its own reads what really reached the file. The new library must hold
    // exactly one user, of level 1.
    DatabaseConnection db(wanted);
    Recordset rs = db.OpenRecordset(QStringLiteral("tblUser"));
    QCOMPARE(rs.RecordCount(), 1);
    QCOMPARE(rs.Fields(QStringLiteral("UserName")).toString(), QStringLiteral("校长"));
    QCOMPARE(rs.Fields(QStringLiteral("UserLevel")).toInt(), 1);
    const QString stored = rs.Fields(QStringLiteral("Password")).toString();
    // The password is stored as a hash, which must still match the text typed, its non-ASCII
    // character included.
    QVERIFY(IsPasswordHash(stored));
    QVERIFY(VerifyPassword(stored, QStringLiteral("pa55词")));
}

void tst_LocateDatabase::aLibraryOfOnesOwnIsClosedToOthers_data()
{
    QTest::addColumn<bool>("ownFolder");
    QTest::newRow("in the user's own data folder") << true;
    QTest::newRow("in a folder for the whole school") << false;
}

void tst_LocateDatabase::aLibraryOfOnesOwnIsClosedToOthers()
{
#ifndef Q_OS_UNIX
    QSKIP("file modes are a matter of this system");
#else
    QFETCH(bool, ownFolder);
    if (RanAsUnprivilegedUser()) {
        return;
    }
    ::umask(022);
    // With the mask of 022 set above, new files normally get 0644 and new folders 0755. The school
    // row can therefore expect others to read them, and the own-folder row passes only if the
    // program closes them itself.
    TestWorld world;
    world.platform.userData = world.path(QStringLiteral("home/.local/share/Kelvastra"));
    // ExampleDatabasePath() is called only now because the own-folder row relies on userData, set
    // just above.
    const QString wanted =
        ownFolder ? ExampleDatabasePath() : world.path(QStringLiteral("school/Data.mdb"));
    world.dialogs.answerInput(wanted);
    world.dialogs.answer(Msg::Yes);
    world.dialogs.answerInput(QStringLiteral("王老师"));
    world.dialogs.answerPassword(QStringLiteral("pa55词"));
    world.dialogs.answerPassword(QStringLiteral("pa55词"));
    // The example path comes with native separators while LocateDatabase() returns forward
    // slashes, hence the conversion.
    QCOMPARE(LocateDatabase(), QDir::fromNativeSeparators(wanted));
    QCOMPARE(world.dialogs.pendingAnswers(), 0);

    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                        QFile::WriteOther | QFile::ExeOther;
    const QString folder = QFileInfo(wanted).absolutePath();
    for (const QString& path : {wanted, folder, folder + QStringLiteral("/Attachment")}) {
        // Also shows that the path exists. A missing file has no permissions at all and would pass
        // the check against the others' bits unnoticed.
        QVERIFY2(QFileInfo(path).permissions() & QFile::ReadOwner, qPrintable(path));
        if (ownFolder) {
            QVERIFY2(!(QFileInfo(path).permissions() & others), qPrintable(path));
        } else {
            QVERIFY2(QFileInfo(path).permissions() & QFile::ReadOther, qPrintable(path));
        }
    }
    // The engine's own files beside the database take its mode.
    CurrentDb();
    // The connection stays open while the folder is listed, so that files such as SQLite's -wal
    // and -shm can be found there. Closing the last connection normally removes them.
    QVERIFY(CurrentDb().Execute(QStringLiteral("DELETE FROM 使用时间")));
    if (ownFolder) {
        for (const QString& name : QDir(folder).entryList(QDir::Files)) {
            QVERIFY2(!(QFileInfo(folder + u'/' + name).permissions() & others), qPrintable(name));
        }
    }
    // Closes the connection while the world is still there; the locals are destroyed only when the
    // function ends.
    Shared().currentDb.reset();
#endif
}

void tst_LocateDatabase::mismatchedPasswordsAreAskedAgain()
{
    TestWorld world;
    const QString wanted = world.path(QStringLiteral("new/Data.mdb"));
    world.dialogs.answerInput(wanted);
    world.dialogs.answer(Msg::Yes);
    world.dialogs.answerInput(QStringLiteral("admin"));
    // Five answers make three rounds: one and two differ, so both are asked anew; the blank ends
    // its round at the first question; three and three agree. If the blank were followed by a
    // repeat question, it would take the first "three" and the rounds would no longer work out.
    world.dialogs.answerPassword(QStringLiteral("one"));
    world.dialogs.answerPassword(QStringLiteral("two"));
    world.dialogs.answerPassword(QStringLiteral(" ")); // blank: refused before the repeat
    world.dialogs.answerPassword(QStringLiteral("three"));
    world.dialogs.answerPassword(QStringLiteral("three"));
    QCOMPARE(LocateDatabase(), wanted);
    QVERIFY(world.dialogs.prompts().contains(QStringLiteral("两次输入的密码不一致,请重新输入!")));
    QVERIFY(world.dialogs.prompts().contains(
        QStringLiteral("超级管理员的密码不能为空,也不能只有空格,请重新输入!")));
    DatabaseConnection made(wanted);
    Recordset admin = made.OpenRecordset(QStringLiteral("SELECT Password FROM tblUser"));
    // The password kept must be the one from the round that succeeded.
    QVERIFY(VerifyPassword(admin.Fields(QStringLiteral("Password")).toString(),
                           QStringLiteral("three")));

    // Declining the offer goes on asking for a path, the typed one proposed again.
    TestWorld other;
    const QString declined = other.path(QStringLiteral("maybe/Data.mdb"));
    // This world is made while the first still exists, and from here on the questions must reach
    // its dialogs.
    other.dialogs.answerInput(declined);
    other.dialogs.answer(Msg::No);
    other.dialogs.cancelInput();
    QVERIFY(LocateDatabase().isEmpty());
    // Dialog 0 asks for the path, 1 offers the new library, and 2 asks for the path again with the
    // declined one filled in.
    QCOMPARE(other.dialogs.shown.at(2).defaultText, declined);
    QVERIFY(!QFileInfo::exists(declined));
    QVERIFY(other.platform.ended());
}

void tst_LocateDatabase::existingLibraryFolderIsTakenAsItIs()
{
    TestWorld world;
    world.makeLibrary();
    // Stands for a folder already in use. LocateDatabase() may make a missing folder but must
    // leave the contents of an existing one alone.
    world.writeFile(QStringLiteral("program/Attachment/old.png"), "png");
    LocateDatabase();
    QVERIFY(QFileInfo::exists(world.path(QStringLiteral("program/Attachment/old.png"))));
}

void tst_LocateDatabase::currentDbOpensOnFirstUseAndResetReleasesIt()
{
    TestWorld world;
    world.makeLibrary();
    // Clears what earlier tests left behind, above all an open connection, which would make the
    // HasCurrentDb() check below fail.
    Shared() = SharedState();
    QVERIFY(!LocateDatabase().isEmpty());
    // Locating a database file does not leave a connection open; the first CurrentDb() does that.
    QVERIFY(!HasCurrentDb());
    QCOMPARE(CurrentDb().OpenRecordset(QStringLiteral("tblUser")).RecordCount(), 1);
    const QString folder = Shared().AttachmentFolder;
    QVERIFY(!folder.isEmpty());
    // Unlike the assignment of a new SharedState above, this drops the connection but keeps the
    // library's place, so CurrentDb() can open it again without another LocateDatabase().
    ResetSharedState();
    QVERIFY(!HasCurrentDb());
    QCOMPARE(Shared().AttachmentFolder, folder);
    QCOMPARE(CurrentDb().OpenRecordset(QStringLiteral("tblUser")).RecordCount(), 1);
}

// Runs on a QCoreApplication without a window system, which is enough since the dialogs are
// answered from a script. The moc file is included because the Q_OBJECT class is defined in this
// source file.
QTEST_GUILESS_MAIN(tst_LocateDatabase)
#include "tst_locatedatabase.moc"
