/*
 * Checks how a file name is cut at its last separator, which viewer the name gets, and which
 * patterns stand behind an option, all without a window. The choice cases are table rows: the test
 * builds a TestWorld, writes a full set of pattern settings, overwrites the office and picture
 * lists with the row's own, and only then asks ChooseViewer. The last two tests change one setting
 * between two calls in the same world, so that an answer kept from the first call would fail them.
 */
#include "courseware/ViewerChoice.h"
#include "storage/Settings.h"
#include "support/TestWorld.h"

#include <QTest>

namespace {

// The settings a teacher's computer holds, written out here: the test states what it expects
// instead of reading it from the table it checks.
const QString kOffice = QStringLiteral("*.doc;*.xls;*.ppt;*.mdb");
const QString kImage = QStringLiteral("*.bmp;*.ico;*.gif;*.jpg;*.png");
// Lists both *.swf and *.avi, yet the rows below send a .swf to the web view and an .avi to the
// object container: being in this list does not decide the viewer.
const QString kMedia = QStringLiteral("*.exe;*.swf;*.dat;*.avi;*.mpeg;*.rm;*.rmvb;*.3gp");
// The capital M matters: QCOMPARE compares strings with letter case, so KindOptionPatterns has to
// hand the stored text back unchanged.
const QString kSound = QStringLiteral("*.Mdi;*.mp3;*.mav");
const QString kText = QStringLiteral("*.txt;*.log");

// A failed QVERIFY in here marks the test as failed but leaves only this helper; the calling test
// goes on with its next line.
void writeSettings()
{
    const QList<std::pair<const char*, QString>> values = {{SettingKey::OfficePatterns, kOffice},
                                                           {SettingKey::ImagePatterns, kImage},
                                                           {SettingKey::MediaPatterns, kMedia},
                                                           {SettingKey::SoundPatterns, kSound},
                                                           {SettingKey::TextPatterns, kText}};
    for (const auto& [key, patterns] : values) {
        QVERIFY(WriteSetting(QString::fromLatin1(key), patterns));
    }
}

} // namespace

// Lets the enum travel as a column through addColumn and QFETCH. The macro specialises a Qt
// template, so it has to stand outside the unnamed namespace above.
Q_DECLARE_METATYPE(ViewerKind)

class tst_ViewerChoice : public QObject
{
    Q_OBJECT

private slots:
    void extensionIsFromTheLastSeparator_data();
    void extensionIsFromTheLastSeparator();
    void viewerFollowsOptionAndExtension_data();
    void viewerFollowsOptionAndExtension();
    void settingsAreReadAtEveryChoice();
    void optionPatternsComeFromTheSettingsNow();
};

void tst_ViewerChoice::extensionIsFromTheLastSeparator_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("extension");
    QTest::newRow("empty text") << ""
                                << "."
                                << "";
    QTest::newRow("one dot") << "电路.doc"
                             << "."
                             << ".doc";
    // The last dot is at index 5, so the result is the four characters from there on. The capitals
    // stay: GetExtension does not change letter case.
    QTest::newRow("two dots: from the second on") << "力学.习题.PPT"
                                                  << "."
                                                  << ".PPT";
    QTest::newRow("no separator") << "README"
                                  << "."
                                  << "";
    // The separator belongs to the result, which tells a name that ends in a dot from a name
    // without one.
    QTest::newRow("ends in the separator") << "name."
                                           << "."
                                           << ".";
    QTest::newRow("another separator") << "a/b.c/d.txt"
                                       << "/"
                                       << "/d.txt";
    QTest::newRow("longer separator") << "a--b--c"
                                      << "--"
                                      << "--c";
    QTest::newRow("empty separator") << "a.txt"
                                     << ""
                                     << "";
}

void tst_ViewerChoice::extensionIsFromTheLastSeparator()
{
    QFETCH(QString, text);
    QFETCH(QString, separator);
    QFETCH(QString, extension);
    QCOMPARE(GetExtension(text, separator), extension);
}

