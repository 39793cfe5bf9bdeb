// legacy-library.mdb stands in for the first program's Data.mdb in the tests that follow.
// Nothing on this system wrote it but our own generator, so before any test trusts it,
// mdbtools' own programs must read every table, type, value, null and date out of it.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// An unset TESTDATA yields an empty string, so the path becomes /access/legacy-library.mdb and the
// tools fail on it instead of reading another library.
QString fixture()
{
    return qEnvironmentVariable("TESTDATA") + QStringLiteral("/access/legacy-library.mdb");
}

// Hands back standard output on success and "failed: " plus standard error otherwise, so a caller
// needs only one QCOMPARE: a failure can't equal the expected text, and its reason shows in the
// test log.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.start(program, arguments);
    // waitForFinished also returns false when the program could not be started, so a tool that
    // isn't installed ends here too. The exit status is looked at before the exit code because the
    // code means nothing after a crash.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        return QStringLiteral("failed: ") + QString::fromUtf8(p.readAllStandardError());
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class tst_LegacyFixture : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void generatorMakesTheCheckedInFile();
    void mdbtoolsListsTheThreeTables();
    void mdbtoolsReadsEveryValue_data();
    void mdbtoolsReadsEveryValue();
    void mdbtoolsReadsEveryColumnType();
};

void tst_LegacyFixture::generatorMakesTheCheckedInFile()
{
    // The generator writes into a temporary folder, so the checked-in file is read here and never
    // overwritten.
    QTemporaryDir dir;
    const QString made = dir.filePath(QStringLiteral("made.mdb"));
    // The generator must exit with 0 and print nothing on standard output; a failure comes back as
    // non-empty text and stops the test before the files are opened.
    QCOMPARE(run(QStringLiteral(KELVASTRA_LEGACY_GENERATOR), {made}), QString());
    QFile checkedIn(fixture());
    QVERIFY(checkedIn.open(QIODevice::ReadOnly));
    QFile fresh(made);
    QVERIFY(fresh.open(QIODevice::ReadOnly));
    // Compared byte for byte, so the generator has to give the same bytes on each run: a clock
    // time or a random value in its output would break this.
    QVERIFY2(fresh.readAll() == checkedIn.readAll(),
             "legacy-library.mdb differs from what its generator makes: run the generator");
}

void tst_LegacyFixture::mdbtoolsListsTheThreeTables()
{
    QCOMPARE(run(QStringLiteral("mdb-ver"), {fixture()}), QStringLiteral("JET4\n"));
    // With -1 the tool prints one name to a line. The whole text is compared, so the order of the
    // tables and the last line break count as well.
    QCOMPARE(run(QStringLiteral("mdb-tables"), {QStringLiteral("-1"), fixture()}),
             QStringLiteral("tblUser\ntblAttachment\n使用时间\n"));
}

void tst_LegacyFixture::mdbtoolsReadsEveryValue_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("csv");
    // mdb-export shows empty text as null as well: the reader's own test tells them apart.
    QTest::newRow("users") << "tblUser"
                           << "UserName,Password,UserLevel,UserID\n"
                              "\"admin\",\"admin123\",1,1\n"
                              "\"张老师\",\"物理2011\",2,2\n"
                              "\"student\",NULL,3,3\n"
                              "\"李明\",NULL,3,3\n";
    QTest::newRow("items")
        << "tblAttachment"
        << "ID,FileName,SaveFileName,FolderName,tblFileKind,title,CurrentUser,Date\n"
           "1,\"牛顿第一定律.ppt\",\"2011030514070939.ppt\",\"D:\\教学\\力学\",1,\"力学知识\","
           "\"张老师\",\"2011-03-05 14:07:09\"\n"
           "2,\"lens.jpg\",\"2011030514071039.jpg\",\"D:\\pictures\",3,\"导入图片\",\"admin\","
           "\"2011-03-05 14:07:10\"\n"
           "3,\"电路图.doc\",\"201103051407103911.doc\",\"E:\",6,\"电学知识\",\"张老师\",NULL\n"
           "4,\"readme\",\"2012121208000012.\",\"C:\\Documents and Settings\\teacher\\My "
           "Documents\",2,\"导入文本\",\"admin\",\"2012-12-12 08:00:00\"\n";
    // The first row is a finished session, 08:00 to 09:30, hence 90 minutes; the second has no
    // end, so both its end and its minutes are null.
    QTest::newRow("usage log") << "使用时间"
                               << "登陆时间,离开时间,使用分钟,用户名\n"
                                  "\"2011-03-05 08:00:00\",\"2011-03-05 09:30:00\",90,\"张老师\"\n"
                                  "\"2011-03-06 13:15:00\",NULL,NULL,\"admin\"\n";
}

void tst_LegacyFixture::mdbtoolsReadsEveryValue()
{
    QFETCH(QString, table);
    // -T fixes the form of date and time values, so the result doesn't hang on the tool's default,
    // and -0 writes nulls as the bare word NULL, which text in quotes can't be mistaken for.
    QTEST(run(QStringLiteral("mdb-export"),
              {QStringLiteral("-T"), QStringLiteral("%Y-%m-%d %H:%M:%S"), QStringLiteral("-0"),
               QStringLiteral("NULL"), fixture(), table}),
          "csv");
}

void tst_LegacyFixture::mdbtoolsReadsEveryColumnType()
{
    QString schema = run(QStringLiteral("mdb-schema"), {fixture()});
    QStringList lines;
    // Column lines are the ones that begin with a tab; the rest of the schema text is passed over.
    // simplified() folds the padding between name and type into one blank, so the tool's alignment
    // doesn't matter.
    for (const QString& line : schema.split(u'\n')) {
        if (line.startsWith(u'\t')) {
            lines << line.simplified();
        }
    }
    // One flat list for the three tables, 4, 8 and 4 columns. A line without a comma closes its
    // table: [UserID], [Date] and [用户名].
    QCOMPARE(lines, (QStringList{
                        "[UserName] Text (50),",
                        "[Password] Text (50),",
                        "[UserLevel] Integer,",
                        "[UserID] Integer",
                        "[ID] Long Integer,",
                        "[FileName] Text (255),",
                        "[SaveFileName] Text (255),",
                        "[FolderName] Memo/Hyperlink (255),",
                        "[tblFileKind] Long Integer,",
                        "[title] Text (50),",
                        "[CurrentUser] Text (50),",
                        "[Date] DateTime",
                        "[登陆时间] DateTime,",
                        "[离开时间] DateTime,",
                        "[使用分钟] Long Integer,",
                        "[用户名] Text (50)",
                    }));
}

QTEST_GUILESS_MAIN(tst_LegacyFixture)
#include "tst_legacyfixture.moc"
