/*
 * Checks how settings are found, read and written in the [UserDefault] section of an INI file,
 * down to the exact bytes. Tests build a TestWorld with its own program and config folders, put a
 * file in place, call ReadSetting or WriteSetting, and compare the result or the file with what is
 * expected. Table-driven tests take their rows from the slot of the same name ending in _data.
 * Those that lock folders or files must first make sure that permissions count for the current
 * user, and must unlock before the TestWorld goes.
 */
#include "storage/Settings.h"
#include "support/TestWorld.h"
#include "support/UnprivilegedRun.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QStringEncoder>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// Passed as the default to ReadSetting, it tells a missing key from one that is present with an
// empty value.
const QString kAbsent = QStringLiteral("<absent>");
// Stands for a missing file in two places: as the result of readBytes and as the "before" column
// of write_data, where an empty array already means an empty file.
const QByteArray kNoFile = "<no file>";

// The line break expected in a file that WriteSetting starts from nothing. Files that already have
// line breaks keep their own kind.
QByteArray nativeBreak()
{
#ifdef Q_OS_WIN
    return "\r\n";
#else
    return "\n";
#endif
}

// Folder and file permissions stop a user on Unix (root runs these tests as another user);
// Windows ignores the read-only mark of a folder.
bool permissionsBind()
{
#ifdef Q_OS_UNIX
    return true;
#else
    return false;
#endif
}

// Opened without the text flag, so CRLF reaches the comparison unchanged on Windows too. A file
// that cannot be opened gives kNoFile, which makes a comparison fail with a readable marker.
QByteArray readBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return kNoFile;
    }
    return file.readAll();
}

// A library deep in Chinese folders: 300 characters, far past the 78 bytes the old
// program kept of a value.
QString longChineseValue()
{
    QString value = QStringLiteral("D:\\");
    while (value.size() < 296) {
        value += QStringLiteral("初中物理积件库资料\\");
    }
    // The loop starts at 3 characters and adds 10 a pass, so it stops at 303. Cutting to 296
    // leaves room for the 4 characters of ".mdb", which makes exactly 300.
    value.truncate(296);
    value += QStringLiteral(".mdb");
    return value;
}

// Lists hidden entries as well, because a leftover temporary file may be hidden. Subfolders are
// named but not entered, and a folder that does not exist adds nothing.
QStringList folderContents(const TestWorld& world)
{
    QStringList all;
    for (const char* folder : {"program", "config"}) {
        const QDir dir(world.path(QString::fromLatin1(folder)));
        for (const QString& name :
             dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
            all << dir.filePath(name);
        }
    }
    return all;
}

// What stands in the way of a write. The values travel through the test table as int, a type QTest
// can store without further registration.
enum Blocker
{
    ReadOnlyFolders,
    UnreadableFileInReadOnlyFolder,
    ReadOnlyFile,
    UnreadableFile,
    FolderInTheWay
};

} // namespace

// QTest finds the slots by name and calls read_data before read, and so on; renaming one of a pair
// without the other would leave the test without its rows.
class tst_Settings : public QObject
{
    Q_OBJECT

private slots:
    void fileLocation();
    void perUserSettingsAreTheUsersOwn();
    void installedProgramKeepsTheSettingsBesideIt();
    void missingFileReadsAsAbsent();
    void read_data();
    void read();
    void write_data();
    void write();
    void roundTrip_data();
    void roundTrip();
    void legacyGb18030FileIsReadAndKeptLineByLine();
    void oneLegacyLineLeavesTheOthersAsTheyAre();
    void failedWriteKeepsEarlierFile_data();
    void failedWriteKeepsEarlierFile();
};

