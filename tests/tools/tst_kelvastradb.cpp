#include "core/PasswordHash.h"
#include "storage/DatabaseConnection.h"
#include "support/TestWorld.h"
#include "tools/ToolRun.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTest>

namespace {

QByteArray digest(const QString& file)
{
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

} // namespace

class tst_KelvastraDb : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void createMakesALibraryWithAHashedPassword();
    void createNeverOverwrites();
    void createRefusesAnEmptyPassword();
    void importRecordsFilesForAUserOfTheLibrary();
    void importDuplicatePolicies_data();
    void importDuplicatePolicies();
};

void tst_KelvastraDb::createMakesALibraryWithAHashedPassword()
{
    TestWorld world;
    const QString file = world.path(QStringLiteral("新库/Data.mdb"));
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
    QCOMPARE(rs.Fields(QStringLiteral("UserLevel")).toInt(), 1);
    QCOMPARE(rs.Fields(QStringLiteral("UserID")).toInt(), 1);
    QVERIFY(VerifyPassword(rs.Fields(QStringLiteral("Password")).toString(),
                           QStringLiteral("Geheim-42")));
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
    QCOMPARE(run.exitCode, 1);
    QVERIFY(run.err.contains(QStringLiteral("已经存在")));
    QCOMPARE(digest(file), before);
}

void tst_KelvastraDb::createRefusesAnEmptyPassword()
{
    TestWorld world;
    const QString file = world.path(QStringLiteral("lib/Data.mdb"));
    const ToolRun run =
        RunTool({QStringLiteral("create"), file, QStringLiteral("--password-stdin")}, "\n");
    QCOMPARE(run.exitCode, 1);
    QVERIFY(!QFileInfo::exists(file));
}

void tst_KelvastraDb::importRecordsFilesForAUserOfTheLibrary()
{
    TestWorld world;
    const QString library = world.makeLibrary(QStringLiteral("lib/Data.mdb"));
    world.writeFile(QStringLiteral("src/光学/a.png"), "a");
    world.writeFile(QStringLiteral("src/光学/b.png"), "b");
    world.writeFile(QStringLiteral("src/c.png"), "c");
    const ToolRun stranger =
        RunTool({QStringLiteral("import"), QStringLiteral("--database"), library,
                 QStringLiteral("--user"), QStringLiteral("nobody"), QStringLiteral("--kind"),
                 QStringLiteral("3"), world.path(QStringLiteral("src/c.png"))});
    QCOMPARE(stranger.exitCode, 1);

    const ToolRun run = RunTool(
        {QStringLiteral("import"), QStringLiteral("--database"), library, QStringLiteral("--user"),
         QStringLiteral("ADMIN"), QStringLiteral("--kind"), QStringLiteral("3"),
         world.path(QStringLiteral("src/光学")), world.path(QStringLiteral("src/c.png"))});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    DatabaseConnection db(library);
    Recordset rs =
        db.OpenRecordset(QStringLiteral("SELECT * FROM tblAttachment ORDER BY FileName"));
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
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<int>("storedFiles");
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
        QFile stored(world.path(QStringLiteral("lib/Attachment/")) +
                     rs.Fields(QStringLiteral("SaveFileName")).toString());
        QVERIFY(stored.open(QIODevice::ReadOnly));
        seen << rs.Fields(QStringLiteral("FileName")).toString() + u'=' +
                    QString::fromUtf8(stored.readAll());
    }
    QCOMPARE(seen, items);
    QCOMPARE(QDir(world.path(QStringLiteral("lib/Attachment"))).entryList(QDir::Files).size(),
             storedFiles);
}

QTEST_GUILESS_MAIN(tst_KelvastraDb)
#include "tst_kelvastradb.moc"
