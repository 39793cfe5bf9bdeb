/*
 * Checks the password functions alone, without a window or a library. What HashPassword returns
 * has to be recognised by IsPasswordHash and accepted by VerifyPassword for the same text only,
 * while a stored value that is no hash is compared as clear text.
 */
#include "core/PasswordHash.h"

#include <QTest>

class tst_Password : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hashesVerifyOnlyTheirOwnPassword();
    void legacyClearTextComparesExactly_data();
    void legacyClearTextComparesExactly();
};

void tst_Password::hashesVerifyOnlyTheirOwnPassword()
{
    const QString a = HashPassword(QStringLiteral("物理Lab1"));
    const QString b = HashPassword(QStringLiteral("物理Lab1"));
    QVERIFY(IsPasswordHash(a));
    QVERIFY(!a.contains(QStringLiteral("物理Lab1")));
    QVERIFY(a != b); // salted: equal passwords do not show as equal hashes
    QVERIFY(VerifyPassword(a, QStringLiteral("物理Lab1")));
    QVERIFY(VerifyPassword(b, QStringLiteral("物理Lab1")));
    // Differs from the hashed password only in the case of one letter.
    QVERIFY(!VerifyPassword(a, QStringLiteral("物理lab1")));
    QVERIFY(!VerifyPassword(a, QString()));
    QVERIFY(!VerifyPassword(a, a)); // typing the stored hash is no way in
}

void tst_Password::legacyClearTextComparesExactly_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("matches");
    QTest::newRow("same") << "Secret"
                          << "Secret" << true;
    QTest::newRow("other case") << "Secret"
                                << "secret" << false;
    QTest::newRow("trailing blank") << "Secret"
                                    << "Secret " << false;
    QTest::newRow("chinese") << "密码"
                             << "密码" << true;
    // The two texts are equal here, yet the answer is no: an empty stored password matches
    // nothing, not even an empty entry.
    QTest::newRow("no stored password, nothing typed") << ""
                                                       << "" << false;
    QTest::newRow("no stored password, something typed") << ""
                                                         << "x" << false;
}

void tst_Password::legacyClearTextComparesExactly()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(bool, matches);
    // Makes sure that the row really tests the clear-text comparison and not the hash check.
    QVERIFY(!IsPasswordHash(stored));
    QCOMPARE(VerifyPassword(stored, typed), matches);
}

QTEST_GUILESS_MAIN(tst_Password)
#include "tst_password.moc"
