/*
 * Runs the single-file and the batched import against a throwaway library, then compares table
 * rows, stored files, questions asked and outcomes told. A fixed clock makes stored names
 * predictable, and tests move it on when an overwrite must get a new name. Duplicate questions are
 * answered either from dialog answers, queued before the import that asks, or by a resolver passed
 * in. Batch tests collect results through a callback, and one of them replaces the disk flushes
 * with a recorder, to prove that copies are flushed before their rows are committed.
 */
#include "core/DiskSync.h"
#include "core/Messages.h"
#include "core/UnfinishedCopy.h"
#include "library/ImportBatch.h"
#include "library/ImportFile.h"
#include "library/LibraryQueries.h"
#include "storage/DatabaseConnection.h"
#include "storage/SharedState.h"
#include "support/TestWorld.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTest>

namespace {

// Month, day, minute and second have one digit each, so both the padded and the unpadded parts of
// a stored name show in kStem.
const QDateTime kMoment(QDate(2011, 3, 5), QTime(14, 7, 9));
// The padded date and time, 2011 03 05 14 07 09, followed by the month and the second without
// padding, 3 and 9. That gives 20110305140709 and then 39.
const QString kStem = QStringLiteral("2011030514070939");

QString lastPart(const QString& path)
{
    return QFileInfo(path).fileName();
}

// A logged-in teacher over a fresh library whose folder has been located.
struct Library
{
    Library()
    {
        world.makeLibrary();
        // The clock stands still, so all imports of a test fall into one second and compete for
        // one stem until the test moves the clock.
        world.platform.clock = kMoment;
        // The user is part of what makes an import a duplicate, together with the source folder
        // and the file name.
        Shared().CurrentUserName = QStringLiteral("王老师");
        CurrentDb(); // locates the database and its library folder
    }
    // Returns the full path. The folder inside the relative path ends up in FolderName, so
    // "a/x.png" and "b/x.png" are different items, while writing the same path again changes the
    // file between two imports.
    QString source(const QString& relative, const QByteArray& contents = "contents")
    {
        return world.writeFile(QStringLiteral("source/") + relative, contents);
    }
    // Includes hidden files, so unfinished copies are seen too. The result is sorted by name, and
    // lists compared with it must be in that order.
    QStringList stored() const
    {
        return QDir(Shared().AttachmentFolder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    // Uses the same ordering clause as the item list, which lets tests reach the second or third
    // item with Move(1) or Move(2).
    Recordset rows()
    {
        return CurrentDb().OpenRecordset(QStringLiteral("SELECT * FROM tblAttachment ") +
                                         ItemOrderBy(CurrentDb().dialect()));
    }
    // Empty when the file is missing, so items() shows a row without its file as "x.txt=" and the
    // comparison fails.
    QByteArray storedBytes(const QString& name) const
    {
        QFile f(Shared().AttachmentFolder + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Every item as "FileName=bytes of its stored file", by file name.
    QStringList items()
    {
        QStringList out;
        for (Recordset rs = rows(); !rs.Eof(); rs.MoveNext()) {
            out << rs.Fields(QStringLiteral("FileName")).toString() + u'=' +
                       QString::fromUtf8(
                           storedBytes(rs.Fields(QStringLiteral("SaveFileName")).toString()));
        }
        // Sorted by text, so expected lists are written in name order whatever order the rows come
        // in.
        out.sort();
        return out;
    }

    TestWorld world;
};

} // namespace

// A slot with a twin ending in _data runs once per row of that twin. The slots that touch the
// library each build their own Library, so their order does not matter; the stem and parent folder
// tests need none.
class tst_ImportFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stemFollowsTheClock_data();
    void stemFollowsTheClock();
    void parentFolderOf_data();
    void parentFolderOf();
    void newImportRecordsEveryColumn();
    void importAsRecordsTheGivenNameAndFolderAndFindsDuplicatesByThem();
    void storedNameKeepsTheExtensionAsWritten_data();
    void storedNameKeepsTheExtensionAsWritten();
    void sameSecondAppendsOnes();
    void nameTakenByAnotherImportIsNeverReplaced();
    void storedNamesHeldByOthersAreNeverReplaced_data();
    void storedNamesHeldByOthersAreNeverReplaced();
    void duplicateQuestionOnlyForSameUserFolderAndName_data();
    void duplicateQuestionOnlyForSameUserFolderAndName();
    void overwriteKeepsOneRowWithItsKindAndTitle();
    void overwriteOfANameEndingInABlankKeepsItsTwin();
    void overwriteRemovesOnlyTheFileItsRowNamed_data();
    void overwriteRemovesOnlyTheFileItsRowNamed();
    void resolverDecidesWithoutAsking_data();
    void resolverDecidesWithoutAsking();
    void listOrderAfterAnOverwriteIsByDateThenStoredName_data();
    void listOrderAfterAnOverwriteIsByDateThenStoredName();
    void renameToATakenNameAsksAgain();
    void renameCancelledLeavesNothing();
    void renameKeepsTheTypedExtension();
    void renameRefusesNamesThatLeaveTheFolder();
    void emptyLibraryFolderLocatesTheDatabaseFirst();
    void copyFailureRecordsNothing();
    void databaseFailureRemovesTheStoredCopy();
    void rowsWaitUntilTheBatchIsFull();
    void collidingFilesOfOneBatchAreDecidedInTurn_data();
    void collidingFilesOfOneBatchAreDecidedInTurn();
    void aFailureInsideABatchCostsTheOthersNothing();
    void anItemRecordedMeanwhileIsDecidedAgain();
    void copiesAreOnTheDiskBeforeTheirRowsAreCommitted_data();
    void copiesAreOnTheDiskBeforeTheirRowsAreCommitted();
};

namespace {

// The outcomes a batch told, in the order it told them.
struct Outcomes
{
    // Filled in step with outcomes: the entry at an index in one list belongs to the entry at the
    // same index in the other.
    QList<int> tags;
    QList<ImportOutcome> outcomes;
    // The callback holds a pointer to this object, so an Outcomes must be declared before the
    // batch that uses it. A batch may still report while it is being destroyed.
    ImportBatch::Settled settled()
    {
        return [this](int tag, const ImportOutcome& out) {
            tags << tag;
            outcomes << out;
        };
    }
};

// Filters by the program's own test for temporary names, so a change of their form needs no change
// here.
QStringList unfinished(const QStringList& names)
{
    QStringList out;
    for (const QString& name : names) {
        if (IsUnfinishedCopyName(name)) {
            out << name;
        }
    }
    return out;
}

// Makes the database refuse to record a file of the given name, as a full disk would.
void refuseToRecord(const QString& fileName)
{
    // The name is pasted into the SQL text, since a trigger definition takes no bound values. It
    // must therefore contain no single quote.
    if (CurrentDb().dialect().engine() == SqlDialect::PostgreSQL) {
        QVERIFY(CurrentDb().Execute(
            QStringLiteral("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                           "IF NEW.FileName = '%1' THEN RAISE EXCEPTION 'disk quota'; END IF; "
                           "RETURN NEW; END $$")
                .arg(fileName)));
        // Fires before each insert. Other names pass because the function hands the row back
        // unchanged, and updates are not affected.
        QVERIFY(CurrentDb().Execute(
            QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON tblAttachment FOR EACH ROW "
                           "EXECUTE FUNCTION refuse()")));
    } else {
        // In SQLite, ABORT undoes just the failing statement and leaves the transaction open. In
        // PostgreSQL the exception makes the transaction unusable until a rollback, so a batch has
        // to recover in both situations.
        QVERIFY(CurrentDb().Execute(
            QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON tblAttachment WHEN "
                           "NEW.FileName = '%1' BEGIN SELECT RAISE(ABORT, 'disk quota'); END")
                .arg(fileName)));
    }
}

// Stands in for the disk's flushes: writes down, at each one, what the library folder holds
// and what the database has committed (read through a connection of its own), then flushes
// for real, or fails for the file with the given contents or for the folder.
class RecordingSync : public DurableSync
{
public:
    // Takes the database path from CurrentDb(), so the library must already be located, which the
    // Library constructor sees to. The object keeps a reference to lib and must not outlive it.
    explicit RecordingSync(Library& lib) : m_lib(lib), m_reader(CurrentDb().databasePath())
    {
        install(this);
    }
    // Takes itself out again; otherwise the next import would call an object that no longer
    // exists. Batches that flush through it have to end first.
    ~RecordingSync() override { install(nullptr); }
    // A copy would uninstall the original as soon as the copy was destroyed.
    RecordingSync(const RecordingSync&) = delete;
    RecordingSync& operator=(const RecordingSync&) = delete;

