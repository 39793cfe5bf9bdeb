/*
 * Checks that fonts asked for by the designed face names resolve to the installed Chinese
 * sans-serif face. The substitution is set up once for the whole application in initTestCase(),
 * and the tests then ask QFontInfo for the family really used.
 */
#include "controls/ChineseFonts.h"
#include "controls/Twips.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLineEdit>
#include <QTest>

class tst_ChineseFonts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void designedFacesShowInTheSansFace_data();
    void designedFacesShowInTheSansFace();
    void boxesWithoutAFaceOfTheirOwnUseTheSansFace();
};

void tst_ChineseFonts::initTestCase()
{
    UseChineseFonts(); // as the program does at start
    if (ChineseSansFamily().isEmpty()) {
        // Skipping in initTestCase() skips every test of the class, as there is no face to compare
        // with.
        QSKIP("no Chinese sans-serif face installed");
    }
}

void tst_ChineseFonts::designedFacesShowInTheSansFace_data()
{
    QTest::addColumn<QString>("face");
    QTest::addColumn<double>("points");
    QTest::newRow("宋体, the text boxes and lists") << QStringLiteral("宋体") << 9.0;
    QTest::newRow("SimSun") << QStringLiteral("SimSun") << 9.0;
    QTest::newRow("隶书, the splash window") << QStringLiteral("隶书") << 18.0;
    QTest::newRow("Tahoma, the menus and the usage log") << QStringLiteral("Tahoma") << 8.25;
}

void tst_ChineseFonts::designedFacesShowInTheSansFace()
{
    QFETCH(QString, face);
    QFETCH(double, points);
    // An installed face is used as itself and not substituted, so this row would have nothing to
    // show.
    if (QFontDatabase::families().contains(face, Qt::CaseInsensitive)) {
        QSKIP("the face itself is installed here");
    }
    QCOMPARE(QFontInfo(Twips::chineseFont(face, points)).family(), ChineseSansFamily());
    // A font built directly, without the Twips helper, must be substituted too.
    QFont plain(face);
    plain.setPointSizeF(points);
    QCOMPARE(QFontInfo(plain).family(), ChineseSansFamily());
}

void tst_ChineseFonts::boxesWithoutAFaceOfTheirOwnUseTheSansFace()
{
    QLineEdit box;
    box.setText(QStringLiteral("凸透镜成像"));
    // The box is given no font, so this checks the application's default one.
    QCOMPARE(QFontInfo(box.font()).family(), ChineseSansFamily());
}

QTEST_MAIN(tst_ChineseFonts)
#include "tst_chinesefonts.moc"
