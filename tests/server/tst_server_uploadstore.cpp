/*
 * Tests the store behind the upload routes directly, without a server: which chunks it appends,
 * what it refuses to begin, who may touch an upload and when its part is removed from disk. An
 * upload goes from begin() through append() to claimForImport(), and then finished() either
 * removes it or lets it wait for another claim; cancel() ends it early. The Store fixture shrinks
 * the limits to a few bytes, so a case can hit them with literals. The rule on file types is
 * tested by itself, and the case of a full disk runs on a small disk of its own.
 */
#include "server/UploadStore.h"
#include "server/UploadTypeRule.h"
#include "storage/Settings.h"
#include "support/SmallDisk.h"
#include "support/TestWorld.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <sys/stat.h>

using Refusal = UploadStore::Refusal;
// Needed for the enum to travel through a QVariant as a test column. The macro specialises a Qt
// template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Refusal)

namespace {

// One chunk sent: its offset, its bytes and the refusal expected.
using Steps = QList<std::tuple<qint64, QByteArray, Refusal>>;

// A store in a world of its own, with chunks of at most 8 bytes to keep the cases small.
struct Store
{
    // The store gets two folders, one for the parts and one for the library; the library's is
    // created here, while the store is left to see to its own.
    explicit Store(UploadLimits limits = small())
        : store(world.path(QStringLiteral("state/uploads")), world.path(QStringLiteral("library")),
                limits)
    {
        QDir().mkpath(world.path(QStringLiteral("library")));
    }
    // The bounds are chosen so that each can be reached by itself: three uploads may total less
    // than 100 bytes, and two may exceed it. A reserve of 0 keeps the free space of the machine's
    // disk out of the cases.
    static UploadLimits small()
    {
        UploadLimits l;
        l.uploadBytes = 64;
        l.chunkBytes = 8;
        l.unfinishedPerUser = 3;
        l.unfinishedBytesPerUser = 100;
        l.diskReserve = 0;
        return l;
    }
    // Returns the id, or an empty string when the store refuses; tests that want the reason call
    // store.begin() themselves.
    QString begin(qint64 size, const QString& user = QStringLiteral("王老师"),
                  const QString& name = QStringLiteral("力学.txt"))
    {
        const UploadStore::Answer a = store.begin(user, name, size, 2, QString());
        return a.ok() ? a.info.id : QString();
    }
    QByteArray part(const QString& id) const
    {
        QFile f(store.partPath(id));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    }

    // Has to stand before the store, whose constructor arguments are paths taken from this world.
    TestWorld world;
    UploadStore store;
};

} // namespace

class tst_ServerUploadStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void chunksFollowOnOrAreRefused_data();
    void chunksFollowOnOrAreRefused();
    void beginRefusesWhatCannotBeTaken_data();
    void beginRefusesWhatCannotBeTaken();
    void typeFollowsTheKindsPatterns_data();
    void typeFollowsTheKindsPatterns();
    void partIsTheServersAloneAndOthersCannotReachIt();
    void onlyACompleteUploadIsClaimedAndAClaimKeepsOthersOff();
    void leftoversAndAbandonedUploadsAreRemoved();
    void aFullDiskRefusesWithTheSpaceLeft();
};