    // Answers with one text per file, in the order of the files given; an empty text means that
    // the flush worked.
    QStringList syncFiles(const QList<File>& files) override
    {
        QStringList flushed;
        QStringList out;
        for (const File& file : files) {
            // Files are recorded by their contents, because their names depend on the clock and on
            // what else is stored.
            QFile f(file.path);
            flushed << (f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll())
                                                    : QStringLiteral("?"));
            out << (flushed.last() == failFlushOf ? QStringLiteral("输入/输出错误") : QString());
        }
        // Noted before the real flush, so the event shows the folder and the committed rows as
        // they were when the flush was asked for.
        events << QStringLiteral("flush ") + flushed.join(u' ') + QStringLiteral(" | ") + state();
        // All files are flushed for real, including the one that is to be reported as failed.
        const QStringList real = m_disk.syncFiles(files);
        // A staged failure stays; the other files take the result of the real flush at the same
        // index, so a true disk error is not hidden.
        for (qsizetype i = 0; i < out.size(); ++i) {
            if (out.at(i).isEmpty()) {
                out[i] = real.at(i);
            }
        }
        return out;
    }
    QString syncFolder(const QString& folder) override
    {
        events << QStringLiteral("folder | ") + state();
        // The real flush runs even when a failure is staged; failFolder changes only what is
        // reported.
        const QString real = m_disk.syncFolder(folder);
        return failFolder ? QStringLiteral("输入/输出错误") : real;
    }

    // The contents of the files under stored names, and of those the committed rows name.
    QString state()
    {
        // Copies under temporary names are left out, so "stored" tells which copies already have
        // their final name.
        QStringList stored;
        for (const QString& name : m_lib.stored()) {
            if (!IsUnfinishedCopyName(name)) {
                stored << QString::fromUtf8(m_lib.storedBytes(name));
            }
        }
        QStringList recorded;
        // Reads through the connection of this object, which cannot see what the import has
        // written but not yet committed. "recorded" therefore means committed.
        m_reader.ReadRows(
            QStringLiteral("SELECT SaveFileName FROM tblAttachment"), {}, [&](const QSqlQuery& q) {
                recorded << QString::fromUtf8(m_lib.storedBytes(q.value(0).toString()));
            });
        // Sorted by contents, so "new" comes before "old". With nothing to list, the text is
        // "stored , recorded " with the blank at the end, as the expected events have it.
        stored.sort();
        recorded.sort();
        return QStringLiteral("stored ") + stored.join(u' ') + QStringLiteral(", recorded ") +
               recorded.join(u' ');
    }

    QStringList events;
    // Contents of the file whose flush is to be reported as failed, not its name or path.
    QString failFlushOf;
    bool failFolder = false;

private:
    Library& m_lib;
    // A connection of its own: the one behind CurrentDb() would also show the import's uncommitted
    // rows.
    DatabaseConnection m_reader;
    DiskSync m_disk;
};

} // namespace

void tst_ImportFile::stemFollowsTheClock_data()
{
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("stem");
    QTest::newRow("example") << kMoment << kStem;
    // Month 12 and second 59 add four digits, "1259", which makes 18 in all.
    QTest::newRow("longest") << QDateTime(QDate(2011, 12, 31), QTime(23, 59, 59))
                             << "201112312359591259";
    // Month 1 and second 0 add just "10", which makes 16. The padded part keeps its zeros.
    QTest::newRow("shortest") << QDateTime(QDate(2011, 1, 1), QTime(0, 0, 0)) << "2011010100000010";
}

void tst_ImportFile::stemFollowsTheClock()
{
    QFETCH(QDateTime, when);
    QFETCH(QString, stem);
    QCOMPARE(NameStem(when), stem);
}

void tst_ImportFile::parentFolderOf_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    QTest::newRow("nested") << "/home/李/教学/力学/a.ppt"
                            << "/home/李/教学/力学";
    // The slash stays here; without it a file in the root would look like a path with no folder at
    // all.
    QTest::newRow("root") << "/a.txt"
                          << "/";
    // No folder gives an empty text rather than ".".
    QTest::newRow("no separator") << "a.txt"
                                  << "";
    QTest::newRow("empty") << ""
                           << "";
}

void tst_ImportFile::parentFolderOf()
{
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QCOMPARE(ParentFolderOf(path), folder);
}

void tst_ImportFile::newImportRecordsEveryColumn()
{
    Library lib;
    const QString src = lib.source(QStringLiteral("力学/凸透镜.png"), "PNGDATA");
    QVERIFY(ImportFile(src, 3, QStringLiteral("导入图片")));
    Recordset rs = lib.rows();
    QCOMPARE(rs.RecordCount(), 1);
    QCOMPARE(rs.Fields(QStringLiteral("FileName")).toString(), QStringLiteral("凸透镜.png"));
    QCOMPARE(rs.Fields(QStringLiteral("SaveFileName")).toString(), kStem + QStringLiteral(".png"));
    // The full path of the source's folder, without a separator at the end. Later duplicate checks
    // compare against this text.
    QCOMPARE(rs.Fields(QStringLiteral("FolderName")).toString(),
             lib.world.path(QStringLiteral("source/力学")));
    QCOMPARE(rs.Fields(QStringLiteral("tblFileKind")).toInt(), 3);
    QCOMPARE(rs.Fields(QStringLiteral("title")).toString(), QStringLiteral("导入图片"));
    QCOMPARE(rs.Fields(QStringLiteral("CurrentUser")).toString(), QStringLiteral("王老师"));
    // The database writes this value by its own clock, not by the fixed one, so no exact time can
    // be expected.
    QVERIFY(!rs.Fields(QStringLiteral("Date")).toString().isEmpty());
    QCOMPARE(lib.stored(), QStringList{kStem + QStringLiteral(".png")});
    QCOMPARE(lib.storedBytes(kStem + QStringLiteral(".png")), QByteArray("PNGDATA"));
    QVERIFY(lib.world.dialogs.shown.isEmpty());
}

