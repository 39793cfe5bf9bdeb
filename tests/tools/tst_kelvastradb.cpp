/*
 * Drives the kelvastra-db command-line tool with given arguments and input, then judges it by exit
 * code, by its text on both output streams and by what is left on disk. Tests that need a library
 * build it inside a TestWorld, run the tool on its path and afterwards open the database to look.
 * The import tests follow rows of tblAttachment through SaveFileName to the stored bytes in the
 * Attachment folder. The help and wrong-call tests need no library and read the output alone. One
 * import test starts the tool through a shell, because its file name cannot travel as a QString.
 */
#include "core/PasswordHash.h"
#include "storage/DatabaseConnection.h"
#include "support/TestWorld.h"
#include "tools/ToolRun.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Covers the whole file, so equal digests before and after a run mean that its bytes did not
// change, which comparing rows or sizes would not prove.
QByteArray digest(const QString& file)
{
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// "光学.txt" as a Chinese Windows computer writes it: GBK bytes, not UTF-8.
const QByteArray kGbkName = QByteArray::fromHex("b9e2d1a72e747874");

// Writes a file under a name given by its bytes.
bool writeNative(const QByteArray& path, const QByteArray& contents)
{
    QFile f;
    // O_EXCL makes an existing name a failure instead of writing over it. The path goes to the
    // system as raw bytes, since a QFile given a QString would encode the name itself and could
    // not produce GBK.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    // AutoCloseHandle hands the descriptor to f, which closes it on return, so the caller has
    // nothing to close.
    if (fd < 0 || !f.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        return false;
    }
    return f.write(contents) == contents.size();
}

// A shell word that gives exactly these bytes, whatever they are.
QString shellBytes(const QByteArray& bytes)
{
    // Each byte becomes a backslash and three octal digits: 0xb9 turns into \271 and a slash into
    // \057. The word then holds nothing that the shell or printf could take for a quote or a
    // format sign.
    QString octal;
    for (const char c : bytes) {
        // The cast to uchar comes first: where char is signed, 0xb9 would otherwise be negative
        // and widen to a huge number of many more digits.
        octal += QStringLiteral("\\%1").arg(uint(uchar(c)), 3, 8, QChar(u'0'));
    }
    return QStringLiteral("\"$(printf '%1')\"").arg(octal);
}

} // namespace

// QTest runs the private slots as tests. A slot ending in _data is no test itself: it fills the
// table for the slot of the same name, which then runs once per row and reads its values with
// QFETCH. The class keeps no state, so a test or a row can also be run alone.
class tst_KelvastraDb : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void createMakesALibraryWithAHashedPassword();
    void createNeverOverwrites();
    void createRefusesAnEmptyPassword_data();
    void createRefusesAnEmptyPassword();
    void importRecordsFilesForAUserOfTheLibrary();
    void importDuplicatePolicies_data();
    void importDuplicatePolicies();
    void importReadsNamesFromChineseWindows_data();
    void importReadsNamesFromChineseWindows();
    void importNamesWhatAFolderHeldButWasNotImported();
    void helpIsChineseOnStandardOutput_data();
    void helpIsChineseOnStandardOutput();
    void wrongCallsAreToldInChinese_data();
    void wrongCallsAreToldInChinese();
};

