// The file patterns a super administrator sets in the program: the boxes show the settings,
// 恢复默认 gives what a new settings file gets, 确定 writes them tidied and tells the open
// windows, and a list that is no list of patterns is refused with nothing written.

#include "app/PatternSettingsDialog.h"
#include "controls/PatternChanges.h"
#include "storage/Settings.h"
#include "support/TestWorld.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// The name has to be the object name of a button in the dialog, because callers click the result
// without testing it for null.
QPushButton* button(const PatternSettingsDialog& dialog, const char* name)
{
    return dialog.findChild<QPushButton*>(QString::fromLatin1(name));
}

// Gives each setting listed in kFirstUsePatterns a value that is no default, so a later read can
// tell an untouched setting from a default or a typed one. It runs before the dialog is made,
// since the boxes are expected to show these values.
void writeOwnPatterns()
{
    for (const PatternDefault& d : kFirstUsePatterns) {
        // A failed QVERIFY returns from this helper alone; the calling test runs on, though it is
        // already marked as failed.
        QVERIFY(WriteSetting(QString::fromLatin1(d.key), QStringLiteral("*.own")));
    }
}

} // namespace

class tst_PatternSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void boxesShowTheSettingsAndDefaultsComeBack();
    void okWritesTidiedPatternsAndTellsTheWindows();
    void notAListOfPatternsIsRefused_data();
    void notAListOfPatternsIsRefused();
};

void tst_PatternSettings::boxesShowTheSettingsAndDefaultsComeBack()
{
    TestWorld world;
    writeOwnPatterns();
    PatternSettingsDialog dialog;
    QCOMPARE(dialog.box(SettingKey::MediaPatterns)->text(), QStringLiteral("*.own"));
    QCOMPARE(dialog.box(SettingKey::MediaPatterns)->accessibleName(), QStringLiteral("动画,视频"));
    button(dialog, "cmdDefaults")->click();
    QCOMPARE(dialog.box(SettingKey::OfficePatterns)->text(),
             QStringLiteral("*.doc;*.xls;*.ppt;*.mdb;*.docx;*.xlsx;*.pptx;*.pdf"));
    QCOMPARE(dialog.box(SettingKey::TextPatterns)->text(),
             QStringLiteral("*.txt;*.log;*.htm;*.html;*.mht"));
    // Nothing is kept until 确定.
    button(dialog, "cmdCancel")->click();
    QCOMPARE(ReadSetting(QString::fromLatin1(SettingKey::OfficePatterns)), QStringLiteral("*.own"));
}

void tst_PatternSettings::okWritesTidiedPatternsAndTellsTheWindows()
{
    TestWorld world;
    writeOwnPatterns();
    // The spy starts after the settings are prepared, so the count below covers what the dialog
    // does and nothing before it.
    QSignalSpy told(&PatternChanges::instance(), &PatternChanges::changed);
    PatternSettingsDialog dialog;
    // Blanks stand before the first pattern and on both sides of the semicolon: " *.png ; *.jpg"
    // has to be stored as "*.png;*.jpg".
    dialog.box(SettingKey::ImagePatterns)->setText(QStringLiteral(" *.png ; *.jpg"));
    button(dialog, "cmdOK")->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(ReadSetting(QString::fromLatin1(SettingKey::ImagePatterns)),
             QStringLiteral("*.png;*.jpg"));
    // A box nobody edited keeps its value through the same click.
    QCOMPARE(ReadSetting(QString::fromLatin1(SettingKey::SoundPatterns)), QStringLiteral("*.own"));
    // One signal stands for the whole click, however many settings were written.
    QCOMPARE(told.count(), 1);
}

void tst_PatternSettings::notAListOfPatternsIsRefused_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    // Two blanks are tidied to nothing, so the message is the one for an empty list, not the one
    // for an empty part.
    QTest::newRow("empty") << "  "
                           << "“音频”的文件类型不能为空。";
    QTest::newRow("empty part") << "*.mp3;;*.wav"
                                << "“音频”的文件类型两个分号之间不能为空。";
    // Splitting "*.mp3;" leaves an empty second part, which is why it gets the same message as two
    // semicolons in a row.
    QTest::newRow("trailing semicolon") << "*.mp3;"
                                        << "“音频”的文件类型两个分号之间不能为空。";
    QTest::newRow("a folder") << "music/*.mp3"
                              << "“音频”的文件类型“music/*.mp3”含有文件夹,只能写文件名的模式,"
                                 "例如 *.png。";
}

void tst_PatternSettings::notAListOfPatternsIsRefused()
{
    QFETCH(QString, typed);
    QFETCH(QString, message);
    TestWorld world;
    writeOwnPatterns();
    QSignalSpy told(&PatternChanges::instance(), &PatternChanges::changed);
    PatternSettingsDialog dialog;
    dialog.show();
    // The focus check below needs a window that is really on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // A good change in another box is not written either: all or nothing.
    dialog.box(SettingKey::ImagePatterns)->setText(QStringLiteral("*.png"));
    dialog.box(SettingKey::SoundPatterns)->setText(typed);
    button(dialog, "cmdOK")->click();
    // Comparing the whole list also proves that one message was shown and no second one followed.
    QCOMPARE(world.dialogs.prompts(), QStringList{message});
    QVERIFY(dialog.isVisible());
    // Focus may arrive through the event loop, so the check is repeated until it does or times
    // out.
    QTRY_COMPARE(QApplication::focusWidget(), dialog.box(SettingKey::SoundPatterns));
    QCOMPARE(ReadSetting(QString::fromLatin1(SettingKey::ImagePatterns)), QStringLiteral("*.own"));
    QCOMPARE(ReadSetting(QString::fromLatin1(SettingKey::SoundPatterns)), QStringLiteral("*.own"));
    QCOMPARE(told.count(), 0);
}

QTEST_MAIN(tst_PatternSettings)
#include "tst_patternsettings.moc"