void tst_ImportFile::importAsRecordsTheGivenNameAndFolderAndFindsDuplicatesByThem()
{
    Library lib;
    // Stands in for both the name and the folder of the source file, whose real path is then of no
    // account to the row.
    const ImportedAs as{QStringLiteral("凸透镜.png"), QStringLiteral("网页上传")};
    // If a question came up after all, the answer Skip would turn the result into Declined and the
    // check on it would fail.
    const auto never = [](const DuplicateQuestion&) -> DuplicateAnswer {
        return {DuplicateAnswer::Skip, {}};
    };
    const QString part = lib.source(QStringLiteral("uploads/0a1b.part"), "PNGDATA");
    const ImportOutcome first =
        ImportFileAsEx(CurrentLibrary(), part, as, 3, QStringLiteral("导入图片"), never);
    QCOMPARE(int(first.result), int(ImportOutcome::Recorded));
    // The extension comes from the given name, ".png", and not from the ".part" of the file that
    // is read.
    QCOMPARE(first.storedName, kStem + QStringLiteral(".png"));
    Recordset rs = lib.rows();
    QCOMPARE(rs.Fields(QStringLiteral("FileName")).toString(), as.fileName);
    QCOMPARE(rs.Fields(QStringLiteral("FolderName")).toString(), as.folderName);
    QCOMPARE(lib.storedBytes(first.storedName), QByteArray("PNGDATA"));
    QVERIFY2(QFile::exists(part), "the import copies; its source stays where it was");

    QStringList asked;
    // Read from another path than the first, yet still a duplicate, since the given name and
    // folder are what is compared.
    const ImportOutcome again = ImportFileAsEx(
        CurrentLibrary(), lib.source(QStringLiteral("uploads/2c3d.part"), "NEWER"), as, 3,
        QStringLiteral("导入图片"), [&](const DuplicateQuestion& q) -> DuplicateAnswer {
            asked << QStringLiteral("%1 %2 %3 %4")
                         .arg(q.fileName, q.sourceName, q.extension)
                         .arg(q.round);
            return {DuplicateAnswer::Rename, QStringLiteral("凸透镜2")};
        });
    QCOMPARE(int(again.result), int(ImportOutcome::Recorded));
    // The taken name, the source's name, the extension without its dot, and the round, which
    // starts at 1.
    QCOMPARE(asked, QStringList{QStringLiteral("凸透镜.png 凸透镜.png png 1")});
    // The answer was a name without extension; the import added ".png" itself.
    QCOMPARE(lib.items(), (QStringList{QStringLiteral("凸透镜.png=PNGDATA"),
                                       QStringLiteral("凸透镜2.png=NEWER")}));
}

void tst_ImportFile::storedNameKeepsTheExtensionAsWritten_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("stored");
    // The dot is written even when no extension follows it.
    QTest::newRow("no extension") << "README" << kStem + ".";
    QTest::newRow("upper case") << "Photo.PNG" << kStem + ".PNG";
    // Just the part after the last dot counts, so ".notes" is dropped from the stored name.
    QTest::newRow("two dots") << "lab.notes.txt" << kStem + ".txt";
}

void tst_ImportFile::storedNameKeepsTheExtensionAsWritten()
{
    QFETCH(QString, file);
    QFETCH(QString, stored);
    Library lib;
    QVERIFY(ImportFile(lib.source(file), 2, QStringLiteral("导入文本")));
    Recordset rs = lib.rows();
    QCOMPARE(rs.Fields(QStringLiteral("SaveFileName")).toString(), stored);
    QCOMPARE(rs.Fields(QStringLiteral("FileName")).toString(), file);
    QCOMPARE(lib.stored(), QStringList{stored});
}

// The three .png files come from different folders, so no duplicate question arises. They only
// compete for the stored name: the first gets the stem, the second the stem and "1", the third the
// stem and "11". The .jpg finds its own name free.
void tst_ImportFile::sameSecondAppendsOnes()
{
    Library lib;
    QVERIFY(ImportFile(lib.source(QStringLiteral("a/x.png")), 3, QString()));
    QVERIFY(ImportFile(lib.source(QStringLiteral("b/x.png")), 3, QString()));
    QVERIFY(ImportFile(lib.source(QStringLiteral("c/x.png")), 3, QString()));
    QVERIFY(ImportFile(lib.source(QStringLiteral("a/x.jpg")), 3, QString()));
    // In this sorting the dot comes before "1", so the plain stem stands ahead of the longer
    // names.
    QCOMPARE(lib.stored(),
             QStringList({kStem + ".jpg", kStem + ".png", kStem + "1.png", kStem + "11.png"}));
}

// The file in the way has no row in the table, so a free name must be found by looking at the
// folder and not at the database.
void tst_ImportFile::nameTakenByAnotherImportIsNeverReplaced()
{
    Library lib;
    // Another copy of the program has just reserved this name and is still copying.
    lib.world.writeFile(QStringLiteral("program/Attachment/") + kStem + QStringLiteral(".doc"),
                        "theirs");
    QVERIFY(ImportFile(lib.source(QStringLiteral("x.doc"), "mine"), 6, QString()));
    QCOMPARE(lib.storedBytes(kStem + QStringLiteral(".doc")), QByteArray("theirs"));
    QCOMPARE(lib.storedBytes(kStem + QStringLiteral("1.doc")), QByteArray("mine"));
}

void tst_ImportFile::storedNamesHeldByOthersAreNeverReplaced_data()
{
    QTest::addColumn<QStringList>("before");  // suffixes of the stem taken before the import
    QTest::addColumn<QStringList>("between"); // taken after the first of two imports
    QTest::addColumn<QStringList>("mine");    // the suffixes that the two imports get
    // The stem is taken, so the first import gets "1" and the second, finding that taken as well,
    // gets "11".
    QTest::newRow("the stem") << QStringList{""} << QStringList{} << QStringList{"1", "11"};
    // Three names are passed over, which leaves "111" for the first import and "1111" for the
    // second.
    QTest::newRow("a run of ones")
        << QStringList{"", "1", "11"} << QStringList{} << QStringList{"111", "1111"};
    // The first free name wins: the bare stem for the first import, then past the foreign "1" to
    // "11" for the second.
    QTest::newRow("a gap in the run") << QStringList{"1"} << QStringList{} << QStringList{"", "11"};
    // The program goes on after the names it took itself, and still finds others' names.
    QTest::newRow("taken between two imports")
        << QStringList{} << QStringList{"1", "11"} << QStringList{"", "111"};
}

void tst_ImportFile::storedNamesHeldByOthersAreNeverReplaced()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, between);
    QFETCH(QStringList, mine);
    Library lib;
    // Each foreign file holds its own suffix, so one that was replaced or swapped for another is
    // noticed.
    auto takeAll = [&](const QStringList& suffixes) {
        for (const QString& suffix : suffixes) {
            lib.world.writeFile(QStringLiteral("program/Attachment/") + kStem + suffix +
                                    QStringLiteral(".doc"),
                                "theirs" + suffix.toUtf8());
        }
    };
    takeAll(before);
    // The sources lie in a/ and b/, so both imports are new items and no question interrupts the
    // naming.
    QVERIFY(ImportFile(lib.source(QStringLiteral("a/x.doc"), "mine a"), 6, QString()));
    takeAll(between);
    QVERIFY(ImportFile(lib.source(QStringLiteral("b/x.doc"), "mine b"), 6, QString()));

    QStringList expected;
    for (const QString& suffix : before + between) {
        QCOMPARE(lib.storedBytes(kStem + suffix + QStringLiteral(".doc")),
                 "theirs" + suffix.toUtf8());
        expected << kStem + suffix + QStringLiteral(".doc");
    }
    QCOMPARE(lib.storedBytes(kStem + mine.at(0) + QStringLiteral(".doc")), QByteArray("mine a"));
    QCOMPARE(lib.storedBytes(kStem + mine.at(1) + QStringLiteral(".doc")), QByteArray("mine b"));
    expected << kStem + mine.at(0) + QStringLiteral(".doc")
             << kStem + mine.at(1) + QStringLiteral(".doc");
    // stored() is sorted by name, so the expected list has to be as well.
    expected.sort();
    // Nothing else either: no temporary copy stays behind.
    QCOMPARE(lib.stored(), expected);
}