// Each step: offset, the chunk's bytes, the refusal expected. The file is "abcdefghijklmnop".
void tst_ServerUploadStore::chunksFollowOnOrAreRefused_data()
{
    // Each row plays against one upload of 16 declared bytes; part and received are the state
    // expected after its last step.
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<QByteArray>("part");
    QTest::addColumn<qint64>("received");
    QTest::newRow("three chunks in order") << Steps{{0, "abcdefgh", Refusal::None},
                                                    {8, "ijklm", Refusal::None},
                                                    {13, "nop", Refusal::None}}
                                           << QByteArray("abcdefghijklmnop") << qint64(16);
    // The part ends at 8, so a chunk at 9 would leave a hole of one byte.
    QTest::newRow("a gap is refused")
        << Steps{{0, "abcdefgh", Refusal::None}, {9, "jklmnop", Refusal::Conflict}}
        << QByteArray("abcdefgh") << qint64(8);
    // Bytes 4 to 7 agree with those received, but the chunk runs on to 12. Neither a plain
    // continuation nor a repeat, it is refused whole, and its new half is not taken either.
    QTest::newRow("a chunk reaching back over the end is refused")
        << Steps{{0, "abcdefgh", Refusal::None}, {4, "efghijkl", Refusal::Conflict}}
        << QByteArray("abcdefgh") << qint64(8);
    // A page that missed the answer sends the chunk again. Bytes 8 to 11 are there already and the
    // same, so the answer is a success, the count stays at 12 and the next chunk goes on from
    // there.
    QTest::newRow("the last chunk sent again is taken once")
        << Steps{{0, "abcdefgh", Refusal::None},
                 {8, "ijkl", Refusal::None},
                 {8, "ijkl", Refusal::None},
                 {12, "mnop", Refusal::None}}
        << QByteArray("abcdefghijklmnop") << qint64(16);
    // The repeat differs at byte 4, X in place of e, so a matching offset and length are not
    // enough: the content counts.
    QTest::newRow("a chunk sent again with other bytes is refused")
        << Steps{{0, "abcdefgh", Refusal::None}, {0, "abcdXfgh", Refusal::Conflict}}
        << QByteArray("abcdefgh") << qint64(8);
    QTest::newRow("a chunk over the chunk limit is refused")
        << Steps{{0, "abcdefghi", Refusal::TooLarge}} << QByteArray() << qint64(0);
    // The offset 16 follows on correctly, yet 16 + 1 exceeds the 16 declared, so the refusal is
    // TooLarge and not Conflict.
    QTest::newRow("nothing past the declared size") << Steps{{0, "abcdefgh", Refusal::None},
                                                             {8, "ijklmnop", Refusal::None},
                                                             {16, "q", Refusal::TooLarge}}
                                                    << QByteArray("abcdefghijklmnop") << qint64(16);
    QTest::newRow("a negative offset is refused")
        << Steps{{-1, "a", Refusal::Invalid}} << QByteArray() << qint64(0);
}

void tst_ServerUploadStore::chunksFollowOnOrAreRefused()
{
    QFETCH(const Steps, steps);
    QFETCH(const QByteArray, part);
    QFETCH(const qint64, received);
    Store s;
    const QString id = s.begin(16);
    QVERIFY(!id.isEmpty());
    for (const auto& [offset, bytes, refusal] : steps) {
        const UploadStore::Answer a = s.store.append(id, QStringLiteral("王老师"), offset, bytes);
        QCOMPARE(a.refusal, refusal);
        // A message is there exactly when something was refused.
        QCOMPARE(a.message.isEmpty(), refusal == Refusal::None);
    }
    QCOMPARE(s.part(id), part);
    // An empty chunk at the expected end adds nothing and is used to read the store's own count,
    // which has to agree with the part on disk.
    const UploadStore::Answer last = s.store.append(id, QStringLiteral("王老师"), received, {});
    QCOMPARE(last.info.received, received);
}

void tst_ServerUploadStore::beginRefusesWhatCannotBeTaken_data()
{
    // The last column is the title the store settles on; it is compared only where the begin
    // succeeds.
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<Refusal>("refusal");
    QTest::addColumn<QString>("recordedTitle");
    const QString txt = QStringLiteral("力学.txt");
    // Without a title the store fills in the one for the kind.
    QTest::newRow("a text") << txt << qint64(10) << 2 << QString() << Refusal::None
                            << QStringLiteral("导入文本");
    QTest::newRow("an empty file")
        << txt << qint64(0) << 2 << QString() << Refusal::None << QStringLiteral("导入文本");
    QTest::newRow("a knowledge area's title")
        << QStringLiteral("杠杆.ppt") << qint64(10) << 1 << QStringLiteral("力学知识")
        << Refusal::None << QStringLiteral("力学知识");
    QTest::newRow("a title no import menu gives")
        << txt << qint64(10) << 2 << QStringLiteral("随便") << Refusal::Invalid << QString();
    QTest::newRow("no such kind") << txt << qint64(10) << 9 << QString() << Refusal::Invalid
                                  << QString();
    // One byte over the 64 that small() allows.
    QTest::newRow("the upload limit")
        << txt << qint64(65) << 2 << QString() << Refusal::TooLarge << QString();
    QTest::newRow("a negative size")
        << txt << qint64(-1) << 2 << QString() << Refusal::Invalid << QString();
    // Size and kind are valid in these rows, so the name alone can be the cause: empty, blank, a
    // slash of either sort, the parent folder, a control character.
    for (const char* bad : {"", "  ", "a/b.txt", "a\\b.txt", "..", "a\x01.txt"}) {
        QTest::addRow("name \"%s\"", bad) << QString::fromUtf8(bad) << qint64(10) << 2 << QString()
                                          << Refusal::Invalid << QString();
    }
    // 90 characters of three UTF-8 bytes each and ".txt" make 274 bytes, more than the 255 common
    // file systems allow for a name, although it has just 94 characters.
    QTest::newRow("a name too long for the disk")
        << QString(90, QChar(0x529B)) + QStringLiteral(".txt") << qint64(10) << 2 << QString()
        << Refusal::Invalid << QString();
}

