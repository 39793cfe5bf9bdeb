#include "core/Seams.h"
#include "storage/Settings.h"
#include "storage/SharedState.h"
#include "storage/access/AccessFile.h"
#include "support/DamagedAccess.h"
#include "support/LibraryContents.h"
#include "support/TestWorld.h"
#include "users/LocateDatabase.h"
#include "users/LoginCheck.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

// The success test depends on this exact set: its expected report counts one file that no item
// uses, and names a .doc that is not in this list.
const QStringList kStoredFiles = {"2011030514070939.ppt", "2011030514071039.jpg",
                                  "2012121208000012.", "2010010101010111.txt"};

// The first program's Data.mdb (legacy-library.mdb, or another Access file) at a place in
// the world, with its library folder beside it.
QString oldDatabase(TestWorld& world, const QString& relativePath,
                    const QString& fixture = QStringLiteral("legacy-library.mdb"))
{
    const QString path = world.path(relativePath);
    // QFile::copy does not create missing directories, so the parent has to exist first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::copy(qEnvironmentVariable("TESTDATA") + QStringLiteral("/access/") + fixture, path);
    // QFile::copy carries the source's permissions over, so a read-only fixture would otherwise
    // give a read-only database.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    const QString folder = QFileInfo(path).absolutePath() + QStringLiteral("/Attachment/");
    for (const QString& name : kStoredFiles) {
        QDir().mkpath(folder);
        QFile f(folder + name);
        f.open(QIODevice::WriteOnly);
        // Each file holds its own name, so no two have the same content.
        f.write(name.toUtf8());
    }
    return path;
}