void tst_ImportFile::duplicateQuestionOnlyForSameUserFolderAndName_data()
{
    QTest::addColumn<QString>("secondUser");
    QTest::addColumn<QString>("secondPath");
    QTest::addColumn<bool>("asked");
    QTest::newRow("same user, folder and name") << "王老师"
                                                << "a/x.ppt" << true;
    // Names are compared without regard to letter case, so X.PPT is taken for the x.ppt already
    // there.
    QTest::newRow("same, in other letter case") << "王老师"
                                                << "a/X.PPT" << true;
    QTest::newRow("other user") << "李老师"
                                << "a/x.ppt" << false;
    QTest::newRow("other folder") << "王老师"
                                  << "b/x.ppt" << false;
}

void tst_ImportFile::duplicateQuestionOnlyForSameUserFolderAndName()
{
    QFETCH(QString, secondUser);
    QFETCH(QString, secondPath);
    QFETCH(bool, asked);
    Library lib;
    QVERIFY(ImportFile(lib.source(QStringLiteral("a/x.ppt")), 6, QString()));
    // Changed after the first import, whose row therefore belongs to 王老师 in all cases.
    Shared().CurrentUserName = secondUser;
    if (asked) {
        lib.world.dialogs.answer(Msg::Yes);
    }
    QVERIFY(ImportFile(lib.source(secondPath), 6, QString()));
    QCOMPARE(lib.world.dialogs.shown.size(), asked ? 1 : 0);
    if (asked) {
        QCOMPARE(lib.world.dialogs.last().prompt, QStringLiteral("库里已经有同名文件 ") +
                                                      lastPart(secondPath) +
                                                      QStringLiteral(" 是否覆盖原文件 ?"));
        QCOMPARE(lib.world.dialogs.last().buttons, 36);
    }
    // An overwrite reuses the row, so the count stays at one; without a question the second import
    // adds its own row.
    QCOMPARE(lib.rows().RecordCount(), asked ? 1 : 2);
}

void tst_ImportFile::overwriteKeepsOneRowWithItsKindAndTitle()
{
    Library lib;
    const QString src = lib.source(QStringLiteral("a/x.ppt"), "first");
    QVERIFY(ImportFile(src, 1, QStringLiteral("力学知识")));
    // A minute later the stem is 2011030514080939, so the new copy gets a name of its own and the
    // old file can be told from it.
    lib.world.platform.clock = kMoment.addSecs(60);
    QFile::remove(src);
    lib.source(QStringLiteral("a/x.ppt"), "second");
    lib.world.dialogs.answer(Msg::Yes);
    // Kind and title differ from the first import on purpose. The checks below show that an
    // overwrite ignores them and keeps those of the row.
    QVERIFY(ImportFile(src, 6, QStringLiteral("导入Office软件")));

    Recordset rs = lib.rows();
    QCOMPARE(rs.RecordCount(), 1);
    const QString newName = NameStem(kMoment.addSecs(60)) + QStringLiteral(".ppt");
    QCOMPARE(rs.Fields(QStringLiteral("SaveFileName")).toString(), newName);
    QCOMPARE(rs.Fields(QStringLiteral("tblFileKind")).toInt(), 1);
    QCOMPARE(rs.Fields(QStringLiteral("title")).toString(), QStringLiteral("力学知识"));
    QCOMPARE(lib.stored(), QStringList{newName}); // the old stored file is gone
    QCOMPARE(lib.storedBytes(newName), QByteArray("second"));
}

void tst_ImportFile::overwriteOfANameEndingInABlankKeepsItsTwin()
{
    // Imported in one second, "a.txt" and "b.txt " are stored as STEM.txt and "STEM.txt ".
    Library lib;
    QVERIFY(ImportFile(lib.source(QStringLiteral("a.txt"), "a"), 2, QString()));
    const QString b = lib.source(QStringLiteral("b.txt "), "b1");
    QVERIFY(ImportFile(b, 2, QString()));
    // Two files whose names differ by the final blank alone. Any step that trims names would take
    // one for the other.
    QCOMPARE(lib.stored(), QStringList({kStem + ".txt", kStem + ".txt "}));

    lib.world.platform.clock = kMoment.addSecs(60);
    lib.source(QStringLiteral("b.txt "), "b2");
    lib.world.dialogs.answer(Msg::Yes);
    QVERIFY(ImportFile(b, 2, QString()));

    const QString renewed = NameStem(kMoment.addSecs(60)) + QStringLiteral(".txt ");
    // The copy of "b.txt " was renewed and its old file removed, while the file without the blank,
    // which belongs to a.txt, is still there.
    QCOMPARE(lib.stored(), QStringList({kStem + ".txt", renewed}));
    QCOMPARE(lib.items(), QStringList({"a.txt=a", "b.txt =b2"}));
}

void tst_ImportFile::overwriteRemovesOnlyTheFileItsRowNamed_data()
{
    // The overwritten item's row names oldName; its file in the library folder is oldFile
    // (another name when only a variant without the blanks is there). Another item's row
    // names otherName, whose file holds "theirs" unless it is oldFile itself.
    QTest::addColumn<QString>("oldName");
    QTest::addColumn<QString>("oldFile");
    QTest::addColumn<QString>("otherName");
    QTest::addColumn<bool>("oldFileGoes");
    QTest::newRow("trailing blank, twin without") << "L.txt "
                                                  << "L.txt "
                                                  << "L.txt" << true;
    QTest::newRow("plain, twin with a trailing blank") << "L.txt"
                                                       << "L.txt"
                                                       << "L.txt " << true;
    QTest::newRow("leading blank") << " L.txt"
                                   << " L.txt"
                                   << "L.txt" << true;
    QTest::newRow("blanks on both sides") << " L.txt "
                                          << " L.txt "
                                          << "L.txt" << true;
    QTest::newRow("differing in the number of blanks") << "L.txt  "
                                                       << "L.txt  "
                                                       << "L.txt " << true;
    // Two separate files only where the file system tells upper from lower case. The removal must
    // do so too.
    QTest::newRow("upper case, twin in lower case") << "L.TXT"
                                                    << "L.TXT"
                                                    << "L.txt" << true;
    QTest::newRow("lower case, twin in upper case") << "l.txt"
                                                    << "l.txt"
                                                    << "L.TXT" << true;
    // Both rows name one file, so after the overwrite the other row still needs it and it has to
    // stay.
    QTest::newRow("file shared with another row") << "L.txt"
                                                  << "L.txt"
                                                  << "L.txt" << false;
    // The row names "L.txt " but only "L.txt" exists. No other row claims that file, so it counts
    // as the overwritten item's own and goes.
    QTest::newRow("only the name without blanks is there") << "L.txt "
                                                           << "L.txt"
                                                           << "" << true;
    // The same search for a variant without blanks ends at a file that another row names, so it is
    // left alone.
    QTest::newRow("the name without blanks is another row's") << "L.txt "
                                                              << "L.txt"
                                                              << "L.txt" << false;
}