void tst_Settings::fileLocation()
{
    // Root is not bound by permission bits, so the read-only folder below would not stop it. When
    // the helper has already run the test as another user, nothing is left to do here.
    if (RanAsUnprivilegedUser()) {
        return;
    }
    TestWorld world;
    // While the program's folder can be written to, the settings belong beside the program.
    QCOMPARE(SettingsFilePath(), world.path(QStringLiteral("program/UserDefault.ini")));

    if (!permissionsBind()) {
        QSKIP("this system ignores the read-only mark of a folder");
    }
    // An installed program's folder cannot be written to: the settings move to the user's
    // config folder, which may not exist yet.
    const QString program = world.path(QStringLiteral("program"));
    world.platform.userConfig = world.path(QStringLiteral("config/Kelvastra"));
    // Read and execute let the folder be listed and entered, but no file can be made in it.
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
    // A failed QCOMPARE returns at once, so the write permission is given back by a guard. It is
    // declared after world and therefore runs before world is destroyed.
    auto unlock = qScopeGuard([&] {
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });

    const QString expected = world.path(QStringLiteral("config/Kelvastra/UserDefault.ini"));
    QCOMPARE(SettingsFilePath(), expected);
    // This write has to make the missing Kelvastra folder as well as the file.
    QVERIFY(WriteSetting(QStringLiteral("txtImage"), QStringLiteral("背景.bmp")));
    QCOMPARE(readBytes(expected),
             QByteArray("[UserDefault]" + nativeBreak() +
                        QStringLiteral("txtImage=背景.bmp").toUtf8() + nativeBreak()));
    // Asked for in lower case on purpose: keys match whatever their letter case.
    QCOMPARE(ReadSetting(QStringLiteral("txtimage")), QStringLiteral("背景.bmp"));
    QVERIFY(!QFile::exists(program + QStringLiteral("/UserDefault.ini")));
}

