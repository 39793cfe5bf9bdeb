#include "storage/clsCurrentDb.h"
#include "support/TestWorld.h"
#include "users/PasswordHash.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTest>

namespace {

struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

Run runTool(const QStringList& arguments, const QByteArray& input)
{
    QProcess p;
    p.start(qEnvironmentVariable("KELVASTRA_DB_TOOL"), arguments);
    if (!p.waitForStarted()) {
        return {};
    }
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(30000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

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
};

void tst_KelvastraDb::createMakesALibraryWithAHashedPassword()
{
    TestWorld world;
    const QString file = world.path(QStringLiteral("新库/Data.mdb"));
    const Run run = runTool({QStringLiteral("create"), file, QStringLiteral("--admin"), QStringLiteral("王老师"),
                             QStringLiteral("--password-stdin")},
                            "Geheim-42\n");
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY(QFileInfo(world.path(QStringLiteral("新库/Attachment"))).isDir());

    QFile raw(file);
    QVERIFY(raw.open(QIODevice::ReadOnly));
    QVERIFY(!raw.readAll().contains("Geheim-42")); // nowhere in the file, not even in free pages

    clsCurrentDb db(file);
    Recordset rs = db.OpenRecordset(QStringLiteral("tblUser"));
    QCOMPARE(rs.RecordCount(), 1);
    QCOMPARE(rs.Fields(QStringLiteral("UserName")).toString(), QStringLiteral("王老师"));
    QCOMPARE(rs.Fields(QStringLiteral("UserLevel")).toInt(), 1);
    QCOMPARE(rs.Fields(QStringLiteral("UserID")).toInt(), 1);
    QVERIFY(VerifyPassword(rs.Fields(QStringLiteral("Password")).toString(), QStringLiteral("Geheim-42")));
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
    const Run run = runTool({QStringLiteral("create"), file, QStringLiteral("--password-stdin")}, "x\n");
    QCOMPARE(run.exitCode, 1);
    QVERIFY(run.err.contains(QStringLiteral("已经存在")));
    QCOMPARE(digest(file), before);
}

void tst_KelvastraDb::createRefusesAnEmptyPassword()
{
    TestWorld world;
    const QString file = world.path(QStringLiteral("lib/Data.mdb"));
    const Run run = runTool({QStringLiteral("create"), file, QStringLiteral("--password-stdin")}, "\n");
    QCOMPARE(run.exitCode, 1);
    QVERIFY(!QFileInfo::exists(file));
}

QTEST_GUILESS_MAIN(tst_KelvastraDb)
#include "tst_kelvastradb.moc"
