// What teachers' files and computers bring: names no one expects, a library folder that
// cannot take files, a disk that fills up half way. Each gives a clear message, nothing
// crashes, and nothing that was there before is lost or left half-written.

#include "core/Seams.h"
#include "courseware/BuildOperation.h"
#include "library/ImportFile.h"
#include "library/ItemOperations.h"
#include "library/LibraryQueries.h"
#include "storage/DatabaseConnection.h"
#include "storage/SharedState.h"
#include "support/LibraryConsistency.h"
#include "support/PgServer.h"
#include "support/SmallDisk.h"
#include "support/TestWorld.h"
#include "support/UnprivilegedRun.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTest>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// A file that cannot be opened gives a marker instead of empty bytes, so a missing or locked file
// never compares equal to the contents a test expects.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// 2 MiB, twice the 1 MiB asked of SmallDisk below, so a copy onto that disk has to run out of room
// part way.
QByteArray bigContents()
{
    QByteArray bytes(2 * 1024 * 1024, 'x');
    return bytes;
}

// Hidden and system entries are listed too, so a leftover temporary copy shows up whatever its
// name. QDir also gives an empty list for a folder it cannot read, so permissions must be restored
// before an empty result proves anything.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

// The rows of tblAttachment that bear a file name.
int rowsNamed(const QString& fileName)
{
    DatabaseConnection& db = CurrentDb();
    // The name travels as a bound value, so quotes and semicolons in it stay data. The comparison
    // comes from the dialect because the tests run on either engine.
    Recordset rs =
        db.OpenRecordset(QStringLiteral("SELECT count(*) AS n FROM tblAttachment WHERE ") +
                             db.dialect().exactEquals(QStringLiteral("FileName")),
                         {fileName});
    return rs.Fields(QStringLiteral("n")).toInt();
}

} // namespace

// Each test function runs once per row of its _data twin and builds a fresh TestWorld, so no case
// sees the rows or files of another.
class tst_HostileInput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanupTestCase();
    void oddNamesAreImportedFoundSavedAndDeleted_data();
    void oddNamesAreImportedFoundSavedAndDeleted();
    void libraryFolderThatTakesNoFilesIsNamed_data();
    void libraryFolderThatTakesNoFilesIsNamed();
    void fullDiskFailsCleanly_data();
    void fullDiskFailsCleanly();

private:
    // Raised only after the skips and early returns, so the closing message counts the cases whose
    // checks really ran here.
    int m_cases = 0;
};

void tst_HostileInput::cleanupTestCase()
{
    qInfo().noquote()
        << QStringLiteral("cases tried: %1 names, library folders and full disks").arg(m_cases);
}

void tst_HostileInput::oddNamesAreImportedFoundSavedAndDeleted_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("double quotes") << QStringLiteral("教案\"第一章\".txt");
    QTest::newRow("single quote and semicolon") << QStringLiteral("it's; DROP TABLE x.txt");
    QTest::newRow("percent") << QStringLiteral("100%.txt");
    QTest::newRow("underscore") << QStringLiteral("a_b.txt");
    QTest::newRow("newline") << QStringLiteral("第一行\n第二行.txt");
    // 251 + 4 = 255 bytes, the longest file name that common Linux file systems accept. A
    // temporary or stored name made by adding to it would be too long.
    QTest::newRow("255 bytes") << QString(251, u'a') + QStringLiteral(".txt");
    // Each character takes three bytes in UTF-8: 83 * 3 + 4 = 253. One more would make 256 and go
    // past the limit of 255.
    QTest::newRow("255 bytes of Chinese") << QString(83, u'电') + QStringLiteral(".txt");
    QTest::newRow("emoji") << QStringLiteral("📚🔬⚛️实验.txt");
    // Four bytes each in UTF-8: 62 * 4 + 4 = 252, and a 63rd would make 256.
    QTest::newRow("255 bytes of emoji")
        << QStringLiteral("🔬").repeated(62) + QStringLiteral(".txt");
    // The stored name takes over the extension as written, so here the long part reaches the
    // library folder as well.
    QTest::newRow("long extension") << QStringLiteral("a.") + QString(200, u'x');
}