void tst_Settings::perUserSettingsAreTheUsersOwn()
{
#ifndef Q_OS_UNIX
    QSKIP("file modes are a matter of this system");
#else
    if (RanAsUnprivilegedUser()) {
        return;
    }
    ::umask(022); // what most systems give a new file: readable by everyone
    TestWorld world;
    const QString program = world.path(QStringLiteral("program"));
    // The folder does not exist yet, so its permissions are the ones WriteSetting gives it.
    world.platform.userConfig = world.path(QStringLiteral("config/Kelvastra"));
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
    auto unlock = qScopeGuard([&] {
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    // Everything that anyone but the owner could be allowed.
    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                        QFile::WriteOther | QFile::ExeOther;
    const QString perUser = world.path(QStringLiteral("config/Kelvastra/UserDefault.ini"));

    // The first write makes the file; one left readable by an older version is closed too.
    for (int round = 0; round < 2; ++round) {
        QVERIFY(WriteSetting(QStringLiteral("UserName"), QStringLiteral("王老师%1").arg(round)));
        // The mask keeps the owner's read and write bits and all bits of others, so the file must
        // be exactly readable and writable by its owner. Qt also reports separate bits for the
        // current user, which the mask leaves out.
        QCOMPARE(QFileInfo(perUser).permissions() & (others | QFile::ReadOwner | QFile::WriteOwner),
                 QFile::ReadOwner | QFile::WriteOwner);
        // With no execute bit for others either, they cannot even enter the folder.
        QCOMPARE(QFileInfo(world.platform.userConfig).permissions() & others,
                 QFileDevice::Permissions());
        // Opens the file to everyone again. After round 0 this sets up round 1, where WriteSetting
        // meets an existing readable file and has to close it.
        QVERIFY(QFile::setPermissions(perUser, QFile::ReadOwner | QFile::WriteOwner |
                                                   QFile::ReadGroup | QFile::ReadOther));
    }
    QCOMPARE(ReadSetting(QStringLiteral("UserName")), QStringLiteral("王老师1"));

    // The file beside a program that all of a computer's users run stays readable by them.
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // With the per-user file gone and the program's folder writable again, the next write lands
    // beside the program. Under the umask set above, a new file there is readable by others.
    QVERIFY(QFile::remove(perUser));
    QVERIFY(WriteSetting(QStringLiteral("UserName"), QStringLiteral("李老师")));
    QVERIFY(QFileInfo(program + QStringLiteral("/UserDefault.ini")).permissions() &
            QFile::ReadOther);
#endif
}

// Settings left beside a program that has since become read-only are read on, and carried
// whole into the per-user file by the first write.
void tst_Settings::installedProgramKeepsTheSettingsBesideIt()
{
    if (!permissionsBind()) {
        QSKIP("this system ignores the read-only mark of a folder");
    }
    if (RanAsUnprivilegedUser()) {
        return;
    }
    TestWorld world;
    const QByteArray before = QStringLiteral("; 学校机房\n"
                                             "[UserDefault]\n"
                                             "DataBaseFilePath=/srv/物理/Data.mdb\n"
                                             "UserName=王老师\n"
                                             "txtText=*.txt\n")
                                  .toUtf8();
    // Has to be written before the folder is locked, since no file can be made there afterwards.
    const QString beside = world.writeFile(QStringLiteral("program/UserDefault.ini"), before);
    const QString program = world.path(QStringLiteral("program"));
    world.platform.userConfig = world.path(QStringLiteral("config/Kelvastra"));
    const QString perUser = world.path(QStringLiteral("config/Kelvastra/UserDefault.ini"));
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
    auto unlock = qScopeGuard([&] {
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });

    // As long as no per-user file exists, the path names the file beside the program, although it
    // could not be replaced there.
    QCOMPARE(SettingsFilePath(), beside);
    QCOMPARE(ReadSetting(QStringLiteral("DataBaseFilePath")), QStringLiteral("/srv/物理/Data.mdb"));
    // The default "admin" must lose against the stored name.
    QCOMPARE(ReadSetting(QStringLiteral("UserName"), QStringLiteral("admin")),
             QStringLiteral("王老师"));

    QVERIFY(WriteSetting(QStringLiteral("UserName"), QStringLiteral("李老师")));
    // Only the name differs from the old file, so the comment and the two other settings must have
    // been copied along. A per-user file holding just UserName would hide them from then on.
    QByteArray expected = before;
    expected.replace(QStringLiteral("王老师").toUtf8(), QStringLiteral("李老师").toUtf8());
    QCOMPARE(readBytes(perUser), expected);
    QCOMPARE(readBytes(beside), before);

    // From now on the per-user file is the one read.
    QCOMPARE(SettingsFilePath(), perUser);
    QCOMPARE(ReadSetting(QStringLiteral("UserName")), QStringLiteral("李老师"));
    QCOMPARE(ReadSetting(QStringLiteral("txtText")), QStringLiteral("*.txt"));
    QVERIFY(WriteSetting(QStringLiteral("txtImage"), QStringLiteral("*.png")));
    // The second write extends the per-user file and does not copy the old file again, which would
    // bring the former name back.
    QCOMPARE(readBytes(perUser), expected + "txtImage=*.png\n");
    QCOMPARE(readBytes(beside), before);
}

void tst_Settings::missingFileReadsAsAbsent()
{
    TestWorld world;
    const QString key = QStringLiteral("txtImage");
    QVERIFY(ReadSetting(key).isEmpty());
    QCOMPARE(ReadSetting(key, QStringLiteral("default.bmp")), QStringLiteral("default.bmp"));
    // Reading must not create the file as a side effect.
    QVERIFY(!QFile::exists(SettingsFilePath()));
}

// Each row gives the file's bytes, the key asked for and the value expected; kAbsent means the key
// must not be found.
void tst_Settings::read_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    const QString longValue = longChineseValue();

    QTest::newRow("plain") << QByteArray("[UserDefault]\ntxtImage=a.bmp\n") << "txtImage"
                           << "a.bmp";
    QTest::newRow("stored key in other case, with blanks")
        << QByteArray("[UserDefault]\n  TXTIMAGE \t=a.bmp\n") << "txtImage"
        << "a.bmp";
    QTest::newRow("asked key with blanks")
        << QByteArray("[UserDefault]\ntxtImage=a.bmp\n") << " txtimage  "
        << "a.bmp";
    QTest::newRow("section in other case, with blanks")
        << QByteArray("  [ userDEFAULT ]  \nk=v\n") << "k"
        << "v";
    QTest::newRow("value trimmed") << QByteArray("[UserDefault]\nk = \t v w \t\n") << "k"
                                   << "v w";
    // Blanks outside the quotes are trimmed first, then the pair of quotes goes, and blanks inside
    // it stay: the text after the equals sign becomes " v " with its quotes, then v with a blank
    // on either side.
    QTest::newRow("quotes removed") << QByteArray("[UserDefault]\nk= \" v \" \n") << "k"
                                    << " v ";
    // A single quote encloses nothing and belongs to the value.
    QTest::newRow("lone quote kept") << QByteArray("[UserDefault]\nk=\"v\n") << "k"
                                     << "\"v";
    // Only the first equals sign separates key from value.
    QTest::newRow("equals sign in value") << QByteArray("[UserDefault]\nk=a=b\n") << "k"
                                          << "a=b";
    // The key exists, so the default must not be used; compare the rows with kAbsent below.
    QTest::newRow("empty value is present") << QByteArray("[UserDefault]\nk=\n") << "k"
                                            << "";
    QTest::newRow("first of two wins") << QByteArray("[UserDefault]\nk=1\nk=2\n") << "k"
                                       << "1";
    QTest::newRow("CRLF") << QByteArray("[UserDefault]\r\nk=v\r\n") << "k"
                          << "v";
    QTest::newRow("no final line break") << QByteArray("[UserDefault]\nk=v") << "k"
                                         << "v";
    // The mark stands directly before the bracket, so a reader that kept it would not recognise
    // the section.
    QTest::newRow("UTF-8 byte-order mark") << QByteArray("\xEF\xBB\xBF[UserDefault]\nk=v\n") << "k"
                                           << "v";
    QTest::newRow("Chinese key and value")
        << QStringLiteral("[UserDefault]\n数据库=D:\\物理\\积件库.mdb\n").toUtf8()
        << QStringLiteral("数据库") << QStringLiteral("D:\\物理\\积件库.mdb");
    QTest::newRow("300-character Chinese value")
        << (QStringLiteral("[UserDefault]\nDbPath=") + longValue + u'\n').toUtf8() << "dbpath"
        << longValue;
    // GB18030 bytes that read as the start of a UTF-8 sequence cut off by the file's end.
    QTest::newRow("legacy character at the very end")
        << QByteArray("[UserDefault]\nk=\xE4\xB8") << "k" << QStringLiteral("涓");
    // The first [UserDefault] has no k, so the search goes on, passes over k=x in [Other] and
    // finds k=v in the repeated section.
    QTest::newRow("section repeated later")
        << QByteArray("[UserDefault]\na=1\n[Other]\nk=x\n[UserDefault]\nk=v\n") << "k"
        << "v";

    QTest::newRow("only in another section")
        << QByteArray("[Other]\nk=v\n[UserDefault]\na=1\n") << "k" << kAbsent;
    QTest::newRow("before any section")
        << QByteArray("k=v\n[UserDefault]\na=1\n") << "k" << kAbsent;
    QTest::newRow("commented out") << QByteArray("[UserDefault]\n;k=v\n  #k=v\n") << "k" << kAbsent;
    // Keys are compared whole, not by their beginning.
    QTest::newRow("longer key with same start")
        << QByteArray("[UserDefault]\nkey2=v\n") << "key" << kAbsent;
    // A line that starts with the equals sign has an empty key, and asking for an empty key must
    // not match it.
    QTest::newRow("empty key") << QByteArray("[UserDefault]\n=v\n") << "" << kAbsent;
    QTest::newRow("empty file") << QByteArray("") << "k" << kAbsent;
}

void tst_Settings::read()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, key);
    QFETCH(QString, expected);

    TestWorld world;
    const QString path = world.writeFile(QStringLiteral("program/UserDefault.ini"), file);
    QCOMPARE(ReadSetting(key, kAbsent), expected);
    // Without a default, a missing key and an empty value look the same to the caller.
    QCOMPARE(ReadSetting(key), expected == kAbsent ? QString() : expected);
    // Reading leaves the file as it was, whatever its encoding, line breaks or byte-order mark.
    QCOMPARE(readBytes(path), file);
}