void tst_ImportFile::overwriteRemovesOnlyTheFileItsRowNamed()
{
    QFETCH(QString, oldName);
    QFETCH(QString, oldFile);
    QFETCH(QString, otherName);
    QFETCH(bool, oldFileGoes);
    Library lib;
    const QString src = lib.source(QStringLiteral("a/x.txt"), "old");
    QVERIFY(ImportFile(src, 2, QString()));
    const QString folder = Shared().AttachmentFolder;
    // The file and the row are renamed separately, so a case can make them disagree.
    QVERIFY(QFile::rename(folder + kStem + QStringLiteral(".txt"), folder + oldFile));
    // Needs no WHERE clause, since the table holds a single row at this point.
    QVERIFY(CurrentDb().Execute(QStringLiteral("UPDATE tblAttachment SET SaveFileName = ?"),
                                {oldName}));
    if (!otherName.isEmpty()) {
        // Another user and another folder, so this row never raises a duplicate question and
        // matters only through the stored name it holds.
        QVERIFY(CurrentDb().Execute(
            QStringLiteral("INSERT INTO tblAttachment (FileName, SaveFileName, FolderName, "
                           "tblFileKind, CurrentUser) VALUES (?, ?, ?, 2, ?)"),
            {QStringLiteral("别人的.txt"), otherName, QStringLiteral("/别处"),
             QStringLiteral("李老师")}));
        // When both names are the same the file is already there and holds "old"; writing it again
        // would destroy what the test checks.
        if (otherName != oldFile) {
            lib.world.writeFile(QStringLiteral("program/Attachment/") + otherName, "theirs");
        }
    }

    lib.world.platform.clock = kMoment.addSecs(60);
    lib.source(QStringLiteral("a/x.txt"), "new");
    lib.world.dialogs.answer(Msg::Yes);
    QVERIFY(ImportFile(src, 2, QString()));

    const QString renewed = NameStem(kMoment.addSecs(60)) + QStringLiteral(".txt");
    QStringList expected{renewed};
    if (!otherName.isEmpty()) {
        expected << otherName;
        QCOMPARE(lib.storedBytes(otherName), QByteArray(otherName == oldFile ? "old" : "theirs"));
    }
    if (!oldFileGoes) {
        expected << oldFile;
    }
    // Whenever the old file stays, the other row names it too, so it was added twice. For the
    // shared file the list shrinks to the renewed name and L.txt.
    expected.removeDuplicates();
    expected.sort();
    QCOMPARE(lib.stored(), expected);
    QCOMPARE(lib.storedBytes(renewed), QByteArray("new"));
    QStringList names;
    for (Recordset rs = lib.rows(); !rs.Eof(); rs.MoveNext()) {
        names << rs.Fields(QStringLiteral("FileName")).toString() + u'=' +
                     rs.Fields(QStringLiteral("SaveFileName")).toString();
    }
    names.sort();
    QStringList rows{QStringLiteral("x.txt=") + renewed};
    if (!otherName.isEmpty()) {
        rows << QStringLiteral("别人的.txt=") + otherName;
    }
    QCOMPARE(names, rows);
}

void tst_ImportFile::resolverDecidesWithoutAsking_data()
{
    // Answers: "overwrite", "skip" or "rename:NAME", one per question.
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("questions"); // taken name, source name, extension, round
    QTest::addColumn<QStringList>("items");
    const QStringList first{"x.txt x.txt txt 1"};
    QTest::newRow("overwrite") << QStringList{"overwrite"} << int(ImportOutcome::Recorded) << first
                               << QStringList{"x.txt=v2", "y.txt=y"};
    QTest::newRow("rename") << QStringList{"rename:z"} << int(ImportOutcome::Recorded) << first
                            << QStringList{"x.txt=v1", "y.txt=y", "z.txt=v2"};
    // The second question is about y.txt, the name now found taken, while the source is still
    // called x.txt and the round has risen to 2.
    QTest::newRow("rename to a taken name")
        << QStringList{"rename:y", "rename:z"} << int(ImportOutcome::Recorded)
        << QStringList{"x.txt x.txt txt 1", "y.txt x.txt txt 2"}
        << QStringList{"x.txt=v1", "y.txt=y", "z.txt=v2"};
    QTest::newRow("skip") << QStringList{"skip"} << int(ImportOutcome::Declined) << first
                          << QStringList{"x.txt=v1", "y.txt=y"};
    // A resolver is not asked again about a name that leads out of the folder: the import fails
    // after one question, unlike with the dialogs, where the name is asked for anew.
    QTest::newRow("rename leading elsewhere")
        << QStringList{"rename:../z"} << int(ImportOutcome::Failed) << first
        << QStringList{"x.txt=v1", "y.txt=y"};
}

void tst_ImportFile::resolverDecidesWithoutAsking()
{
    QFETCH(QStringList, answers);
    QFETCH(int, result);
    QFETCH(QStringList, questions);
    QFETCH(QStringList, items);
    Library lib;
    const QString src = lib.source(QStringLiteral("a/x.txt"), "v1");
    QVERIFY(ImportFile(src, 2, QString()));
    QVERIFY(ImportFile(lib.source(QStringLiteral("a/y.txt"), "y"), 2, QString()));
    lib.world.platform.clock = kMoment.addSecs(60);
    lib.source(QStringLiteral("a/x.txt"), "v2");

    QStringList asked;
    const QStringList storedBefore = lib.stored();
    QStringList storedWhenAsked;
    const ImportOutcome out = ImportFileEx(
        CurrentLibrary(), src, 2, QString(), [&](const DuplicateQuestion& q) -> DuplicateAnswer {
            asked << QStringLiteral("%1 %2 %3 %4")
                         .arg(q.fileName, q.sourceName, q.extension)
                         .arg(q.round);
            // Decided before anything is copied: a skipped file costs no disk space.
            storedWhenAsked = lib.stored();
            // When the planned answers run out the reply is "skip", so a question too many ends
            // the import and shows up in the list of questions.
            const QString answer = answers.value(asked.size() - 1, QStringLiteral("skip"));
            if (answer.startsWith(QLatin1String("rename:"))) {
                // Cuts off "rename:", which is 7 characters long.
                return {DuplicateAnswer::Rename, answer.mid(7)};
            }
            return {answer == QLatin1String("overwrite") ? DuplicateAnswer::Overwrite
                                                         : DuplicateAnswer::Skip,
                    {}};
        });

    QCOMPARE(int(out.result), result);
    QCOMPARE(asked, questions);
    // The folder looked the same at the last question as before the import, so not even a
    // temporary copy had been made by then.
    QCOMPARE(storedWhenAsked, storedBefore);
    QCOMPARE(lib.items(), items);
    // One stored file for each item: an overwrite took its old file away, and a skipped or failed
    // import left none.
    QCOMPARE(lib.stored().size(), items.size());
    QVERIFY(lib.world.dialogs.shown.isEmpty());
    if (out.result == ImportOutcome::Failed) {
        QVERIFY2(out.error.contains(QStringLiteral("../z")), qPrintable(out.error));
    }
}

void tst_ImportFile::listOrderAfterAnOverwriteIsByDateThenStoredName_data()
{
    QTest::addColumn<int>("secondsApart"); // between the rows' dates
    QTest::addColumn<QStringList>("listed");
    // The overwritten item keeps its date and takes the newest stored name.
    QTest::newRow("imported in one second") << 0 << QStringList{"b.txt", "a.txt"};
    // a.txt has the earlier date, so it stays in front although its new stored name is the later
    // one. With equal dates the stored name decides, and b.txt comes first.
    QTest::newRow("imported a second apart") << 1 << QStringList{"a.txt", "b.txt"};
}