void tst_KelvastraDb::createMakesALibraryWithAHashedPassword()
{
    TestWorld world;
    const QString file = world.path(QStringLiteral("新库/Data.mdb"));
    // The password arrives with a line end, but VerifyPassword below is given it without one, so
    // the tool has to cut the line end off before hashing.
    const ToolRun run = RunTool({QStringLiteral("create"), file, QStringLiteral("--admin"),
                                 QStringLiteral("王老师"), QStringLiteral("--password-stdin")},
                                "Geheim-42\n");
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY(QFileInfo(world.path(QStringLiteral("新库/Attachment"))).isDir());

    QFile raw(file);
    QVERIFY(raw.open(QIODevice::ReadOnly));
    QVERIFY(!raw.readAll().contains("Geheim-42")); // nowhere in the file, not even in free pages

    DatabaseConnection db(file);
    Recordset rs = db.OpenRecordset(QStringLiteral("tblUser"));
    QCOMPARE(rs.RecordCount(), 1);
    QCOMPARE(rs.Fields(QStringLiteral("UserName")).toString(), QStringLiteral("王老师"));
    // The name given with --admin becomes the one user of the new library, at level 1 and with id
    // 1.
    QCOMPARE(rs.Fields(QStringLiteral("UserLevel")).toInt(), 1);
    QCOMPARE(rs.Fields(QStringLiteral("UserID")).toInt(), 1);
    QVERIFY(VerifyPassword(rs.Fields(QStringLiteral("Password")).toString(),
                           QStringLiteral("Geheim-42")));
    // Opening is enough here: a new library must have both tables, whether or not they hold rows.
    for (const QString& table : {QStringLiteral("tblAttachment"), QStringLiteral("使用时间")}) {
        QCOMPARE(db.OpenRecordset(table).State(), int(adStateOpen));
    }
    QVERIFY(world.dialogs.shown.isEmpty());
}

void tst_KelvastraDb::createNeverOverwrites()
{
    TestWorld world;
    const QString file = world.makeLibrary();
    const QByteArray before = digest(file);
    const ToolRun run =
        RunTool({QStringLiteral("create"), file, QStringLiteral("--password-stdin")}, "x\n");
    // 1 stands for a well-formed call that could not be carried out. A wrongly written call ends
    // with 2, as wrongCallsAreToldInChinese expects.
    QCOMPARE(run.exitCode, 1);
    QVERIFY(run.err.contains(QStringLiteral("已经存在")));
    QCOMPARE(digest(file), before);
}

void tst_KelvastraDb::createRefusesAnEmptyPassword_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::newRow("empty") << QByteArray("\n");
    // A password of blanks and tabs alone has to be refused just like a missing one.
    QTest::newRow("one blank") << QByteArray(" \n");
    QTest::newRow("blanks and a tab") << QByteArray("  \t \n");
}

void tst_KelvastraDb::createRefusesAnEmptyPassword()
{
    QFETCH(QByteArray, input);
    TestWorld world;
    const QString file = world.path(QStringLiteral("lib/Data.mdb"));
    const ToolRun run =
        RunTool({QStringLiteral("create"), file, QStringLiteral("--password-stdin")}, input);
    QCOMPARE(run.exitCode, 1);
    // A refusal must leave no half-made library behind, since create would turn down a second try
    // at the same path.
    QVERIFY(!QFileInfo::exists(file));
}

void tst_KelvastraDb::importRecordsFilesForAUserOfTheLibrary()
{
    TestWorld world;
    const QString library = world.makeLibrary(QStringLiteral("lib/Data.mdb"));
    world.writeFile(QStringLiteral("src/光学/a.png"), "a");
    world.writeFile(QStringLiteral("src/光学/b.png"), "b");
    world.writeFile(QStringLiteral("src/c.png"), "c");
    // The call is complete and its file exists; what is wrong is the user, whom the library does
    // not know.
    const ToolRun stranger =
        RunTool({QStringLiteral("import"), QStringLiteral("--database"), library,
                 QStringLiteral("--user"), QStringLiteral("nobody"), QStringLiteral("--kind"),
                 QStringLiteral("3"), world.path(QStringLiteral("src/c.png"))});
    QCOMPARE(stranger.exitCode, 1);

    // The other import tests pass "admin", so the user is found whatever the case of the letters,
    // while CurrentUser below keeps the spelling of the call. The call also mixes a folder and a
    // single file.
    const ToolRun run = RunTool(
        {QStringLiteral("import"), QStringLiteral("--database"), library, QStringLiteral("--user"),
         QStringLiteral("ADMIN"), QStringLiteral("--kind"), QStringLiteral("3"),
         world.path(QStringLiteral("src/光学")), world.path(QStringLiteral("src/c.png"))});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    DatabaseConnection db(library);
    Recordset rs =
        db.OpenRecordset(QStringLiteral("SELECT * FROM tblAttachment ORDER BY FileName"));
    // Two files from the folder and the single one give three rows. The sort puts a.png first for
    // the checks that follow.
    QCOMPARE(rs.RecordCount(), 3);
    QCOMPARE(rs.Fields(QStringLiteral("FileName")).toString(), QStringLiteral("a.png"));
    QCOMPARE(rs.Fields(QStringLiteral("FolderName")).toString(),
             world.path(QStringLiteral("src/光学")));
    QCOMPARE(rs.Fields(QStringLiteral("title")).toString(), QStringLiteral("导入图片"));
    QCOMPARE(rs.Fields(QStringLiteral("CurrentUser")).toString(), QStringLiteral("ADMIN"));
    QCOMPARE(rs.Fields(QStringLiteral("tblFileKind")).toInt(), 3);
    QCOMPARE(QDir(world.path(QStringLiteral("lib/Attachment"))).entryList(QDir::Files).size(), 3);
}