void tst_Settings::write_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");

    // Used only where the file is missing or empty and so has no line break to copy; the other
    // rows expect the same bytes on every system.
    const QByteArray nl = nativeBreak();
    const QString k = QStringLiteral("k");
    const QString v = QStringLiteral("v");

    QTest::newRow("missing file") << kNoFile << k << v
                                  << QByteArray("[UserDefault]" + nl + "k=v" + nl);
    QTest::newRow("empty file") << QByteArray("") << k << v
                                << QByteArray("[UserDefault]" + nl + "k=v" + nl);
    // The line keeps everything up to the start of the old value, so " TXTIMAGE = " stays, and the
    // blanks after the old value go with it. The blank at the end of the asked key is ignored.
    QTest::newRow("replaced, keeping the key's spelling and blanks")
        << QStringLiteral("; 设置\n[UserDefault]\n TXTIMAGE = old.bmp  \nb=2\n").toUtf8()
        << "txtImage "
        << "new.bmp"
        << QStringLiteral("; 设置\n[UserDefault]\n TXTIMAGE = new.bmp\nb=2\n").toUtf8();
    // The line replaced is the one that reading would return, since the first of two wins there
    // too.
    QTest::newRow("only the first of two replaced") << QByteArray("[UserDefault]\nk=1\nk=2\n") << k
                                                    << v << QByteArray("[UserDefault]\nk=v\nk=2\n");
    // The new line goes after the last line with content, so the blank line still separates the
    // two sections.
    QTest::newRow("added after the section's last line")
        << QByteArray("[UserDefault]\na=1\n\n[Other]\nx=1\n") << k << v
        << QByteArray("[UserDefault]\na=1\nk=v\n\n[Other]\nx=1\n");
    QTest::newRow("added to an empty section") << QByteArray("[UserDefault]\n\n[B]\n") << k << v
                                               << QByteArray("[UserDefault]\nk=v\n\n[B]\n");
    QTest::newRow("section appended; same key elsewhere untouched")
        << QByteArray("[Other]\nk=old\n") << k << v
        << QByteArray("[Other]\nk=old\n[UserDefault]\nk=v\n");
    QTest::newRow("comments are never keys")
        << QByteArray("[UserDefault]\n;k=old\n # k=old\n") << k << v
        << QByteArray("[UserDefault]\n;k=old\n # k=old\nk=v\n");
    // The last line with content is "a=1  ", and the new one follows it, ahead of the closing
    // blank line. Text without an equals sign and trailing blanks elsewhere are not tidied.
    QTest::newRow("odd lines kept byte for byte")
        << QByteArray("  ; note = x  \n[UserDefault]\nstray text\t\n   \t\na=1  \n\n") << k << v
        << QByteArray("  ; note = x  \n[UserDefault]\nstray text\t\n   \t\na=1  \nk=v\n\n");
    // The unfinished last line is given a break first; otherwise the file would read a=1k=v.
    QTest::newRow("no final line break")
        << QByteArray("[UserDefault]\na=1") << k << v << QByteArray("[UserDefault]\na=1\nk=v\n");
    QTest::newRow("CRLF kept") << QByteArray("[UserDefault]\r\na=1\r\n") << k << v
                               << QByteArray("[UserDefault]\r\na=1\r\nk=v\r\n");
    // The break is copied from the comment line, so the result is CRLF on Unix too.
    QTest::newRow("CRLF kept in a new section")
        << QByteArray("; x\r\n") << k << v << QByteArray("; x\r\n[UserDefault]\r\nk=v\r\n");
    // A break inside a value would start a new line in the file, so each of its characters becomes
    // a blank: CR and LF together give two blanks after a, the lone LF gives one after b.
    QTest::newRow("line breaks in the value") << QByteArray("[UserDefault]\n") << k << "a\r\nb\nc"
                                              << QByteArray("[UserDefault]\nk=a  b c\n");
    QTest::newRow("byte-order mark dropped") << QByteArray("\xEF\xBB\xBF[UserDefault]\na=1\n") << k
                                             << v << QByteArray("[UserDefault]\na=1\nk=v\n");
}