void tst_ImportFile::listOrderAfterAnOverwriteIsByDateThenStoredName()
{
    QFETCH(int, secondsApart);
    QFETCH(QStringList, listed);
    Library lib;
    const QString a = lib.source(QStringLiteral("a.txt"), "first");
    QVERIFY(ImportFile(a, 2, QStringLiteral("导入文本")));
    QVERIFY(ImportFile(lib.source(QStringLiteral("b.txt")), 2, QStringLiteral("导入文本")));
    // The dates the database wrote, made definite.
    DatabaseConnection& db = CurrentDb();
    // The column name goes through the dialect's quoting, because Date is also a word of SQL. The
    // values stay bound.
    const QString setDate = QStringLiteral("UPDATE tblAttachment SET %1 = ? WHERE FileName = ?")
                                .arg(db.dialect().quote(QStringLiteral("Date")));
    const QDateTime imported(QDate(2011, 3, 5), QTime(14, 7, 9));
    QVERIFY(db.Execute(setDate, {db.dialect().dateTimeValue(imported), QStringLiteral("a.txt")}));
    QVERIFY(db.Execute(setDate, {db.dialect().dateTimeValue(imported.addSecs(secondsApart)),
                                 QStringLiteral("b.txt")}));

    lib.world.platform.clock = kMoment.addSecs(60);
    lib.world.dialogs.answer(Msg::Yes);
    // Gives a.txt a stored name that begins with 20110305140809, which sorts after the name b.txt
    // got a minute earlier.
    QVERIFY(ImportFile(a, 2, QStringLiteral("导入文本")));

    const ItemQuery query =
        FindQuery(CurrentDb(), QStringLiteral("文件名"), QString(), QStringLiteral("全部"));
    QStringList names;
    for (Recordset rs = db.OpenRecordset(query.sql, query.params); !rs.Eof(); rs.MoveNext()) {
        names << rs.Fields(QStringLiteral("FileName")).toString();
    }
    QCOMPARE(names, listed);
}

void tst_ImportFile::renameToATakenNameAsksAgain()
{
    Library lib;
    QVERIFY(ImportFile(lib.source(QStringLiteral("a/x.ppt")), 6, QString()));
    QVERIFY(ImportFile(lib.source(QStringLiteral("a/y.ppt")), 6, QString()));
    // A file that merely lies beside the source. It is never imported, so it adds no row and takes
    // no name in the library.
    QFile::copy(lib.world.path(QStringLiteral("source/a/x.ppt")),
                lib.world.path(QStringLiteral("source/a/x2.ppt")));
    // The answers are used up in this order: do not overwrite x, call it y, do not overwrite y
    // either, call it z.
    lib.world.dialogs.answer(Msg::No);
    lib.world.dialogs.answerInput(QStringLiteral("y"));
    lib.world.dialogs.answer(Msg::No);
    lib.world.dialogs.answerInput(QStringLiteral("z"));
    QVERIFY(ImportFile(lib.world.path(QStringLiteral("source/a/x.ppt")), 6, QString()));
    // Two questions and two name inputs, one pair for each round.
    QCOMPARE(lib.world.dialogs.shown.size(), 4);
    QCOMPARE(lib.world.dialogs.shown.at(1).prompt, QStringLiteral("请输入新名..."));
    // The old name is offered without its extension, because the import adds that itself.
    QCOMPARE(lib.world.dialogs.shown.at(1).defaultText, QStringLiteral("x"));
    QCOMPARE(lib.world.dialogs.shown.at(1).title, QStringLiteral("Varnelo-") + BannerText());
    QCOMPARE(lib.world.dialogs.shown.at(2).prompt,
             QStringLiteral("库里已经有同名文件 y.ppt 是否覆盖原文件 ?"));
    Recordset rs = lib.rows();
    QCOMPARE(rs.RecordCount(), 3);
    rs.Move(2);
    QCOMPARE(rs.Fields(QStringLiteral("FileName")).toString(), QStringLiteral("z.ppt"));
    QCOMPARE(lib.stored().size(), 3);
}

void tst_ImportFile::renameCancelledLeavesNothing()
{
    Library lib;
    const QString src = lib.source(QStringLiteral("a/x.ppt"));
    QVERIFY(ImportFile(src, 6, QString()));
    const QStringList before = lib.stored();
    lib.world.dialogs.answer(Msg::No);
    lib.world.dialogs.cancelInput();
    // Cancelling the input counts as declining the whole import, so the call returns false and no
    // row or file is added.
    QVERIFY(!ImportFile(src, 6, QString()));
    QCOMPARE(lib.stored(), before);
    QCOMPARE(lib.rows().RecordCount(), 1);
}

void tst_ImportFile::renameKeepsTheTypedExtension()
{
    Library lib;
    const QString src = lib.source(QStringLiteral("a/报告.doc"));
    QVERIFY(ImportFile(src, 6, QString()));
    lib.world.dialogs.answer(Msg::No);
    lib.world.dialogs.answerInput(QStringLiteral("报告.doc"));
    QVERIFY(ImportFile(src, 6, QString()));
    Recordset rs = lib.rows();
    rs.Move(1);
    // The source's extension is added to whatever was typed, even when it is typed already:
    // "报告.doc" becomes "报告.doc.doc".
    QCOMPARE(rs.Fields(QStringLiteral("FileName")).toString(), QStringLiteral("报告.doc.doc"));
}

void tst_ImportFile::renameRefusesNamesThatLeaveTheFolder()
{
    Library lib;
    const QString src = lib.source(QStringLiteral("a/x.txt"));
    QVERIFY(ImportFile(src, 2, QString()));
    lib.world.dialogs.answer(Msg::No);
    // The first two names would lead out of the folder. Each makes the input appear again, without
    // a second question about overwriting.
    lib.world.dialogs.answerInput(QStringLiteral("../../etc/passwd"));
    lib.world.dialogs.answerInput(QStringLiteral(".."));
    lib.world.dialogs.answerInput(QStringLiteral("safe"));
    QVERIFY(ImportFile(src, 2, QString()));
    // Every dialog that came up had an answer waiting, so the refused names brought no extra
    // message.
    QCOMPARE(lib.world.dialogs.unexpected, 0);
    const QStringList prompts = lib.world.dialogs.prompts();
    // Two refused names and one accepted.
    QCOMPARE(prompts.count(QStringLiteral("请输入新名...")), 3);
    Recordset rs = lib.rows();
    rs.Move(1);
    QCOMPARE(rs.Fields(QStringLiteral("FileName")).toString(), QStringLiteral("safe.txt"));
}

void tst_ImportFile::emptyLibraryFolderLocatesTheDatabaseFirst()
{
    Library lib;
    // With the folder unknown, the import has to open the database first, which sets the folder
    // again. Otherwise the copy would have no place to go.
    Shared().AttachmentFolder.clear();
    QVERIFY(ImportFile(lib.source(QStringLiteral("x.txt")), 2, QString()));
    QCOMPARE(Shared().AttachmentFolder, lib.world.path(QStringLiteral("program/Attachment/")));
    QCOMPARE(lib.stored(), QStringList{kStem + QStringLiteral(".txt")});
}

void tst_ImportFile::copyFailureRecordsNothing()
{
    Library lib;
    // The source is gone.
    const ImportOutcome missing =
        ImportFileEx(CurrentLibrary(), lib.world.path(QStringLiteral("source/none.txt")), 2,
                     QString(), AskUserAboutDuplicate);
    QCOMPARE(missing.result, ImportOutcome::Failed);
    QVERIFY2(missing.error.contains(QStringLiteral("none.txt")), qPrintable(missing.error));
    // The library folder cannot take files: a plain file stands where it should be.
    const QString folder = Shared().AttachmentFolder;
    // A plain file in place of the folder stops the copy for any user, whereas permission bits
    // would not stop root.
    QDir(folder).removeRecursively();
    lib.world.writeFile(QStringLiteral("program/Attachment"), "not a folder");
    const QString src = lib.source(QStringLiteral("y.txt"));
    QVERIFY(!ImportFile(src, 2, QString()));
    // Just the second failure is shown: ImportFile tells the user in a dialog, while ImportFileEx
    // above only hands the error back.
    QCOMPARE(lib.world.dialogs.shown.size(), 1);
    QCOMPARE(lib.world.dialogs.last().buttons, 16);
    QCOMPARE(lib.rows().RecordCount(), 0);
}