QByteArray legacyFixture()
{
    QFile f(qEnvironmentVariable("TESTDATA") + QStringLiteral("/access/legacy-library.mdb"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class tst_LegacyConversion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void yesConvertsKeepsTheOldFileAndGoesOnToTheLogin_data();
    void yesConvertsKeepsTheOldFileAndGoesOnToTheLogin();
    void noEndsTheProgramNamingTheTool();
    void failedConversionLeavesTheOldFileInPlace();
    void damagedFileIsRefusedLeavingNoFolderItMade_data();
    void damagedFileIsRefusedLeavingNoFolderItMade();
    void lockedFileIsRefusedWithoutAQuestion();
};

void tst_LegacyConversion::yesConvertsKeepsTheOldFileAndGoesOnToTheLogin_data()
{
    QTest::addColumn<QString>("relativePath");
    QTest::addColumn<bool>("remembered");
    QTest::newRow("beside the program") << "program/Data.mdb" << false;
    // This path is outside the program folder, so the test must store it in the settings first;
    // the non-ASCII folder name also takes the path through the conversion.
    QTest::newRow("remembered elsewhere") << "share/物理/Data.mdb" << true;
}

void tst_LegacyConversion::yesConvertsKeepsTheOldFileAndGoesOnToTheLogin()
{
    QFETCH(QString, relativePath);
    QFETCH(bool, remembered);
    TestWorld world;
    const QString path = oldDatabase(world, relativePath);
    if (remembered) {
        WriteSetting(QStringLiteral("DataBaseFilePath"), path);
    }
    const QString folder = QFileInfo(path).absolutePath() + QStringLiteral("/Attachment");
    const QString oldDigest = FileDigest(path);
    const QStringList oldFiles = FolderState(folder);

    world.dialogs.answer(Msg::Yes);
    world.dialogs.answer(Msg::OK); // what was converted
    QCOMPARE(LocateDatabase(), path);
    QVERIFY(!world.platform.ended());
    QCOMPARE(world.dialogs.shown.size(), 2);
    const auto& question = world.dialogs.shown.at(0);
    QCOMPARE(question.buttons, Msg::YesNo + Msg::Question);
    QVERIFY2(question.prompt.contains(QStringLiteral("要把它转换成新的积件库吗")),
             qPrintable(question.prompt));
    QVERIFY(question.prompt.contains(QDir::toNativeSeparators(path) + QStringLiteral(".access")));
    QCOMPARE(world.dialogs.waits.size(), 1); // the conversion's progress
    const QString report = world.dialogs.shown.at(1).prompt;
    for (const QString& says :
         QStringList{"4 个用户,4 个积件,2 条使用记录", "201103051407103911.doc",
                     "1 个文件没有积件使用", "student、李明"}) {
        QVERIFY2(report.contains(says), qPrintable(report));
    }

    // The old file is kept byte for byte beside the new library; the folder is untouched.
    QCOMPARE(FileDigest(path + QStringLiteral(".access")), oldDigest);
    QVERIFY(!AccessFile::HasJetSignature(path));
    QVERIFY(!QFileInfo::exists(path + QStringLiteral(".converting")));
    QCOMPARE(FolderState(folder), oldFiles);
    QCOMPARE(Shared().AttachmentFolder, folder + u'/');
    const QStringList library = LibraryContents(path, folder, true);
    QCOMPARE(library.filter(QStringLiteral("item ")).size(), 4);
    QVERIFY(library.contains(QStringLiteral("usage 张老师 2011-03-05T08:00:00 "
                                            "2011-03-05T09:30:00 90")));

    // The login goes on with the old names and passwords.
    const LoginResult teacher =
        CheckLogin(CurrentDb(), QStringLiteral("张老师"), QStringLiteral("物理2011"));
    QVERIFY(teacher.accepted);
    QCOMPARE(teacher.level, 2);
    QVERIFY(!CheckLogin(CurrentDb(), QStringLiteral("admin"), QStringLiteral("wrong")).accepted);
    QVERIFY(CheckLogin(CurrentDb(), QStringLiteral("admin"), QStringLiteral("admin123")).accepted);

    // Once converted, the library is simply found.
    ResetSharedState();
    QCOMPARE(LocateDatabase(), path);
    QCOMPARE(world.dialogs.shown.size(), 2);
}

void tst_LegacyConversion::noEndsTheProgramNamingTheTool()
{
    TestWorld world;
    const QString path = oldDatabase(world, QStringLiteral("program/Data.mdb"));
    const QString oldDigest = FileDigest(path);
    world.dialogs.answer(Msg::No);
    world.dialogs.answer(Msg::OK);
    QVERIFY(LocateDatabase().isEmpty());
    QVERIFY(world.platform.ended());
    QCOMPARE(world.dialogs.shown.size(), 2);
    QVERIFY2(world.dialogs.last().prompt.contains(QStringLiteral("kelvastra-db import-mdb")),
             qPrintable(world.dialogs.last().prompt));
    // No progress wait was shown, so the conversion never began.
    QVERIFY(world.dialogs.waits.isEmpty());
    QCOMPARE(FileDigest(path), oldDigest);
    QVERIFY(!QFileInfo::exists(path + QStringLiteral(".access")));
}

void tst_LegacyConversion::failedConversionLeavesTheOldFileInPlace()
{
    TestWorld world;
    // An Access file, but not the first program's: it has none of the library's tables.
    const QString path =
        oldDatabase(world, QStringLiteral("program/Data.mdb"), QStringLiteral("node-adodb.mdb"));
    const QString oldDigest = FileDigest(path);
    world.dialogs.answer(Msg::Yes);
    world.dialogs.answer(Msg::OK);
    QVERIFY(LocateDatabase().isEmpty());
    QVERIFY(world.platform.ended());
    // The message has to name a table the conversion needed and did not find, so the user can tell
    // why this file was refused.
    QVERIFY2(world.dialogs.last().prompt.contains(QStringLiteral("tblUser")),
             qPrintable(world.dialogs.last().prompt));
    QCOMPARE(FileDigest(path), oldDigest);
    QVERIFY(!QFileInfo::exists(path + QStringLiteral(".access")));
    QVERIFY(!QFileInfo::exists(path + QStringLiteral(".converting")));
}

void tst_LegacyConversion::damagedFileIsRefusedLeavingNoFolderItMade_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("says");
    const QByteArray valid = legacyFixture();
    QVERIFY(!valid.isEmpty());
    // Those that once lost every user, or every item, and said the conversion went well.
    QTest::newRow("users' page past the end") << valid.left(5 * 4096) << "表 tblUser 的第 5 页";
    QTest::newRow("items' page past the end") << valid.left(7 * 4096) << "表 tblAttachment";
    for (const DamagedAccess& copy : DamagedAccess::CopiesOf(valid)) {
        if (copy.name == QStringLiteral("user count says none") ||
            copy.name == QStringLiteral("page 5 header smashed")) {
            QTest::newRow(qPrintable(copy.name)) << copy.bytes << "表 tblUser";
        }
    }
}

void tst_LegacyConversion::damagedFileIsRefusedLeavingNoFolderItMade()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, says);
    TestWorld world;
    // An old library whose folder held nothing yet, and so was never made.
    const QString path = world.writeFile(QStringLiteral("program/Data.mdb"), bytes);
    const QString oldDigest = FileDigest(path);
    world.dialogs.answer(Msg::Yes);
    world.dialogs.answer(Msg::OK);
    QVERIFY(LocateDatabase().isEmpty());
    QVERIFY(world.platform.ended());
    const QString shown = world.dialogs.last().prompt;
    QVERIFY2(shown.contains(says), qPrintable(shown));
    QVERIFY2(!shown.contains(QStringLiteral("已转换")), qPrintable(shown));
    QCOMPARE(FileDigest(path), oldDigest);
    QCOMPARE(QDir(world.path(QStringLiteral("program")))
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("Data.mdb")});
}

void tst_LegacyConversion::lockedFileIsRefusedWithoutAQuestion()
{
    TestWorld world;
    const QString path = world.writeFile(
        QStringLiteral("program/Data.mdb"),
        DamagedAccess::WithPassword(legacyFixture(), QStringLiteral("物理"), 40608.59));
    const QString oldDigest = FileDigest(path);
    world.dialogs.answer(Msg::OK);
    QVERIFY(LocateDatabase().isEmpty());
    QVERIFY(world.platform.ended());
    QCOMPARE(world.dialogs.shown.size(), 1);
    QCOMPARE(world.dialogs.last().prompt,
             QStringLiteral("这个Access数据库有密码或已加密,请先在Access里去掉密码再转换"));
    QCOMPARE(FileDigest(path), oldDigest);
    QCOMPARE(QDir(world.path(QStringLiteral("program")))
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("Data.mdb")});
}

// The guiless main creates a QCoreApplication, so the tests need no display. The moc include
// follows because the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(tst_LegacyConversion)
#include "tst_legacyconversion.moc"