void tst_Settings::write()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);

    TestWorld world;
    // A row with kNoFile leaves the folder empty, while an empty array writes a file of no bytes.
    if (before != kNoFile) {
        world.writeFile(QStringLiteral("program/UserDefault.ini"), before);
    }
    QVERIFY(WriteSetting(key, value));
    QCOMPARE(readBytes(world.path(QStringLiteral("program/UserDefault.ini"))), after);
}

// The first key stores "old", the second must replace it with the value, and the third reads it
// back; the three spellings differ only in letter case and outer blanks.
void tst_Settings::roundTrip_data()
{
    QTest::addColumn<QString>("firstKey");
    QTest::addColumn<QString>("secondKey");
    QTest::addColumn<QString>("readKey");
    QTest::addColumn<QString>("value");

    QTest::newRow("trailing blank") << "txtImage "
                                    << "txtImage "
                                    << "txtImage"
                                    << "a.bmp";
    QTest::newRow("letter case") << "DbPath"
                                 << "DBPATH"
                                 << "dbpath"
                                 << "D:\\a.mdb";
    QTest::newRow("blanks") << " txtImage"
                            << "txtImage  "
                            << "\tTXTIMAGE"
                            << "a.bmp";
    QTest::newRow("Chinese key and value")
        << QStringLiteral("数据库") << QStringLiteral("数据库 ") << QStringLiteral("数据库")
        << QStringLiteral("D:\\初中物理\\积件库.mdb");
    QTest::newRow("300-character Chinese value") << "DbPath"
                                                 << "DbPath"
                                                 << "DbPath" << longChineseValue();
    // The quotes do not enclose the whole value, so reading must leave them in place.
    QTest::newRow("quotes and equals inside") << "k"
                                              << "k"
                                              << "k"
                                              << "a=\"b\"";
}