void tst_ImportFile::databaseFailureRemovesTheStoredCopy()
{
    Library lib;
    if (CurrentDb().dialect().engine() == SqlDialect::PostgreSQL) {
        QVERIFY(CurrentDb().Execute(
            QStringLiteral("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS "
                           "$$ BEGIN RAISE EXCEPTION 'disk quota'; END $$")));
        QVERIFY(CurrentDb().Execute(
            QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON tblAttachment FOR EACH ROW "
                           "EXECUTE FUNCTION refuse()")));
    } else {
        QVERIFY(CurrentDb().Execute(
            QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON tblAttachment BEGIN SELECT "
                           "RAISE(ABORT, 'disk quota'); END")));
    }
    // The copy itself succeeds and the insert is refused, so this takes the path on which a
    // finished copy has to be undone.
    const ImportOutcome out = ImportFileEx(CurrentLibrary(), lib.source(QStringLiteral("x.txt")), 2,
                                           QString(), AskUserAboutDuplicate);
    QCOMPARE(out.result, ImportOutcome::Failed);
    QVERIFY2(out.error.contains(QStringLiteral("disk quota")), qPrintable(out.error));
    // stored() also lists hidden files, so neither the copy nor a temporary name for it is left.
    QCOMPARE(lib.stored(), QStringList());
    QCOMPARE(lib.rows().RecordCount(), 0);
}

void tst_ImportFile::rowsWaitUntilTheBatchIsFull()
{
    Library lib;
    Outcomes told;
    // The first limit is the number of files, as the second add shows by settling both. The other
    // two are far too large to be reached here.
    ImportBatch batch(CurrentLibrary(), told.settled(), ImportBatchLimits{2, 1 << 30, 1 << 30});
    batch.add(0, QFile::encodeName(lib.source(QStringLiteral("a.txt"), "a")), 2, QString(),
              AskUserAboutDuplicate);
    // Copied in full, but under a temporary name that says whose it is, and not recorded.
    QCOMPARE(lib.rows().RecordCount(), 0);
    QCOMPARE(told.tags.size(), 0);
    // The one file in the folder still has a temporary name, so a crash at this point would leave
    // nothing that looks like a stored item.
    QCOMPARE(unfinished(lib.stored()).size(), 1);
    QCOMPARE(lib.stored().size(), 1);

    batch.add(1, QFile::encodeName(lib.source(QStringLiteral("b.txt"), "b")), 2, QString(),
              AskUserAboutDuplicate);
    // The second add fills the batch, so both outcomes are told before that call returns.
    QCOMPARE(told.tags, (QList<int>{0, 1}));
    QCOMPARE(lib.items(), (QStringList{"a.txt=a", "b.txt=b"}));
    QCOMPARE(unfinished(lib.stored()), QStringList());
    QCOMPARE(lib.stored().size(), 2);

    batch.add(2, QFile::encodeName(lib.source(QStringLiteral("c.txt"), "c")), 2, QString(),
              AskUserAboutDuplicate);
    // The count starts afresh after a full batch, so the third file waits again until finish()
    // settles the rest.
    QCOMPARE(lib.rows().RecordCount(), 2);
    batch.finish();
    QCOMPARE(told.tags, (QList<int>{0, 1, 2}));
    QCOMPARE(lib.items(), (QStringList{"a.txt=a", "b.txt=b", "c.txt=c"}));
    QCOMPARE(unfinished(lib.stored()), QStringList());
}

void tst_ImportFile::collidingFilesOfOneBatchAreDecidedInTurn_data()
{
    // The same file twice in one batch, changed in between: the second finds the first as a
    // recorded item, and the user decides about it as when the two came one after another.
    QTest::addColumn<int>("overwrite"); // the answer to "overwrite?"
    QTest::addColumn<QString>("newName");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("overwrite") << int(Msg::Yes) << QString() << int(ImportOutcome::Recorded)
                               << QStringList{"x.txt=second"};
    QTest::newRow("rename") << int(Msg::No) << QStringLiteral("y") << int(ImportOutcome::Recorded)
                            << QStringList{"x.txt=first", "y.txt=second"};
    // No to overwriting, and then no new name, counts as declining: the first copy stays as it
    // was.
    QTest::newRow("skip") << int(Msg::No) << QString() << int(ImportOutcome::Declined)
                          << QStringList{"x.txt=first"};
}

void tst_ImportFile::collidingFilesOfOneBatchAreDecidedInTurn()
{
    QFETCH(int, overwrite);
    QFETCH(QString, newName);
    QFETCH(int, result);
    QFETCH(QStringList, items);
    Library lib;
    const QString src = lib.source(QStringLiteral("x.txt"), "first");
    const QString other = lib.source(QStringLiteral("other.txt"), "other");
    Outcomes told;
    QStringList recordedWhenAsked;
    // Puts the usual dialog question, but first notes which items are recorded at that moment.
    const DuplicateResolver ask = [&](const DuplicateQuestion& question) {
        recordedWhenAsked = lib.items();
        return AskUserAboutDuplicate(question);
    };
    lib.world.dialogs.answer(overwrite);
    // An input is asked for only after No, so it is queued only then.
    if (overwrite == Msg::No) {
        lib.world.dialogs.answerInput(newName);
    }
    {
        // finish() is not called here, so the end of this block must settle what is still waiting.
        ImportBatch batch(CurrentLibrary(), told.settled());
        batch.add(0, QFile::encodeName(other), 2, QString(), ask);
        batch.add(1, QFile::encodeName(src), 2, QString(), ask);
        // x.txt was copied by the add before this line, so its item keeps "first" although the
        // source changes while the batch is still open.
        lib.world.writeFile(QStringLiteral("source/x.txt"), "second");
        batch.add(2, QFile::encodeName(src), 2, QString(), ask);
    }
    // Asked once everything before was recorded.
    QCOMPARE(recordedWhenAsked, (QStringList{"other.txt=other", "x.txt=first"}));
    QCOMPARE(lib.world.dialogs.shown.first().prompt,
             QStringLiteral("库里已经有同名文件 x.txt 是否覆盖原文件 ?"));
    QCOMPARE(told.tags, (QList<int>{0, 1, 2}));
    QCOMPARE(int(told.outcomes.at(2).result), result);
    items.prepend(QStringLiteral("other.txt=other"));
    QCOMPARE(lib.items(), items);
    QCOMPARE(lib.stored().size(), items.size()); // the overwritten copy went, no temporaries
}

void tst_ImportFile::aFailureInsideABatchCostsTheOthersNothing()
{
    Library lib;
    // File 2 can be copied but not recorded, while file 1 has no source to copy. Both kinds of
    // failure thus fall into one batch.
    refuseToRecord(QStringLiteral("bad.txt"));
    Outcomes told;
    {
        ImportBatch batch(CurrentLibrary(), told.settled());
        batch.add(0, QFile::encodeName(lib.source(QStringLiteral("a.txt"), "a")), 2, QString(),
                  AskUserAboutDuplicate);
        batch.add(1, QFile::encodeName(lib.world.path(QStringLiteral("source/none.txt"))), 2,
                  QString(), AskUserAboutDuplicate);
        batch.add(2, QFile::encodeName(lib.source(QStringLiteral("bad.txt"), "bad")), 2, QString(),
                  AskUserAboutDuplicate);
        batch.add(3, QFile::encodeName(lib.source(QStringLiteral("c.txt"), "c")), 2, QString(),
                  AskUserAboutDuplicate);
        batch.finish();
    }
    // The outcomes come in the order in which the files were added, although the missing source is
    // known long before any row is written.
    QCOMPARE(told.tags, (QList<int>{0, 1, 2, 3}));
    QList<int> results;
    for (const ImportOutcome& out : told.outcomes) {
        results << int(out.result);
    }
    QCOMPARE(results, (QList<int>{ImportOutcome::Recorded, ImportOutcome::Failed,
                                  ImportOutcome::Failed, ImportOutcome::Recorded}));
    QVERIFY2(told.outcomes.at(1).error.contains(QStringLiteral("none.txt")),
             qPrintable(told.outcomes.at(1).error));
    QVERIFY2(told.outcomes.at(2).error.contains(QStringLiteral("bad.txt")) &&
                 told.outcomes.at(2).error.contains(QStringLiteral("disk quota")),
             qPrintable(told.outcomes.at(2).error));
    QCOMPARE(lib.items(), (QStringList{"a.txt=a", "c.txt=c"}));
    // The copy of bad.txt was removed when its row was refused; a.txt and c.txt kept theirs.
    QCOMPARE(lib.stored().size(), 2);
    QCOMPARE(lib.world.dialogs.shown.size(), 0); // told through the outcomes only
}