void tst_HostileInput::oddNamesAreImportedFoundSavedAndDeleted()
{
    QFETCH(QString, name);
    ++m_cases;
    TestWorld world;
    world.makeLibrary();
    Shared().CurrentUserName = QStringLiteral("王老师");
    Shared().CurrentUserLevel = QStringLiteral("1");
    // The name is part of the contents, so a mix-up with the file of another item shows in the
    // byte comparisons.
    const QByteArray contents = "物理 " + name.toUtf8();
    const QString source = world.writeFile(QStringLiteral("source/") + name, contents);
    world.writeFile(QStringLiteral("source/other.txt"), "not this one");
    // A second item as a control: the search must leave it out and the deletion must leave it in
    // place.
    QCOMPARE(ImportFileEx(CurrentLibrary(), world.path(QStringLiteral("source/other.txt")), 2,
                          QString(), {})
                 .result,
             ImportOutcome::Recorded);

    const ImportOutcome imported =
        ImportFileEx(CurrentLibrary(), source, 2, QStringLiteral("导入文本"), {});
    QVERIFY2(imported.result == ImportOutcome::Recorded, qPrintable(imported.error));
    QCOMPARE(rowsNamed(name), 1);
    const LibraryInspection found =
        InspectLibrary(Shared().DatabasePath, Shared().AttachmentFolder);
    QVERIFY2(found.consistent(), qPrintable(found.problems.join(u'\n')));

    // Found by its own name: "%" and "_" keep their wildcard meaning but still match
    // themselves, and a quote is only a character.
    const ItemQuery q =
        FindQuery(CurrentDb(), QStringLiteral("文件名"), name, QStringLiteral("全部"));
    QStringList hits;
    QVERIFY(CurrentDb().ReadRows(q.sql, q.params, [&](const QSqlQuery& row) {
        hits << row.value(QStringLiteral("FileName")).toString();
    }));
    // Only membership is checked, since a name holding a wildcard may rightly match further items.
    QVERIFY2(hits.contains(name), qPrintable(hits.join(u'|')));
    // No name in the table matches this one even when read as a pattern: "a_b.txt" needs an a and
    // a b around one character, "100%.txt" needs the digits.
    QVERIFY(!hits.contains(QStringLiteral("other.txt")));

    // Saved under its own name elsewhere, byte for byte.
    const QString key = Shared().AttachmentFolder + imported.storedName;
    const QString target = world.path(QStringLiteral("saved/")) + name;
    QDir().mkpath(world.path(QStringLiteral("saved")));
    // Dialog answers are queued before the call that asks for them; SaveItemAs takes this one as
    // the chosen target.
    world.dialogs.answerSave(target);
    QCOMPARE(SaveItemAs(CurrentLibrary(), key, name), ItemResult::Done);
    QCOMPARE(readAll(target), contents);

    // And deleted: its row and its stored file go, the other item stays.
    world.dialogs.answer(Msg::Yes);
    QCOMPARE(DeleteItem(CurrentLibrary(), key, name, {}), ItemResult::Done);
    QCOMPARE(rowsNamed(name), 0);
    QVERIFY(!QFileInfo::exists(key));
    QCOMPARE(rowsNamed(QStringLiteral("other.txt")), 1);
    // Neither the import nor the deletion may touch the teacher's own file, which is still where
    // it was with the same bytes.
    QCOMPARE(readAll(source), contents);
}

void tst_HostileInput::libraryFolderThatTakesNoFilesIsNamed_data()
{
    QTest::addColumn<int>("mode"); // -1: the folder is missing
    QTest::newRow("missing") << -1;
    // Mode 0 takes away listing and entering as well as writing.
    QTest::newRow("unreadable") << 0;
    // 0555 still lets the folder be listed and entered, but no entry can be created in it.
    QTest::newRow("read-only") << 0555;
}

void tst_HostileInput::libraryFolderThatTakesNoFilesIsNamed()
{
    QFETCH(int, mode);
    if (TestOnServer()) {
        QSKIP("the library folder is the same on either engine");
    }
    // Permission bits do not hold back root, so the two mode cases go through this call first.
    // When it returns true the body below is not run here and the case is not counted.
    if (mode >= 0 && RanAsUnprivilegedUser()) {
        return;
    }
    ++m_cases;
    TestWorld world;
    world.makeLibrary();
    Shared().CurrentUserName = QStringLiteral("王老师");
    const QString folder = Shared().AttachmentFolder;
    if (mode < 0) {
        QVERIFY(QDir(folder).removeRecursively());
    } else {
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), mode_t(mode)) == 0);
    }
    const QString source = world.writeFile(QStringLiteral("source/a.txt"), "a");
    const ImportOutcome out = ImportFileEx(CurrentLibrary(), source, 2, QString(), {});
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    // The folder is back at 0755 before the first check, because a failing QCOMPARE returns at
    // once and would leave a folder that cannot be cleaned up. In the missing case that chmod
    // simply fails, and its result is not looked at.
    QCOMPARE(out.result, ImportOutcome::Failed);
    QVERIFY2(out.error.contains(QDir::toNativeSeparators(folder)), qPrintable(out.error));
    QVERIFY2(out.error.contains(u':'), qPrintable(out.error)); // and the system's reason
    QCOMPARE(rowsNamed(QStringLiteral("a.txt")), 0);
    QCOMPARE(readAll(source), QByteArray("a"));
    // The missing folder has nothing to list. For the others the restored mode makes the empty
    // list meaningful: no partial copy was left.
    if (mode >= 0) {
        QCOMPARE(entries(folder), QStringList());
    }
}