void tst_ViewerChoice::viewerFollowsOptionAndExtension_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("option");
    QTest::addColumn<QString>("office");
    QTest::addColumn<QString>("image");
    QTest::addColumn<ViewerKind>("viewer");
    const ViewerKind web = ViewerKind::Web;
    const ViewerKind object = ViewerKind::Object;
    const QString office = kOffice;
    const QString image = kImage;

    QTest::newRow("capital PPT compared in lower case")
        << "光的折射.PPT" << KindOption::Folder << office << image << web;
    QTest::newRow("ppt even when no setting lists it") << "光的折射.ppt" << KindOption::Folder << ""
                                                       << "" << web;
    // One row for each option in the table, so an option added there is tested here without a
    // further line.
    for (const KindOptionInfo& info : kKindOptions) {
        QTest::addRow("swf under %s", info.caption)
            << "单摆.swf" << info.option << office << image << web;
    }
    // No list has an entry for .do, but the text ".do" is contained in "*.doc", and that is
    // enough.
    QTest::newRow("partial extension .do")
        << "习题.do" << KindOption::Folder << office << image << web;
    QTest::newRow("picture extension") << "透镜.Jpg" << KindOption::Text << office << image << web;
    QTest::newRow("txt under the folder option")
        << "说明.txt" << KindOption::Folder << office << image << object;
    // Same name as in the row above, which expects the object container: here the option alone
    // leads to the web view.
    QTest::newRow("txt under Office软件")
        << "说明.txt" << KindOption::Office << office << image << web;
    QTest::newRow("txt under 图片") << "说明.txt" << KindOption::Image << office << image << web;
    QTest::newRow("video under its own option")
        << "实验.avi" << KindOption::Media << office << image << object;
    // A plain text search finds an empty extension in any list, so this row requires that a name
    // without a dot does not count as a match.
    QTest::newRow("no dot") << "README" << KindOption::Folder << office << image << object;
    QTest::newRow("no dot under 图片") << "README" << KindOption::Image << office << image << web;
    QTest::newRow("two dots: the last one counts")
        << "讲义.doc.txt" << KindOption::Folder << office << image << object;
    QTest::newRow("two dots ending in an office extension")
        << "讲义.txt.xls" << KindOption::Folder << office << image << web;
    // Only the name is put into lower case, not the setting: ".doc" is not found in "*.DOC;*.XLS".
    QTest::newRow("setting compared with letter case")
        << "讲义.doc" << KindOption::Folder << "*.DOC;*.XLS" << image << object;
    QTest::newRow("changed setting counts")
        << "说明.txt" << KindOption::Folder << office << "*.png;*.txt" << web;
}

void tst_ViewerChoice::viewerFollowsOptionAndExtension()
{
    QFETCH(QString, name);
    QFETCH(int, option);
    QFETCH(QString, office);
    QFETCH(QString, image);
    QFETCH(ViewerKind, viewer);
    TestWorld world;
    // The full set goes first, because the two writes after it replace the office and picture
    // lists, with an empty text in the row that wants no list at all.
    writeSettings();
    QVERIFY(WriteSetting(QString::fromLatin1(SettingKey::OfficePatterns), office));
    QVERIFY(WriteSetting(QString::fromLatin1(SettingKey::ImagePatterns), image));
    QCOMPARE(ChooseViewer(name, option), viewer);
}

void tst_ViewerChoice::settingsAreReadAtEveryChoice()
{
    TestWorld world;
    writeSettings();
    QCOMPARE(ChooseViewer(QStringLiteral("a.png"), KindOption::Folder), ViewerKind::Web);
    QVERIFY(WriteSetting(QString::fromLatin1(SettingKey::ImagePatterns), QStringLiteral("*.gif")));
    // ".png" is not in "*.gif", and the folder option sends nothing to the web view by itself, so
    // the same question now has the other answer.
    QCOMPARE(ChooseViewer(QStringLiteral("a.png"), KindOption::Folder), ViewerKind::Object);
}

void tst_ViewerChoice::optionPatternsComeFromTheSettingsNow()
{
    TestWorld world;
    writeSettings();
    // writeSettings stores nothing for this option, so its pattern does not come from the five
    // settings written above.
    QCOMPARE(KindOptionPatterns(KindOption::Folder), QStringLiteral("*.*"));
    QCOMPARE(KindOptionPatterns(KindOption::Text), kText);
    QCOMPARE(KindOptionPatterns(KindOption::Image), kImage);
    QCOMPARE(KindOptionPatterns(KindOption::Media), kMedia);
    QCOMPARE(KindOptionPatterns(KindOption::Sound), kSound);
    QCOMPARE(KindOptionPatterns(KindOption::Office), kOffice);
    QVERIFY(WriteSetting(QString::fromLatin1(SettingKey::SoundPatterns), QStringLiteral("*.wav")));
    QCOMPARE(KindOptionPatterns(KindOption::Sound), QStringLiteral("*.wav"));
}

QTEST_GUILESS_MAIN(tst_ViewerChoice)
#include "tst_viewerchoice.moc"