void tst_ServerUploadStore::beginRefusesWhatCannotBeTaken()
{
    QFETCH(const QString, name);
    QFETCH(const qint64, size);
    QFETCH(const int, kind);
    QFETCH(const QString, title);
    QFETCH(const Refusal, refusal);
    QFETCH(const QString, recordedTitle);
    Store s;
    const UploadStore::Answer a = s.store.begin(QStringLiteral("王老师"), name, size, kind, title);
    QCOMPARE(a.refusal, refusal);
    QCOMPARE(s.store.count(), refusal == Refusal::None ? 1 : 0);
    if (a.ok()) {
        QCOMPARE(a.info.title, recordedTitle);
        // The part is created at the begin, empty, before the first chunk.
        QCOMPARE(s.part(a.info.id), QByteArray());
    } else {
        QVERIFY(!a.message.isEmpty());
        // A refused begin must leave no file behind.
        QCOMPARE(QDir(s.store.folder()).entryList(QDir::Files).size(), 0);
    }
}

void tst_ServerUploadStore::typeFollowsTheKindsPatterns_data()
{
    QTest::addColumn<QString>("setting"); // "key=patterns" written first, or empty
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("taken");
    // Patterns match regardless of case.
    QTest::newRow("default picture") << QString() << QStringLiteral("图.JPG") << 3 << true;
    QTest::newRow("a text is no picture") << QString() << QStringLiteral("图.txt") << 3 << false;
    // The setting replaces the defaults rather than adding to them: .jpg, taken by default, no
    // longer is. An adding setting therefore has to repeat what it wants to keep, as the next row
    // does with *.png.
    QTest::newRow("the setting's own patterns")
        << QStringLiteral("txtImage=*.png") << QStringLiteral("图.jpg") << 3 << false;
    QTest::newRow("a pattern the setting adds")
        << QStringLiteral("txtImage=*.png;*.tif") << QStringLiteral("图.tif") << 3 << true;
    QTest::newRow("an empty setting holds the defaults")
        << QStringLiteral("txtImage=") << QStringLiteral("图.webp") << 3 << true;
    // Kind 4 names .exe among its patterns, which lets a program through; the rows for kind 1 and
    // for *.* show that a pattern merely reaching one does not.
    QTest::newRow("a program where the kind names it")
        << QString() << QStringLiteral("动画.exe") << 4 << true;
    QTest::newRow("a program under any file is refused")
        << QString() << QStringLiteral("课件.EXE") << 1 << false;
    QTest::newRow("a script under any file is refused")
        << QString() << QStringLiteral("run.bat") << 1 << false;
    // Windows drops a dot at the end of a name, so this file would become 课件.exe there.
    QTest::newRow("a program's name ending in a dot is still one")
        << QString() << QStringLiteral("课件.exe.") << 1 << false;
    QTest::newRow("a program a wildcard pattern reaches is refused")
        << QStringLiteral("txtText=*.*") << QStringLiteral("run.cmd") << 2 << false;
    QTest::newRow("any other file under any file")
        << QString() << QStringLiteral("讲义") << 1 << true;
}

void tst_ServerUploadStore::typeFollowsTheKindsPatterns()
{
    QFETCH(const QString, setting);
    QFETCH(const QString, name);
    QFETCH(const int, kind);
    QFETCH(const bool, taken);
    TestWorld world;
    if (!setting.isEmpty()) {
        // The text before the first equals sign is the key and all the rest the patterns.
        // "txtImage=" thus writes an empty value, which is not the same as writing nothing.
        QVERIFY(WriteSetting(setting.section(u'=', 0, 0), setting.section(u'=', 1)));
    }
    const Result<> r = CheckUploadType(name, kind);
    QCOMPARE(r.ok(), taken);
    if (!taken) {
        QVERIFY2(r.error().contains(name), qPrintable(r.error()));
    }
}