void tst_ImportFile::anItemRecordedMeanwhileIsDecidedAgain()
{
    Library lib;
    const QString src = lib.source(QStringLiteral("x.txt"), "mine");
    Outcomes told;
    QList<int> rounds;
    const DuplicateResolver skip = [&](const DuplicateQuestion& question) {
        rounds << question.round;
        // An answer left at its defaults means skip, as the Declined outcome below shows.
        return DuplicateAnswer{};
    };
    {
        ImportBatch batch(CurrentLibrary(), told.settled());
        // No row matches yet, so nothing is asked here. The copy is made and waits.
        batch.add(0, QFile::encodeName(src), 2, QString(), skip);
        // Another import records the same item while this one's copy waits.
        DatabaseConnection other(Shared().DatabasePath);
        // Same name, folder and user as the waiting file. On SQLite this write gets through only
        // because the batch holds no write lock while it waits.
        QVERIFY(other.Execute(
            QStringLiteral("INSERT INTO tblAttachment (FileName, SaveFileName, FolderName, "
                           "tblFileKind, title, CurrentUser) VALUES (?, ?, ?, 2, '', ?)"),
            {QStringLiteral("x.txt"), QStringLiteral("theirs.txt"), ParentFolderOf(src),
             Shared().CurrentUserName}));
        batch.finish();
    }
    // The question comes once, when finish() looks for duplicates again, and it counts as the
    // first round.
    QCOMPARE(rounds, QList<int>{1});
    QCOMPARE(told.tags, QList<int>{0});
    QCOMPARE(int(told.outcomes.at(0).result), int(ImportOutcome::Declined));
    QCOMPARE(lib.rows().RecordCount(), 1);
    // The foreign row names theirs.txt, which was never written, so the folder is empty once the
    // waiting copy is gone.
    QCOMPARE(lib.stored(), QStringList()); // nothing of this import's copy is left
}

// Q_OBJECT in a .cpp file needs the generated .moc file included after the class. The test defined
// below it is still part of the same translation unit, so its slots are found like the rest.
QTEST_GUILESS_MAIN(tst_ImportFile)
#include "tst_importfile.moc"

void tst_ImportFile::copiesAreOnTheDiskBeforeTheirRowsAreCommitted_data()
{
    QTest::addColumn<QString>("imported"); // recorded before the batch (contents "old")
    QTest::addColumn<QString>("failFlushOf");
    QTest::addColumn<bool>("failFolder");
    // The order that must hold: copies get their final names, then their contents are flushed,
    // then the folder that holds the names, and only then are the rows committed. A crash in
    // between may leave a file without a row, but no row without its file.
    QTest::addColumn<QStringList>("events");

    // Each file's contents are its name; x.txt is imported as "x", or as "new" over "old".
    QTest::newRow("a batch") << QString() << QString() << false
                             << QStringList{"flush a b c | stored a b c, recorded ",
                                            "folder | stored a b c, recorded ",
                                            "told 0 1 2 | stored a b c, recorded a b c"};
    // The old file is still there at both flushes, since the committed row names it until the new
    // one is in. It goes only after the commit.
    QTest::newRow("an overwrite") << QStringLiteral("x.txt") << QString() << false
                                  << QStringList{"flush new | stored new old, recorded old",
                                                 "folder | stored new old, recorded old",
                                                 "told 0 | stored new, recorded new"};
    // The failure of b costs only b: its file is removed, while a and c go on through the folder
    // flush and are recorded.
    QTest::newRow("a copy whose flush fails")
        << QString() << QStringLiteral("b") << false
        << QStringList{"flush a b c | stored a b c, recorded ", "folder | stored a b c, recorded ",
                       "told 0 1 2 | stored a c, recorded a c"};
    // Without the folder flush none of the new names is sure to last, so all three files fail and
    // all three copies are removed.
    QTest::newRow("a folder whose names are not flushed")
        << QString() << QString() << true
        << QStringList{"flush a b c | stored a b c, recorded ", "folder | stored a b c, recorded ",
                       "told 0 1 2 | stored , recorded "};
}

void tst_ImportFile::copiesAreOnTheDiskBeforeTheirRowsAreCommitted()
{
    QFETCH(QString, imported);
    QFETCH(QString, failFlushOf);
    QFETCH(bool, failFolder);
    QFETCH(QStringList, events);

    Library lib;
    QStringList sources;
    if (imported.isEmpty()) {
        for (const char* name : {"a", "b", "c"}) {
            sources << lib.source(QLatin1String(name) + QStringLiteral(".txt"), name);
        }
    } else {
        // Done before the recorder is installed, so its flushes do not appear among the events.
        QVERIFY(ImportFile(lib.source(imported, "old"), 2, QString()));
        QFile::remove(lib.world.path(QStringLiteral("source/") + imported));
        sources << lib.source(imported, "new");
        lib.world.platform.clock = kMoment.addSecs(60);
    }
    // Declared after the library and outside the block of the batch, so it is still in place for
    // every flush and can be asked for the final state afterwards.
    RecordingSync sync(lib);
    sync.failFlushOf = failFlushOf;
    sync.failFolder = failFolder;
    Outcomes told;
    {
        ImportBatch batch(CurrentLibrary(), told.settled());
        const DuplicateResolver overwrite = [](const DuplicateQuestion&) {
            DuplicateAnswer answer;
            answer.choice = DuplicateAnswer::Overwrite;
            return answer;
        };
        for (int i = 0; i < sources.size(); ++i) {
            batch.add(i, QFile::encodeName(sources.at(i)), 2, QString(), overwrite);
        }
        batch.finish();
    }
    QStringList tags;
    for (int i = 0; i < told.tags.size(); ++i) {
        tags << QString::number(told.tags.at(i));
        // A failed folder flush hits all files, a failed file flush only the source of that name:
        // for "b" the path ending in "/b.txt".
        const bool fails =
            failFolder ||
            (!failFlushOf.isEmpty() &&
             sources.at(told.tags.at(i)).endsWith(u'/' + failFlushOf + QStringLiteral(".txt")));
        QCOMPARE(told.outcomes.at(i).result,
                 fails ? ImportOutcome::Failed : ImportOutcome::Recorded);
        if (told.outcomes.at(i).result == ImportOutcome::Failed) {
            QVERIFY2(told.outcomes.at(i).error.contains(QStringLiteral("输入/输出错误")),
                     qPrintable(told.outcomes.at(i).error));
        }
    }
    // Added after the batch has ended, so the last event shows what was told together with the
    // final state of folder and table.
    sync.events << QStringLiteral("told ") + tags.join(u' ') + QStringLiteral(" | ") + sync.state();
    QCOMPARE(sync.events, events);
    // Nothing of a failed copy stays behind, not even its temporary name.
    QCOMPARE(unfinished(lib.stored()), QStringList());
}