void tst_KelvastraDb::importDuplicatePolicies_data()
{
    // The source file holds v1, v2, v3 in the three runs; each item as "FileName=bytes".
    QTest::addColumn<QString>("policy");
    // Listed in the order of the query's sort by FileName: a space sorts before a dot, so "x
    // (2).txt" and "x (3).txt" come ahead of "x.txt".
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<int>("storedFiles");
    // Skip keeps the first import, overwrite keeps one row that ends with the last bytes, and
    // rename numbers the newcomers from 2 and leaves the first as it was.
    QTest::newRow("skip") << "skip" << QStringList{"x.txt=v1"} << 1;
    QTest::newRow("overwrite") << "overwrite" << QStringList{"x.txt=v3"} << 1;
    QTest::newRow("rename") << "rename" << QStringList{"x (2).txt=v2", "x (3).txt=v3", "x.txt=v1"}
                            << 3;
}

void tst_KelvastraDb::importDuplicatePolicies()
{
    QFETCH(QString, policy);
    QFETCH(QStringList, items);
    QFETCH(int, storedFiles);
    TestWorld world;
    const QString library = world.makeLibrary(QStringLiteral("lib/Data.mdb"));
    const QString file = world.path(QStringLiteral("src/x.txt"));
    const QStringList args = {QStringLiteral("import"),
                              QStringLiteral("--database"),
                              library,
                              QStringLiteral("--user"),
                              QStringLiteral("admin"),
                              QStringLiteral("--kind"),
                              QStringLiteral("2"),
                              QStringLiteral("--duplicates"),
                              policy,
                              file};
    for (int i = 1; i <= 3; ++i) {
        // The path stays the same and the bytes change, so the second and third runs meet a
        // duplicate by name whose content tells the versions apart.
        QFile::remove(file);
        world.writeFile(QStringLiteral("src/x.txt"), "v" + QByteArray::number(i));
        const ToolRun run = RunTool(args);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY2(run.err.isEmpty(), qPrintable(run.err)); // nothing was asked
    }
    DatabaseConnection db(library);
    Recordset rs = db.OpenRecordset(
        QStringLiteral("SELECT FileName, SaveFileName FROM tblAttachment ORDER BY FileName"));
    QStringList seen;
    for (; !rs.Eof(); rs.MoveNext()) {
        // Reading through SaveFileName proves that each row leads to its own version, not just
        // that the names are right.
        QFile stored(world.path(QStringLiteral("lib/Attachment/")) +
                     rs.Fields(QStringLiteral("SaveFileName")).toString());
        QVERIFY(stored.open(QIODevice::ReadOnly));
        seen << rs.Fields(QStringLiteral("FileName")).toString() + u'=' +
                    QString::fromUtf8(stored.readAll());
    }
    QCOMPARE(seen, items);
    // The count catches a stored file that no row names, such as v1 left behind by an overwrite.
    QCOMPARE(QDir(world.path(QStringLiteral("lib/Attachment"))).entryList(QDir::Files).size(),
             storedFiles);
}

