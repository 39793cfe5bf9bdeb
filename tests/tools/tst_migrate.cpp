#include "core/PasswordHash.h"
#include "storage/DatabaseConnection.h"
#include "storage/LocateDatabase.h"
#include "storage/NewLibrary.h"
#include "storage/SharedState.h"
#include "support/PgServer.h"
#include "support/TestWorld.h"
#include "tools/ToolRun.h"
#include "users/LoginCheck.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTest>

namespace {

QByteArray digest(const QString& file)
{
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// What a library holds, in a form two libraries can be compared by.
QStringList contents(const QString& database, const QString& folder)
{
    DatabaseConnection db(database);
    QStringList lines;
    Recordset users = db.OpenRecordset(QStringLiteral("SELECT * FROM tblUser ORDER BY UserName"));
    for (; !users.Eof(); users.MoveNext()) {
        lines << QStringLiteral("user %1 %2 %3")
                     .arg(users.Fields(QStringLiteral("UserName")).toString(),
                          users.Fields(QStringLiteral("UserLevel")).toString(),
                          users.Fields(QStringLiteral("Password")).toString());
    }
    Recordset items =
        db.OpenRecordset(QStringLiteral("SELECT * FROM tblAttachment ORDER BY SaveFileName"));
    for (; !items.Eof(); items.MoveNext()) {
        const QString stored = items.Fields(QStringLiteral("SaveFileName")).toString();
        lines << QStringLiteral("item %1 %2 %3 %4 %5 %6 %7")
                     .arg(items.Fields(QStringLiteral("FileName")).toString(), stored,
                          items.Fields(QStringLiteral("FolderName")).toString(),
                          items.Fields(QStringLiteral("tblFileKind")).toString(),
                          items.Fields(QStringLiteral("title")).toString(),
                          items.Fields(QStringLiteral("CurrentUser")).toString(),
                          QString::fromLatin1(digest(folder + u'/' + stored).toHex()));
    }
    Recordset usage = db.OpenRecordset(QStringLiteral("SELECT * FROM 使用时间 ORDER BY 用户名"));
    for (; !usage.Eof(); usage.MoveNext()) {
        lines
            << QStringLiteral("usage %1 %2 %3 %4")
                   .arg(usage.Fields(QStringLiteral("用户名")).toString(),
                        usage.Fields(QStringLiteral("登陆时间")).toDateTime().toString(Qt::ISODate),
                        usage.Fields(QStringLiteral("离开时间")).toDateTime().toString(Qt::ISODate),
                        usage.Fields(QStringLiteral("使用分钟")).toString());
    }
    return lines;
}

} // namespace

class tst_Migrate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fileLibraryMovesToTheServerAndBack();
};

void tst_Migrate::fileLibraryMovesToTheServerAndBack()
{
    TestWorld world;
    const QString file = world.path(QStringLiteral("lib/Data.mdb"));
    QVERIFY(CreateLibrary(file, QStringLiteral("admin"), HashPassword(QStringLiteral("secret")))
                .isEmpty());
    {
        DatabaseConnection db(file);
        QVERIFY(db.Execute(QStringLiteral("INSERT INTO tblUser VALUES (?, ?, 2, 2)"),
                           {QStringLiteral("李老师"), HashPassword(QStringLiteral("光学"))}));
        QVERIFY(db.Execute(QStringLiteral("INSERT INTO 使用时间 VALUES (?, ?, ?, ?)"),
                           {QStringLiteral("2011-03-05 14:00:00"),
                            QStringLiteral("2011-03-05 14:45:10"), 45, QStringLiteral("李老师")}));
    }
    world.writeFile(QStringLiteral("src/透镜.png"), QByteArray(70000, 'p'));
    world.writeFile(QStringLiteral("src/notes.txt"), "Snell");
    const ToolRun imported =
        RunTool({QStringLiteral("import"), QStringLiteral("--database"), file,
                 QStringLiteral("--user"), QStringLiteral("李老师"), QStringLiteral("--kind"),
                 QStringLiteral("3"), world.path(QStringLiteral("src"))});
    QVERIFY2(imported.exitCode == 0, qPrintable(imported.err));
    const QStringList before = contents(file, world.path(QStringLiteral("lib/Attachment")));
    QCOMPARE(before.size(), 2 + 2 + 1);

    PgServer* server = PgServer::instance();
    QVERIFY2(server, qPrintable(PgServer::startError()));
    const QString address = server->createDatabase();
    const QString serverFolder = world.path(QStringLiteral("share/Attachment"));
    const ToolRun up = RunTool({QStringLiteral("migrate"), file, address,
                                QStringLiteral("--to-attachments"), serverFolder});
    QVERIFY2(up.exitCode == 0, qPrintable(up.err + up.out));
    QVERIFY2(up.out.contains(QStringLiteral("内容不一致 0")), qPrintable(up.out));
    QCOMPARE(contents(address, serverFolder), before);

    // The program opens it with the same users.
    world.rememberServerLibrary(address, serverFolder);
    QCOMPARE(LocateDatabase(), address);
    QVERIFY(CheckLogin(QStringLiteral("李老师"), QStringLiteral("光学")).accepted);
    QVERIFY(CheckLogin(QStringLiteral("admin"), QStringLiteral("secret")).accepted);
    ResetSharedState();

    // A target that already holds a library is refused and left as it was.
    const ToolRun again = RunTool({QStringLiteral("migrate"), file, address,
                                   QStringLiteral("--to-attachments"), serverFolder});
    QCOMPARE(again.exitCode, 1);
    QCOMPARE(contents(address, serverFolder), before);

    const QString back = world.path(QStringLiteral("back/Data.mdb"));
    const ToolRun down = RunTool({QStringLiteral("migrate"), address, back,
                                  QStringLiteral("--from-attachments"), serverFolder});
    QVERIFY2(down.exitCode == 0, qPrintable(down.err + down.out));
    QCOMPARE(contents(back, world.path(QStringLiteral("back/Attachment"))), before);
}

QTEST_GUILESS_MAIN(tst_Migrate)
#include "tst_migrate.moc"
