// The page policy goes in front of everything a page says but its doctype, and the page's
// text comes through whatever encoding it was written in.

#include "courseware/viewers/PagePolicy.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QTest>

class tst_PagePolicy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void policyComesFirst_data();
    void policyComesFirst();
};

void tst_PagePolicy::policyComesFirst_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QString>("before"); // what stays in front of the policy
    QTest::addColumn<QString>("after");  // what follows it, decoded

    const QString body = QStringLiteral("<p>光的折射</p><script>x()</script>");
    QTest::newRow("bare script") << body.toUtf8() << QString() << body;
    QTest::newRow("doctype stays in front")
        << ("<!DOCTYPE html>\n" + body.toUtf8()) << "<!DOCTYPE html>"
        << "\n" + body;
    QTest::newRow("xml declaration and doctype")
        << ("<?xml version=\"1.0\"?> <!doctype html>" + body.toUtf8())
        << "<?xml version=\"1.0\"?> <!doctype html>" << body;
    // The engine ends this comment at "--!>": the script after it would run first.
    QTest::newRow("comment that ends early")
        << QByteArray("<!-- a --!><script>leak()</script> -->") << QString()
        << "<!-- a --!><script>leak()</script> -->";
    QTest::newRow("comment before the doctype") << ("<!-- x --><!DOCTYPE html>" + body.toUtf8())
                                                << QString() << "<!-- x --><!DOCTYPE html>" + body;
    QTest::newRow("UTF-8 with a byte order mark")
        << ("\xEF\xBB\xBF<!DOCTYPE html>" + body.toUtf8()) << "<!DOCTYPE html>" << body;
    QTest::newRow("UTF-16 with a byte order mark")
        << QByteArray(QStringEncoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom)
                          .encode(body))
        << QString() << body;
    const QString gbHead = QStringLiteral("<html><head><!--") + QString(2000, u' ') +
                           QStringLiteral("--><meta charset=\"gb2312\"></head>");
    QTest::newRow("GB18030 that names its charset late")
        << QByteArray(QStringEncoder("GB18030").encode(gbHead + body)) << QString()
        << gbHead + body;
    QTest::newRow("GB18030 that names no charset")
        << QByteArray(QStringEncoder("GB18030").encode(body)) << QString() << body;
}

void tst_PagePolicy::policyComesFirst()
{
    QFETCH(QByteArray, page);
    QFETCH(QString, before);
    QFETCH(QString, after);
    const QByteArray served = PageWithPolicy(page);
    // A byte order mark, which outweighs any charset the page names.
    QVERIFY(served.startsWith("\xEF\xBB\xBF"));
    QStringDecoder utf8(QStringConverter::Utf8);
    const QString text = utf8.decode(served.mid(3));
    QVERIFY(!utf8.hasError());
    QCOMPARE(text, before + QString::fromLatin1(PagePolicyElement()) + after);
}

QTEST_APPLESS_MAIN(tst_PagePolicy)
#include "tst_pagepolicy.moc"