void tst_ServerUploadStore::partIsTheServersAloneAndOthersCannotReachIt()
{
    Store s;
    const QString id = s.begin(4);
    QVERIFY(!id.isEmpty());
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(s.store.partPath(id)).constData(), &st), 0);
    // The mask leaves the permission bits: read and write for the owner, nothing for group or
    // others.
    QCOMPARE(st.st_mode & 0777, 0600u);
    // Another user's upload is answered like one that does not exist, so the answer does not give
    // away that the id is real.
    QCOMPARE(s.store.append(id, QStringLiteral("李老师"), 0, "abcd").refusal, Refusal::NotFound);
    QCOMPARE(s.store.claimForImport(id, QStringLiteral("李老师")).refusal, Refusal::NotFound);
    // An id is only ever one the store made: nothing else in the folder is reached by one.
    for (const QString& forged : {QStringLiteral("../x"), id.toUpper(), id + u'0'}) {
        QCOMPARE(s.store.append(forged, QStringLiteral("王老师"), 0, "abcd").refusal,
                 Refusal::NotFound);
    }
    // None of the refused chunks above reached the part.
    QCOMPARE(s.part(id), QByteArray());

    // The bounds of a user's unfinished uploads: three at most, 100 bytes together at most.
    QVERIFY(!s.begin(60).isEmpty());
    // Declared sizes count, not received bytes: 4 and 60 are open, and 40 more would make 104.
    QCOMPARE(s.store.begin(QStringLiteral("王老师"), QStringLiteral("b.txt"), 40, 2, {}).refusal,
             Refusal::TooLarge);
    // 4 + 60 + 30 = 94, within the 100 bytes, and the third upload of three.
    QVERIFY(!s.begin(30).isEmpty());
    // One byte more would make 95 and still fit, so here it is the number of uploads that refuses,
    // with the same TooLarge.
    QCOMPARE(s.store.begin(QStringLiteral("王老师"), QStringLiteral("c.txt"), 1, 2, {}).refusal,
             Refusal::TooLarge);
    QVERIFY2(!s.begin(60, QStringLiteral("李老师")).isEmpty(),
             "another user has bounds of his own");
}

void tst_ServerUploadStore::onlyACompleteUploadIsClaimedAndAClaimKeepsOthersOff()
{
    Store s;
    const QString user = QStringLiteral("王老师");
    const QString id = s.begin(8);
    QVERIFY(s.store.append(id, user, 0, "abcd").ok());
    // 4 of 8 bytes are there; an incomplete upload cannot be claimed, and the failed claim does
    // not stop the next chunk.
    QCOMPARE(s.store.claimForImport(id, user).refusal, Refusal::Conflict);
    QVERIFY(s.store.append(id, user, 4, "efgh").ok());
    QVERIFY(s.store.claimForImport(id, user).ok());
    // From the claim until finished() the importer has the part to itself. Even the owner may not
    // claim, append or cancel, or the file could change or vanish during the import.
    QCOMPARE(s.store.claimForImport(id, user).refusal, Refusal::Busy);
    QCOMPARE(s.store.append(id, user, 4, "efgh").refusal, Refusal::Busy);
    QCOMPARE(s.store.cancel(id, user).refusal, Refusal::Busy);
    // Not imported (a duplicate asked about): it waits, whole, to be finished again.
    s.store.finished(id, false);
    QVERIFY(s.store.claimForImport(id, user).ok());
    QCOMPARE(s.part(id), QByteArray("abcdefgh"));
    // With true the upload is over: the part is removed and the id forgotten.
    s.store.finished(id, true);
    QVERIFY(!QFile::exists(s.store.partPath(id)));
    QCOMPARE(s.store.claimForImport(id, user).refusal, Refusal::NotFound);

    const QString skipped = s.begin(8);
    QCOMPARE(s.store.cancel(skipped, QStringLiteral("李老师")).refusal, Refusal::NotFound);
    QVERIFY(s.store.cancel(skipped, user).ok());
    QVERIFY(!QFile::exists(s.store.partPath(skipped)));
    // Both ways out, imported and cancelled, free the place in the store.
    QCOMPARE(s.store.count(), 0);
}