// The second write must find the line the first one made, however the key is spelled.
void tst_Settings::roundTrip()
{
    QFETCH(QString, firstKey);
    QFETCH(QString, secondKey);
    QFETCH(QString, readKey);
    QFETCH(QString, value);

    TestWorld world;
    QVERIFY(WriteSetting(firstKey, QStringLiteral("old")));
    QVERIFY(WriteSetting(secondKey, value));
    QCOMPARE(ReadSetting(readKey), value);
    const QByteArray file = readBytes(SettingsFilePath());
    // One line holds one separating equals sign plus those in the value: k=a="b" has 2, which is 1
    // + 1. Had the second write added a line of its own, the first line's sign would make it one
    // more.
    QCOMPARE(file.count('='), 1 + value.count(u'='));
}

void tst_Settings::legacyGb18030FileIsReadAndKeptLineByLine()
{
    TestWorld world;
    const QString text = QStringLiteral("; 旧版程序保存的设置\r\n"
                                        "[UserDefault]\r\n"
                                        "DbPath=D:\\物理积件\\资料库.mdb\r\n"
                                        "\r\n"
                                        "[窗口]\r\n"
                                        "位置=10,20\r\n");
    QStringEncoder gb18030("GB18030");
    // Which encodings Qt knows by name depends on how it was built, so their absence is reported
    // here and not as a puzzling mismatch later.
    QVERIFY(gb18030.isValid());
    const QByteArray legacy = gb18030(text);
    // Makes sure the file really differs from UTF-8; with equal bytes the test would prove
    // nothing.
    QVERIFY(legacy != text.toUtf8());
    const QString path = world.writeFile(QStringLiteral("program/UserDefault.ini"), legacy);

    QCOMPARE(ReadSetting(QStringLiteral("dbpath")), QStringLiteral("D:\\物理积件\\资料库.mdb"));
    QVERIFY(WriteSetting(QStringLiteral("txtImage"), QStringLiteral("背景.bmp")));

    // The lines written before stay as they were; the new one is UTF-8.
    QByteArray expected = legacy;
    // The first double break ends the DbPath line, and adding 2 steps past that line's own CRLF,
    // so the new line stands before the blank one and still inside [UserDefault].
    expected.insert(expected.indexOf("\r\n\r\n") + 2,
                    QStringLiteral("txtImage=背景.bmp\r\n").toUtf8());
    QCOMPARE(readBytes(path), expected);
    QCOMPARE(ReadSetting(QStringLiteral("txtImage")), QStringLiteral("背景.bmp"));
    // The file now mixes two encodings, so this works only if the encoding is decided for each
    // line on its own.
    QCOMPARE(ReadSetting(QStringLiteral("dbpath")), QStringLiteral("D:\\物理积件\\资料库.mdb"));
}

void tst_Settings::oneLegacyLineLeavesTheOthersAsTheyAre()
{
    TestWorld world;
    QStringEncoder gb18030("GB18030");
    // Only this comment is GB18030; the path below is UTF-8 and the rest plain ASCII. Judging the
    // whole file by this one line would garble the path on reading, and re-encoding it on writing
    // would change bytes nobody touched.
    const QByteArray comment = gb18030(QStringLiteral("; 物理组的设置"));
    const QByteArray file =
        "[UserDefault]\n" + comment + "\n" +
        QStringLiteral("DataBaseFilePath=/srv/学校/积件库/Data.mdb\n").toUtf8() +
        "txtImage=a.bmp\n";
    const QString path = world.writeFile(QStringLiteral("program/UserDefault.ini"), file);

    QCOMPARE(ReadSetting(QStringLiteral("DataBaseFilePath")),
             QStringLiteral("/srv/学校/积件库/Data.mdb"));
    QVERIFY(WriteSetting(QStringLiteral("txtImage"), QStringLiteral("背景.bmp")));
    QByteArray expected = file;
    expected.replace("txtImage=a.bmp", QStringLiteral("txtImage=背景.bmp").toUtf8());
    QCOMPARE(readBytes(path), expected);
    QCOMPARE(ReadSetting(QStringLiteral("DataBaseFilePath")),
             QStringLiteral("/srv/学校/积件库/Data.mdb"));
}