void tst_KelvastraDb::importReadsNamesFromChineseWindows_data()
{
    // With false the tool meets the name while listing the folder; with true it gets the name's
    // bytes on its command line. Both ways must decode it alike.
    QTest::addColumn<bool>("byName");
    QTest::newRow("the folder") << false;
    QTest::newRow("the file by name") << true;
}

void tst_KelvastraDb::importReadsNamesFromChineseWindows()
{
    QFETCH(bool, byName);
    TestWorld world;
    const QString library = world.makeLibrary(QStringLiteral("lib/Data.mdb"));
    world.writeFile(QStringLiteral("src/a.txt"), "a");
    const QByteArray folder = QFile::encodeName(world.path(QStringLiteral("src")));
    QVERIFY(writeNative(folder + '/' + kGbkName, "optics"));
    // The temporary folder's own clean-up cannot see a name that is not UTF-8.
    struct Unlink
    {
        // The object is declared after world and so destroyed before it: the file is gone when the
        // world clears its folder, even if a failed check ends the test early.
        QByteArray path;
        ~Unlink() { ::unlink(path.constData()); }
    } unlink{folder + '/' + kGbkName};

    // The name's bytes go through the shell: a QString argument cannot carry them.
    QProcess p;
    // The shell gives the first word after the script to $0 and the next to $1, here the tool's
    // path and the library. With exec the tool replaces the shell, so the exit code and output
    // read below are its own.
    p.start(QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"),
             QStringLiteral("exec \"$0\" import --database \"$1\" --user admin --kind 2 ") +
                 (byName ? shellBytes(folder + '/' + kGbkName) : shellBytes(folder)),
             qEnvironmentVariable("KELVASTRA_DB_TOOL"), library});
    QVERIFY(p.waitForFinished(120000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    QVERIFY2(p.exitCode() == 0, qPrintable(out + QString::fromUtf8(p.readAllStandardError())));
    QVERIFY2(out.contains(QStringLiteral("失败 0 个")), qPrintable(out));
    // The count stays 1 in the folder row too: a.txt is imported there as well, but its ASCII name
    // needs no second decoding.
    QVERIFY2(out.contains(QStringLiteral("按 GB18030 读出的文件 1 个:") +
                          world.path(QStringLiteral("src/光学.txt"))),
             qPrintable(out));

    DatabaseConnection db(library);
    Recordset rs =
        db.OpenRecordset(QStringLiteral("SELECT * FROM tblAttachment WHERE FileName = ?"),
                         {QStringLiteral("光学.txt")});
    QCOMPARE(rs.RecordCount(), 1);
    QCOMPARE(rs.Fields(QStringLiteral("FolderName")).toString(), world.path(QStringLiteral("src")));
    QFile stored(world.path(QStringLiteral("lib/Attachment/")) +
                 rs.Fields(QStringLiteral("SaveFileName")).toString());
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QCOMPARE(stored.readAll(), QByteArray("optics"));
}

void tst_KelvastraDb::importNamesWhatAFolderHeldButWasNotImported()
{
    TestWorld world;
    const QString library = world.makeLibrary(QStringLiteral("lib/Data.mdb"));
    world.writeFile(QStringLiteral("src/a.txt"), "a");
    world.writeFile(QStringLiteral("src/子文件夹/b.txt"), "b");
    world.writeFile(QStringLiteral("src/.隐藏.txt"), "hidden");
    // Opening a pipe for reading normally waits for a writer, so a tool that tried to import this
    // entry could hang.
    QVERIFY(::mkfifo(QFile::encodeName(world.path(QStringLiteral("src/管道"))).constData(), 0644) ==
            0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // The zeroed structure supplies the end of the path, which memcpy leaves out; the strict
    // comparison below keeps a byte free for it.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(world.path(QStringLiteral("src/套接字")));
    QVERIFY(size_t(socketPath.size()) < sizeof(address.sun_path));
    std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
    // Binding creates the socket's entry in the folder, and the entry stays after the descriptor
    // is closed.
    QVERIFY(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0);
    ::close(sock);

    const ToolRun run =
        RunTool({QStringLiteral("import"), QStringLiteral("--database"), library,
                 QStringLiteral("--user"), QStringLiteral("admin"), QStringLiteral("--kind"),
                 QStringLiteral("2"), world.path(QStringLiteral("src"))});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    // What was left out counts neither as skipped nor as failed; the lines checked next name it
    // instead.
    QVERIFY2(run.out.contains(QStringLiteral("导入 1 个,跳过 0 个,失败 0 个")),
             qPrintable(run.out));
    for (const QString& line :
         {QStringLiteral("未导入的子文件夹 1 个:子文件夹"),
          QStringLiteral("未导入的隐藏文件 1 个:.隐藏.txt"),
          QStringLiteral("未导入的特殊文件(管道、套接字等)2 个:套接字、管道")}) {
        QVERIFY2(run.out.contains(line), qPrintable(run.out));
    }
    QCOMPARE(
        DatabaseConnection(library).OpenRecordset(QStringLiteral("tblAttachment")).RecordCount(),
        1);
}

// Every command answers --help on standard output, in Chinese, naming itself in its usage
// line; a text of Qt's own would be English.
void tst_KelvastraDb::helpIsChineseOnStandardOutput_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("usage");
    QTest::newRow("the tool") << QStringList{"--help"} << "用法:kelvastra-db 命令";
    for (const char* command : {"create", "import", "migrate", "import-mdb", "reindex", "check",
                                "backup", "restore", "grant"}) {
        // The blank after the command ends its name: without it the row for import would also
        // accept the usage line of import-mdb.
        QTest::newRow(command) << QStringList{QString::fromLatin1(command), "--help"}
                               << QStringLiteral("用法:kelvastra-db %1 ").arg(command);
    }
}

void tst_KelvastraDb::helpIsChineseOnStandardOutput()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, usage);
    const ToolRun run = RunTool(arguments);
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.startsWith(usage), qPrintable(run.out));
    // Help that was asked for leaves standard error empty. Called with no arguments, the tool puts
    // its usage there and ends with 2.
    QCOMPARE(run.err, QString());
    for (const char* english : {"Usage", "Options", "Arguments", "Displays"}) {
        QVERIFY2(!run.out.contains(QLatin1String(english)), qPrintable(run.out));
    }
}

void tst_KelvastraDb::wrongCallsAreToldInChinese_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("told");
    QTest::newRow("nothing") << QStringList{} << "用法:kelvastra-db 命令";
    QTest::newRow("unknown command") << QStringList{"frobnicate"} << "未知的命令:frobnicate";
    QTest::newRow("unknown option")
        << QStringList{"check", "--fast", "Data.mdb"} << "kelvastra-db check:未知选项“fast”。";
    // Just the command's prefix is expected, which leaves the wording after it free.
    QTest::newRow("option without its value")
        << QStringList{"check", "Data.mdb", "--attachments"} << "kelvastra-db check:";
    QTest::newRow("too few arguments")
        << QStringList{"backup", "Data.mdb"} << "用法:kelvastra-db backup LIBRARY DEST";
}

void tst_KelvastraDb::wrongCallsAreToldInChinese()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, told);
    const ToolRun run = RunTool(arguments);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(told), qPrintable(run.err));
    // The search respects case and catches an English parser message such as "Unknown option".
    QVERIFY2(!run.err.contains(QLatin1String("option")), qPrintable(run.err));
}

// Makes a QCoreApplication, so no display is needed. The moc file is included below because the
// Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(tst_KelvastraDb)
#include "tst_kelvastradb.moc"