void tst_ServerUploadStore::leftoversAndAbandonedUploadsAreRemoved()
{
    Store s;
    const QString user = QStringLiteral("王老师");
    // A part of a server that was killed while a page sent it.
    const QString left = s.store.folder() + QStringLiteral("0123456789abcdef0123456789abcdef.part");
    // Written past the store, so it knows nothing of this part, just as after a new start.
    QFile f(left);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("half");
    f.close();
    // Begun before the tidying on purpose: removeLeftovers() has to tell the store's own parts
    // from unknown ones in the same folder.
    const QString id = s.begin(8);
    s.store.removeLeftovers();
    QVERIFY(!QFile::exists(left));
    QVERIFY2(QFile::exists(s.store.partPath(id)), "an upload of this server stays");

    const QString quiet = s.begin(8);
    // The test moves the world's clock instead of waiting. At the end the quiet upload has been
    // silent for 20 + 5 = 25 hours and the other for 5 since its last chunk, so exactly one is
    // removed. The age counts from the last chunk, not from the begin.
    s.world.platform.clock = s.world.platform.clock.addSecs(20 * 3600);
    QVERIFY(s.store.append(id, user, 0, "abcd").ok()); // sent to: not abandoned
    s.world.platform.clock = s.world.platform.clock.addSecs(5 * 3600);
    QCOMPARE(s.store.removeAbandoned(), 1);
    QVERIFY(!QFile::exists(s.store.partPath(quiet)));
    QVERIFY(s.store.append(id, user, 4, "efgh").ok());
}

void tst_ServerUploadStore::aFullDiskRefusesWithTheSpaceLeft()
{
    SmallDisk disk(4 << 20);
    // Where such a disk cannot be set up the test is skipped with the reason, not failed.
    if (!disk.available()) {
        QSKIP(qPrintable(disk.why()));
    }
    TestWorld world;
    UploadLimits limits = Store::small();
    // The limits on size are raised far above the disk's 4 MiB, so that free space is the one
    // thing left to refuse.
    limits.uploadBytes = 64 << 20;
    limits.unfinishedBytesPerUser = 64 << 20;
    limits.chunkBytes = 2 << 20;
    limits.diskReserve = 1 << 20;
    UploadStore store(disk.path() + QStringLiteral("/uploads"),
                      disk.path() + QStringLiteral("/library"), limits);
    QDir().mkpath(disk.path() + QStringLiteral("/library"));
    // The part and the library's copy both on this disk of 4 MB.
    const UploadStore::Answer tooBig =
        store.begin(QStringLiteral("王老师"), QStringLiteral("视频.mp4"), 2 << 20, 4, {});
    // The part and the copy need 2 MiB each, and the reserve 1 MiB more: 5 MiB on a disk of 4.
    QCOMPARE(tooBig.refusal, Refusal::NoSpace);
    QVERIFY2(tooBig.message.contains(QStringLiteral("视频.mp4")) &&
                 tooBig.message.contains(QStringLiteral("磁盘")),
             qPrintable(tooBig.message));
    QCOMPARE(store.count(), 0);

    // Taken at the start, and then the disk fills meanwhile.
    const UploadStore::Answer a =
        store.begin(QStringLiteral("王老师"), QStringLiteral("图.png"), 1 << 20, 3, {});
    // Here 1 + 1 MiB and the reserve make 3 MiB, which fits.
    QVERIFY2(a.ok(), qPrintable(a.message));
    QFile filler(disk.path() + QStringLiteral("/filler"));
    QVERIFY(filler.open(QIODevice::WriteOnly));
    // Leaves at most 1.5 MiB. The chunk of 1 MiB would still fit, but no more than 0.5 MiB would
    // remain, less than the reserve, so the space has to be checked again at each chunk and not
    // just at the begin.
    filler.write(QByteArray(5 << 19, 'x')); // 2.5 MB
    filler.close();
    const UploadStore::Answer chunk =
        store.append(a.info.id, QStringLiteral("王老师"), 0, QByteArray(1 << 20, 'p'));
    QCOMPARE(chunk.refusal, Refusal::NoSpace);
    // Refused before or undone after, the chunk leaves no bytes in the part, so the page could
    // send it again from offset 0.
    QCOMPARE(QFileInfo(store.partPath(a.info.id)).size(), 0);
}

// Supplies a main() with a QCoreApplication; no window system is needed.
QTEST_GUILESS_MAIN(tst_ServerUploadStore)
#include "tst_server_uploadstore.moc"