void tst_Settings::failedWriteKeepsEarlierFile_data()
{
    QTest::addColumn<int>("blocker");
    QTest::newRow("read-only folders") << int(ReadOnlyFolders);
    QTest::newRow("unreadable file in a read-only folder") << int(UnreadableFileInReadOnlyFolder);
    QTest::newRow("read-only file") << int(ReadOnlyFile);
    QTest::newRow("unreadable file") << int(UnreadableFile);
    QTest::newRow("folder in the way") << int(FolderInTheWay);
}

void tst_Settings::failedWriteKeepsEarlierFile()
{
    QFETCH(int, blocker);
    // A folder in the way stops every user on every system, so this one case also runs as root and
    // on Windows.
    if (blocker != FolderInTheWay) {
        if (!permissionsBind()) {
            QSKIP("this system ignores the read-only mark of a folder");
        }
        if (RanAsUnprivilegedUser()) {
            return;
        }
    }
    TestWorld world;
    const QByteArray before = "; kept\n[UserDefault]\nk=old\n";

    QString file;
    // Filled by the case chosen below. The lambda holds it by reference and sees what it contains
    // when called, so it can be set up before anything is locked.
    QStringList locked;
    const auto unlock = [&] {
        for (const QString& path : locked) {
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    };
    // Covers the early returns of failed checks. On the normal path unlock has already run by
    // then, and running it again only sets the same permissions.
    auto guard = qScopeGuard(unlock);

    switch (blocker) {
    case ReadOnlyFolders:
        file = world.writeFile(QStringLiteral("config/UserDefault.ini"), before);
        locked = {world.path(QStringLiteral("program")), world.path(QStringLiteral("config"))};
        for (const QString& folder : locked) {
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        }
        // Confirms that the write below is aimed at this file and not at one in the program's
        // folder.
        QCOMPARE(SettingsFilePath(), file);
        break;
    case UnreadableFileInReadOnlyFolder:
        // A per-user file made without it would hide every setting it holds.
        file = world.writeFile(QStringLiteral("program/UserDefault.ini"), before);
        locked = {file, world.path(QStringLiteral("program"))};
        QVERIFY(QFile::setPermissions(file, QFile::WriteOwner));
        QVERIFY(QFile::setPermissions(locked.last(), QFile::ReadOwner | QFile::ExeOwner));
        break;
    case ReadOnlyFile:
        file = world.writeFile(QStringLiteral("program/UserDefault.ini"), before);
        locked = {file};
        // The folder stays writable, so on Unix a new file could be renamed over this one despite
        // its mark; the refusal has to come from WriteSetting.
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner));
        break;
    case UnreadableFile:
        // Taking it for a missing file would replace every setting with the one written.
        file = world.writeFile(QStringLiteral("program/UserDefault.ini"), before);
        locked = {file};
        QVERIFY(QFile::setPermissions(file, QFile::WriteOwner));
        break;
    case FolderInTheWay:
        // Writing kept.txt under this path turns UserDefault.ini into a folder, so the settings
        // file can be neither read nor replaced. The file compared at the end is the one inside
        // it.
        file = world.writeFile(QStringLiteral("program/UserDefault.ini/kept.txt"), before);
        break;
    }
    // Taken after the blocker is in place, because setting it up creates entries of its own.
    const QStringList contents = folderContents(world);

    QVERIFY(!WriteSetting(QStringLiteral("k"), QStringLiteral("new")));
    // Permissions must be back before the comparison: a file with only write permission would come
    // back from readBytes as kNoFile.
    unlock();
    QCOMPARE(readBytes(file), before);
    QCOMPARE(folderContents(world), contents); // no temporary file left behind
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_GUILESS_MAIN(tst_Settings)
#include "tst_settings.moc"