void tst_HostileInput::fullDiskFailsCleanly_data()
{
    QTest::addColumn<QString>("operation");
    QTest::newRow("import") << QStringLiteral("import");
    QTest::newRow("save as") << QStringLiteral("save as");
    QTest::newRow("courseware build") << QStringLiteral("build");
}

void tst_HostileInput::fullDiskFailsCleanly()
{
    QFETCH(QString, operation);
    SmallDisk disk(1024 * 1024);
    if (!disk.available()) {
        QSKIP(qPrintable(disk.why()));
    }
    ++m_cases;
    TestWorld world;
    world.makeLibrary();
    Shared().CurrentUserName = QStringLiteral("王老师");
    Shared().CurrentUserLevel = QStringLiteral("1");
    const QString source = world.writeFile(QStringLiteral("source/大.bin"), bigContents());
    // The system's own text for a full disk, in the language the test runs in, so the checks below
    // hold under any locale.
    const QString noSpace = QString::fromLocal8Bit(std::strerror(ENOSPC));

    if (operation == QStringLiteral("import")) {
        // Only the attachment folder moves to the small disk, and only after makeLibrary, so the
        // failure hits the copy and not the database.
        Shared().AttachmentFolder = disk.path() + u'/';
        const ImportOutcome out = ImportFileEx(CurrentLibrary(), source, 2, QString(), {});
        QCOMPARE(out.result, ImportOutcome::Failed);
        QVERIFY2(out.error.contains(noSpace) && out.error.contains(QStringLiteral("大.bin")),
                 qPrintable(out.error));
        QCOMPARE(rowsNamed(QStringLiteral("大.bin")), 0);
        QCOMPARE(entries(disk.path()), QStringList()); // no half copy, no reserved name
        return;
    }
    // The other two operations start from an item imported into the normal library folder; the
    // small disk is just their target.
    const ImportOutcome in = ImportFileEx(CurrentLibrary(), source, 2, QString(), {});
    QCOMPARE(in.result, ImportOutcome::Recorded);
    // storedName is a bare file name and AttachmentFolder ends in a separator, so joining the two
    // gives the path by which items are addressed.
    const QString key = Shared().AttachmentFolder + in.storedName;
    if (operation == QStringLiteral("save as")) {
        const QString target = disk.path() + QStringLiteral("/大.bin");
        QFile old(target);
        // A few bytes that fit on the disk. They must outlive the failed save.
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("earlier copy") > 0);
        old.close();
        world.dialogs.answerSave(target);
        world.dialogs.answer(Msg::Yes); // replace the earlier copy
        QCOMPARE(SaveItemAs(CurrentLibrary(), key, QStringLiteral("大.bin")), ItemResult::Failed);
        QVERIFY2(world.dialogs.last().prompt.contains(noSpace),
                 qPrintable(world.dialogs.last().prompt));
        // This holds only if the new bytes go somewhere else first: opening the target for writing
        // would have emptied it before the disk ran full.
        QCOMPARE(readAll(target), QByteArray("earlier copy"));
        QCOMPARE(entries(disk.path()), QStringList{QStringLiteral("大.bin")});
    } else {
        // The courseware folder is built on the desktop, so naming the small disk as desktop makes
        // the build run out of room.
        world.platform.desktop = disk.path();
        QString last;
        const BuildOutcome out = BuildFolder(CurrentLibrary(), kCoursewareFolderText,
                                             {{key, QStringLiteral("大.bin")}}, last);
        // One file was asked for and it failed, so nothing was copied and exactly one failure is
        // listed.
        QCOMPARE(out.result, BuildOutcome::NoneCopied);
        QCOMPARE(out.failures.size(), 1);
        QVERIFY2(out.failures.first().contains(noSpace), qPrintable(out.failures.first()));
        QVERIFY(!world.dialogs.shown.isEmpty());
        QCOMPARE(entries(disk.path()), QStringList()); // the empty folder went again
    }
    // The library itself is whole.
    const LibraryInspection found =
        InspectLibrary(Shared().DatabasePath, Shared().AttachmentFolder);
    QVERIFY2(found.consistent(), qPrintable(found.problems.join(u'\n')));
    // The one item imported at the start. The import case has returned before this point.
    QCOMPARE(found.rows, 1);
}

QTEST_GUILESS_MAIN(tst_HostileInput)
#include "tst_hostileinput.moc"
