#include "storage/DatabaseConnection.h"
#include "storage/SharedState.h"
#include "support/TestWorld.h"
#include "users/SuperAdminRule.h"

#include <QTest>

namespace {

// One computer's user window, as far as the database sees it: its own connection, and the
// rows of tblUser it read, changed under the rule.
struct Desk
{
    explicit Desk(const QString& path) : db(path)
    {
        rows = db.OpenRecordset(QStringLiteral("tblUser"));
        rows.setWriteRule(KeepOneSuperAdmin(db));
    }
    // Deletes the user, or makes him a teacher.
    bool change(const QString& userName, const QString& how)
    {
        for (rows.MoveFirst(); !rows.Eof(); rows.MoveNext()) {
            if (rows.Fields(QStringLiteral("UserName")).toString() == userName) {
                if (how == QLatin1String("delete")) {
                    return rows.Delete();
                }
                return rows.setValue(rows.AbsolutePosition(),
                                     rows.columnIndex(QStringLiteral("UserLevel")), 2);
            }
        }
        qWarning("no user %s", qPrintable(userName));
        return false;
    }

    DatabaseConnection db;
    Recordset rows;
};

int superAdmins(DatabaseConnection& db)
{
    return db.OpenRecordset(QStringLiteral("SELECT * FROM tblUser WHERE UserLevel = 1"))
        .RecordCount();
}

} // namespace

class tst_SuperAdminRule : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void twoDesksRemovingTheLastTwoLeaveOne_data();
    void twoDesksRemovingTheLastTwoLeaveOne();
    void staleLevelDoesNotHideTheOnlySuperAdmin();
};

void tst_SuperAdminRule::twoDesksRemovingTheLastTwoLeaveOne_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("atOnce"); // the second tries while the first is checking
    QTest::addColumn<QString>("refusal");
    for (const bool atOnce : {false, true}) {
        const char* when = atOnce ? "at once" : "one after the other";
        QTest::addRow("deleted, %s", when) << "delete" << atOnce << kOnlySuperAdminRefusal;
        QTest::addRow("made teachers, %s", when) << "level" << atOnce << kKeepOneSuperAdminRefusal;
    }
}

void tst_SuperAdminRule::twoDesksRemovingTheLastTwoLeaveOne()
{
    QFETCH(QString, how);
    QFETCH(bool, atOnce);
    QFETCH(QString, refusal);
    TestWorld world;
    const QString path = world.makeLibrary();
    DatabaseConnection setup(path);
    QVERIFY(setup.Execute(QStringLiteral("INSERT INTO tblUser (UserName, Password, UserLevel, "
                                         "UserID) VALUES ('boss', 'x', 1, 1)")));
    Desk first(path);
    Desk second(path);
    // The second desk does not wait for a table that the first holds: a wait here, on the
    // one thread that also runs the first desk, would never end.
    QVERIFY(second.db.Execute(second.db.dialect().engine() == SqlDialect::PostgreSQL
                                  ? QStringLiteral("SET lock_timeout = 1")
                                  : QStringLiteral("PRAGMA busy_timeout = 0")));

    bool secondGotThrough = false;
    if (atOnce) {
        first.rows.setWriteRule([&, rule = KeepOneSuperAdmin(first.db), tried = false](
                                    const QStringList& columns, const QVector<QVariant>& before,
                                    const QVector<QVariant>& after) mutable {
            // The first has found two super administrators; now the second tries its change.
            Result<> answer = rule(columns, before, after);
            if (!tried) {
                tried = true;
                secondGotThrough = second.change(QStringLiteral("boss"), how);
            }
            return answer;
        });
    }
    QVERIFY(first.change(QStringLiteral("admin"), how));
    QVERIFY(!secondGotThrough);
    QVERIFY(!second.change(QStringLiteral("boss"), how));
    QCOMPARE(second.rows.refusal(), refusal);

    QCOMPARE(superAdmins(setup), 1);
    // Shut out while the first held the table, the second was told that its change failed.
    QCOMPARE(world.dialogs.shown.size(), atOnce ? 1 : 0);
    if (atOnce) {
        QCOMPARE(world.dialogs.last().buttons, int(Msg::Critical));
    }
}

void tst_SuperAdminRule::staleLevelDoesNotHideTheOnlySuperAdmin()
{
    TestWorld world;
    const QString path = world.makeLibrary();
    DatabaseConnection setup(path);
    QVERIFY(setup.Execute(QStringLiteral("INSERT INTO tblUser (UserName, Password, UserLevel, "
                                         "UserID) VALUES ('boss', 'x', 2, 2)")));
    Desk desk(path);
    // Elsewhere boss becomes the only super administrator, after this desk read the users.
    QVERIFY(setup.Execute(QStringLiteral("UPDATE tblUser SET UserLevel = 3 - UserLevel")));
    QVERIFY(!desk.change(QStringLiteral("boss"), QStringLiteral("delete")));
    QCOMPARE(desk.rows.refusal(), kOnlySuperAdminRefusal);
    QCOMPARE(superAdmins(setup), 1);
    QVERIFY(world.dialogs.shown.isEmpty());
}

QTEST_GUILESS_MAIN(tst_SuperAdminRule)
#include "tst_superadminrule.moc"
