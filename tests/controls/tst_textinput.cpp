/*
 * Drives a TextInput from outside, through its properties and through key, mouse and focus events
 * sent to the QLineEdit inside it, and checks the values, signals and colours that come back.
 * Tests of single properties or keys make a lone control. Tests about focus use Form, whose other
 * controls give the focus somewhere to come from and go to; it has to be shown and active before a
 * focus change can be awaited. Table-driven tests get their rows from the function of the same
 * name ending in _data, which Qt Test calls first.
 */
#include "controls/TextInput.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Finds the inner box by its object name. It is what focusWidget() reports, so keys and mouse
// events go to it and not to the control.
QLineEdit* box(TextInput* control)
{
    return control->findChild<QLineEdit*>(QStringLiteral("txtText1"));
}

// Names the active group, since the palette's current group changes when the box is disabled or
// its window loses the activation.
QColor baseColour(TextInput* control)
{
    return box(control)->palette().color(QPalette::Active, QPalette::Base);
}

// A small window with three controls in tab order, the way the login window uses them.
struct Form
{
    // Declared ahead of the controls because they take it as parent when they are made; it deletes
    // them with itself. Their order of making is also the tab order.
    QWidget window;
    TextInput* first = new TextInput(&window);
    TextInput* second = new TextInput(&window);
    TextInput* third = new TextInput(&window);

    explicit Form(qint32 style = TextInput::DefaultStyle)
    {
        auto* layout = new QVBoxLayout(&window);
        for (TextInput* control : {first, second, third}) {
            control->setIsStyle(style);
            layout->addWidget(control);
        }
    }

    // Until the window is active, setFocus() on a control is only remembered, so tests choose the
    // first focus, call this and then wait for focusWidget(). False means the window system did
    // not activate it in time.
    bool show()
    {
        window.show();
        QApplication::setActiveWindow(&window);
        return QTest::qWaitForWindowActive(&window);
    }
};

} // namespace

// Connected with the string-based syntax, so the reference arguments go through moc's tables.
class KeyRewriter : public QObject
{
    Q_OBJECT
public:
    short replacement = 0;
public slots:
    void rewrite(short& KeyAscii) { KeyAscii = replacement; }
};

class tst_TextInput : public QObject
{
    Q_OBJECT

private slots:
    void newControlDefaults();
    void propertiesReadBackAndNotify_data();
    void propertiesReadBackAndNotify();
    void propertiesReachInnerBox();
    void oleColours_data();
    void oleColours();

    void focusColour_data();
    void focusColour();
    void popupAndWindowSwitchAreNotLeaving();
    void selectOnFocus_data();
    void selectOnFocus();
    void enterKey_data();
    void enterKey();

    void keyPressHandlerRewritesCharacter_data();
    void keyPressHandlerRewritesCharacter();
    void keyDownAndKeyUpCodes_data();
    void keyDownAndKeyUpCodes();
    void keyDownZeroCancelsEditingKey();
    void mouseEventsInTwips();

    void minimumHeightAndFill();
    void persistenceRoundTrip();
};

void tst_TextInput::newControlDefaults()
{
    TextInput control;
    QVERIFY(box(&control));
    QCOMPARE(control.Text(), QStringLiteral("Text1"));
    QCOMPARE(control.isStyle(), 2);
    // With red in the lowest byte this is 0x00DEE7EC: red 236, green 231, blue 222.
    QCOMPARE(control.isColorGetFocus(), 14608364u);
    QVERIFY(control.isChangeColorGetFocus());
    QCOMPARE(control.BackColor(), 0x80000005u);
    QCOMPARE(control.ForeColor(), 0x80000008u);
    QCOMPARE(baseColour(&control), QApplication::palette().color(QPalette::Base));
    QCOMPARE(control.Appearance(), short(1));
    QCOMPARE(control.Alignment(), short(0));
    QVERIFY(control.Enabled());
}

void tst_TextInput::propertiesReadBackAndNotify_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("value");

    // The numbers, flags and text differ from a new control's defaults, so reading them back shows
    // that the write arrived.
    QTest::newRow("BackColor") << "BackColor" << QVariant::fromValue<quint32>(0x000000FF);
    QTest::newRow("ForeColor") << "ForeColor" << QVariant::fromValue<quint32>(0x0000FF00);
    QTest::newRow("Enabled") << "Enabled" << QVariant(false);
    QTest::newRow("Font") << "Font" << QVariant(QFont(QStringLiteral("Serif"), 15));
    QTest::newRow("Appearance") << "Appearance" << QVariant::fromValue<short>(0);
    QTest::newRow("Alignment") << "Alignment" << QVariant::fromValue<short>(2);
    QTest::newRow("Text") << "Text" << QVariant(QStringLiteral("电阻与电流"));
    QTest::newRow("isStyle") << "isStyle" << QVariant::fromValue<qint32>(1);
    QTest::newRow("isColorGetFocus")
        << "isColorGetFocus" << QVariant::fromValue<quint32>(0x00123456);
    QTest::newRow("isChangeColorGetFocus") << "isChangeColorGetFocus" << QVariant(false);
}

void tst_TextInput::propertiesReadBackAndNotify()
{
    QFETCH(QString, name);
    QFETCH(QVariant, value);

    TextInput control;
    QSignalSpy changed(&control, &TextInput::PropertyChanged);
    // setProperty is true only for a declared property. A misspelt name would become a dynamic
    // property and read back correctly, which is why the result is checked.
    QVERIFY(control.setProperty(name.toLatin1().constData(), value));
    QCOMPARE(control.property(name.toLatin1().constData()), value);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toString(), name);
    QVERIFY(TextInput::persistedPropertyNames().contains(name));
    QVERIFY(!TextInput::propertyDescription(name).isEmpty());
}

void tst_TextInput::propertiesReachInnerBox()
{
    TextInput control;
    QLineEdit* edit = box(&control);
    // Red sits in the lowest byte and blue in the third: 0x000000FF is red and 0x00FF0000 blue,
    // the reverse of Qt's own QRgb.
    control.setBackColor(0x000000FF);
    control.setForeColor(0x00FF0000);
    control.setEnabledProperty(false);
    const QFont font(QStringLiteral("Serif"), 15);
    control.setFontProperty(font);
    control.setAppearance(0);
    control.setAlignment(1);
    control.setText(QStringLiteral("欧姆定律"));

    QCOMPARE(baseColour(&control), QColor(Qt::red));
    QCOMPARE(edit->palette().color(QPalette::Active, QPalette::Text), QColor(Qt::blue));
    QVERIFY(!edit->isEnabled());
    QVERIFY(control.isEnabled()); // only the inner box is disabled
    QCOMPARE(edit->font(), font);
    QVERIFY(!edit->hasFrame());
    QCOMPARE(edit->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    QCOMPARE(edit->text(), QStringLiteral("欧姆定律"));

    // A value the box has no setting for changes nothing.
    QSignalSpy changed(&control, &TextInput::PropertyChanged);
    control.setAlignment(5);
    // Still the 1 set above and not the default 0, so a refused value does not reset the property
    // either.
    QCOMPARE(control.Alignment(), short(1));
    QCOMPARE(changed.count(), 0);
}

void tst_TextInput::oleColours_data()
{
    QTest::addColumn<quint32>("ole");
    QTest::addColumn<QColor>("expected");

    QTest::newRow("focus colour") << 0x00DEE7ECu << QColor(236, 231, 222);
    QTest::newRow("red is the low byte") << 0x000000FFu << QColor(255, 0, 0);
    // With the high bit set the number names a system colour instead of holding one. The expected
    // value is read from the palette, as it differs with the desktop's theme.
    QTest::newRow("system window background")
        << 0x80000005u << QApplication::palette().color(QPalette::Base);
    QTest::newRow("system window text")
        << 0x80000008u << QApplication::palette().color(QPalette::Text);
}

void tst_TextInput::oleColours()
{
    QFETCH(quint32, ole);
    QFETCH(QColor, expected);
    QCOMPARE(TextInput::toQColor(ole), expected);
}

void tst_TextInput::focusColour_data()
{
    QTest::addColumn<bool>("changeColour");
    QTest::addColumn<quint32>("backColor"); // set before the focus comes
    QTest::addColumn<quint32>("whileFocused");
    QTest::addColumn<quint32>("afterLeaving");

    QTest::newRow("defaults") << true << TextInput::SystemWindowBackground << 0x00DEE7ECu
                              << TextInput::SystemWindowBackground;
    // The focus colour overwrites BackColor, and leaving writes the window background, so the red
    // set beforehand does not return.
    QTest::newRow("colour set before is lost")
        << true << 0x000000FFu << 0x00DEE7ECu << TextInput::SystemWindowBackground;
    QTest::newRow("no colour change") << false << 0x000000FFu << 0x000000FFu << 0x000000FFu;
}

void tst_TextInput::focusColour()
{
    QFETCH(bool, changeColour);
    QFETCH(quint32, backColor);
    QFETCH(quint32, whileFocused);
    QFETCH(quint32, afterLeaving);

    Form form;
    form.second->setIsChangeColorGetFocus(changeColour);
    form.second->setBackColor(backColor);
    form.first->setFocus();
    QVERIFY(form.show());
    QTRY_COMPARE(QApplication::focusWidget(), box(form.first));

    QTest::keyClick(box(form.first), Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), box(form.second));
    QCOMPARE(form.second->BackColor(), whileFocused);
    QCOMPARE(baseColour(form.second), TextInput::toQColor(whileFocused));

    QTest::keyClick(box(form.second), Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), box(form.third));
    QCOMPARE(form.second->BackColor(), afterLeaving);
    QCOMPARE(baseColour(form.second), TextInput::toQColor(afterLeaving));
}

void tst_TextInput::popupAndWindowSwitchAreNotLeaving()
{
    Form form;
    form.first->setFocus();
    QVERIFY(form.show());
    QTRY_COMPARE(form.first->BackColor(), TextInput::DefaultColorGetFocus);
    QLineEdit* edit = box(form.first);

    for (const Qt::FocusReason reason : {Qt::PopupFocusReason, Qt::ActiveWindowFocusReason}) {
        // Sent by hand while the real focus stays where it is, so the reason carried by the event
        // is what decides.
        QFocusEvent out(QEvent::FocusOut, reason);
        QApplication::sendEvent(edit, &out);
        QCOMPARE(form.first->BackColor(), TextInput::DefaultColorGetFocus);
        // Coming back does not select the text again.
        edit->setCursorPosition(1);
        QFocusEvent in(QEvent::FocusIn, reason);
        QApplication::sendEvent(edit, &in);
        // Style 2 selects on focus, and setCursorPosition(1) has cleared any selection, so
        // selected text here could only come from this event.
        QVERIFY(!edit->hasSelectedText());
    }
}

namespace {
// Shared by selectOnFocus and enterKey, each of which fetches the one flag it needs besides the
// style. Selecting goes with styles 1 and 2, moving on by Enter with 0 and 2, and a number outside
// that range, such as 7, does neither.
void addStyleRows()
{
    QTest::addColumn<qint32>("style");
    QTest::addColumn<bool>("selects");
    QTest::addColumn<bool>("moves");

    QTest::newRow("0: Enter only") << 0 << false << true;
    QTest::newRow("1: select only") << 1 << true << false;
    QTest::newRow("2: both") << 2 << true << true;
    QTest::newRow("7: neither") << 7 << false << false;
}
} // namespace

void tst_TextInput::selectOnFocus_data()
{
    addStyleRows();
}

void tst_TextInput::selectOnFocus()
{
    QFETCH(qint32, style);
    QFETCH(bool, selects);

    Form form(style);
    form.first->setFocus();
    QVERIFY(form.show());
    QTRY_COMPARE(QApplication::focusWidget(), box(form.first));

    // By Tab: the line edit would select everything by itself on Tab focus.
    QTest::keyClick(box(form.first), Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), box(form.second));
    // Empty for styles 0 and 7, although the line edit by itself selects on Tab, so the control
    // has to work against the box's own behaviour there.
    QCOMPARE(box(form.second)->selectedText(), selects ? QStringLiteral("Text1") : QString());

    // By a click: the press itself places the cursor after the focus has come.
    QTest::mouseClick(box(form.third), Qt::LeftButton, {}, QPoint(3, 3));
    QTRY_COMPARE(QApplication::focusWidget(), box(form.third));
    if (selects)
        QTRY_COMPARE(box(form.third)->selectedText(), QStringLiteral("Text1"));
    // Lets anything still queued run, so that a selection dropped again or made late fails the
    // comparison.
    QCoreApplication::processEvents();
    QCOMPARE(box(form.third)->selectedText(), selects ? QStringLiteral("Text1") : QString());
}

void tst_TextInput::enterKey_data()
{
    addStyleRows();
}

void tst_TextInput::enterKey()
{
    QFETCH(qint32, style);
    QFETCH(bool, moves);

    // The main keyboard's Return and the keypad's Enter alike.
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        // A new form for each key puts the focus back on the second control and keeps the handlers
        // from being connected twice.
        Form form(style);
        form.second->setFocus();
        QVERIFY(form.show());
        QTRY_COMPARE(QApplication::focusWidget(), box(form.second));

        QStringList events;
        QWidget* focusAtKeyPress = nullptr;
        connect(form.second, &TextInput::EnterClick, form.second, [&] { events << "EnterClick"; });
        connect(form.second, &TextInput::KeyPress, form.second, [&](short& keyAscii) {
            events << QStringLiteral("KeyPress %1").arg(keyAscii);
            focusAtKeyPress = QApplication::focusWidget();
        });

        QTest::keyClick(box(form.second), Qt::Key(key),
                        key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        QCOMPARE(events, QStringList({"EnterClick", "KeyPress 13"}));
        QCOMPARE(focusAtKeyPress, box(form.second)); // the Tab is only queued

        if (moves) {
            QTRY_COMPARE(QApplication::focusWidget(), box(form.third));
        } else {
            // No change of focus can be awaited here, so a Tab queued by mistake is delivered
            // first and the focus looked at afterwards.
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            QCOMPARE(QApplication::focusWidget(), box(form.second));
        }
    }
}

void tst_TextInput::keyPressHandlerRewritesCharacter_data()
{
    QTest::addColumn<char>("typed");
    QTest::addColumn<int>("replacement");
    QTest::addColumn<QString>("expected");

    QTest::newRow("0 cancels") << 'x' << 0 << QString();
    QTest::newRow("a becomes b") << 'a' << int('b') << QStringLiteral("b");
    QTest::newRow("left alone") << 'a' << int('a') << QStringLiteral("a");
    // 电 is U+7535, or 30005, and fits a signed short; characters from U+8000 on would reach the
    // handler as negative numbers.
    QTest::newRow("becomes a Chinese character") << 'a' << int(u'电') << QStringLiteral("电");
}

void tst_TextInput::keyPressHandlerRewritesCharacter()
{
    QFETCH(char, typed);
    QFETCH(int, replacement);
    QFETCH(QString, expected);

    TextInput control;
    control.setText(QString());
    KeyRewriter rewriter;
    rewriter.replacement = static_cast<short>(replacement);
    // Both strings must spell the argument as short&, since the lookup goes by that text. The slot
    // runs directly, so its change is there when the signal returns.
    QVERIFY(connect(&control, SIGNAL(KeyPress(short&)), &rewriter, SLOT(rewrite(short&))));

    QTest::keyClick(box(&control), typed);
    QCOMPARE(control.Text(), expected);
}

void tst_TextInput::keyDownAndKeyUpCodes_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("keyCode");
    QTest::addColumn<int>("shift");

    // The codes are those of the key and not of the character, as in Windows' virtual-key codes: A
    // gives 65 with and without Shift.
    QTest::newRow("A") << int(Qt::Key_A) << Qt::KeyboardModifiers() << 65 << 0;
    QTest::newRow("shift+A") << int(Qt::Key_A) << Qt::KeyboardModifiers(Qt::ShiftModifier) << 65
                             << 1;
    QTest::newRow("7") << int(Qt::Key_7) << Qt::KeyboardModifiers() << int('7') << 0;
    // Shift counts 1, Ctrl 2 and Alt 4, so Ctrl+Alt is 6; F5 is 116.
    QTest::newRow("ctrl+alt+F5") << int(Qt::Key_F5)
                                 << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::AltModifier)
                                 << 116 << 6;
    QTest::newRow("left") << int(Qt::Key_Left) << Qt::KeyboardModifiers() << 37 << 0;
    QTest::newRow("delete") << int(Qt::Key_Delete) << Qt::KeyboardModifiers() << 46 << 0;
    QTest::newRow("backspace") << int(Qt::Key_Backspace) << Qt::KeyboardModifiers() << 8 << 0;
    QTest::newRow("escape") << int(Qt::Key_Escape) << Qt::KeyboardModifiers() << 27 << 0;
    // A key without a code is still reported, with 0, since the test needs an entry in both lists.
    QTest::newRow("unmapped") << int(Qt::Key_Print) << Qt::KeyboardModifiers() << 0 << 0;
}

void tst_TextInput::keyDownAndKeyUpCodes()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, keyCode);
    QFETCH(int, shift);

    TextInput control;
    QList<QPair<int, int>> down, up;
    connect(&control, &TextInput::KeyDown, &control, [&](short& code, short& mask) {
        down.append({code, mask});
    });
    connect(&control, &TextInput::KeyUp, &control, [&](short& code, short& mask) {
        up.append({code, mask});
    });

    // QTest presses the modifier keys first and lets them go last.
    QTest::keyClick(box(&control), Qt::Key(key), modifiers);
    QVERIFY(!down.isEmpty() && !up.isEmpty());
    // For Shift+A the first press is that of Shift itself; the last press and the first release
    // are A's, both with 65 and 1.
    QCOMPARE(down.last(), qMakePair(keyCode, shift));
    QCOMPARE(up.first(), qMakePair(keyCode, shift));
}

void tst_TextInput::keyDownZeroCancelsEditingKey()
{
    TextInput control;
    // With the cursor in front, Delete would leave ext1 if it got through.
    box(&control)->setCursorPosition(0);
    connect(&control, &TextInput::KeyDown, &control, [](short& code, short&) {
        if (code == 46)
            code = 0;
    });
    QTest::keyClick(box(&control), Qt::Key_Delete);
    QCOMPARE(control.Text(), QStringLiteral("Text1"));
    // Other keys still work.
    QTest::keyClick(box(&control), Qt::Key_End);
    QTest::keyClick(box(&control), Qt::Key_Backspace);
    QCOMPARE(control.Text(), QStringLiteral("Text"));
}

void tst_TextInput::mouseEventsInTwips()
{
    Form form;
    QVERIFY(form.show());
    QLineEdit* edit = box(form.first);
    QStringList events;
    const auto record = [&](const char* name) {
        // The returned handler copies name, a parameter that is gone by the time a signal comes,
        // and refers to events, which outlives the clicks.
        return [&events, name](short& button, short& shift, float& x, float& y) {
            events
                << QStringLiteral("%1 %2 %3 %4 %5").arg(name).arg(button).arg(shift).arg(x).arg(y);
        };
    };
    connect(form.first, &TextInput::MouseDown, form.first, record("MouseDown"));
    connect(form.first, &TextInput::MouseUp, form.first, record("MouseUp"));
    connect(form.first, &TextInput::Click, form.first, [&] { events << "Click"; });
    connect(form.first, &TextInput::DblClick, form.first, [&] { events << "DblClick"; });

    QTest::mouseClick(edit, Qt::LeftButton, Qt::ShiftModifier, QPoint(3, 4));
    // Positions are in twips, 15 to a pixel: (3, 4) becomes 45 and 60. The first 1 is the left
    // button, the second the Shift key.
    QCOMPARE(events, QStringList({"MouseDown 1 1 45 60", "MouseUp 1 1 45 60", "Click"}));

    // Qt's double click: press, release, double-click press, release.
    events.clear();
    QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(3, 4));
    QTest::mouseDClick(edit, Qt::LeftButton, {}, QPoint(3, 4));
    // On a widget mouseDClick sends just the double-click press, so its release is sent
    // separately.
    QTest::mouseRelease(edit, Qt::LeftButton, {}, QPoint(3, 4));
    // The second press comes as DblClick in place of MouseDown, and its release brings no second
    // Click.
    QCOMPARE(events, QStringList({"MouseDown 1 0 45 60", "MouseUp 1 0 45 60", "Click", "DblClick",
                                  "MouseUp 1 0 45 60"}));

    events.clear();
    QTest::mouseClick(edit, Qt::RightButton, Qt::ControlModifier, QPoint(2, 1));
    QCOMPARE(events, QStringList({"MouseDown 2 2 30 15", "MouseUp 2 2 30 15"}));
}

void tst_TextInput::minimumHeightAndFill()
{
    TextInput control;
    control.show();
    control.resize(150, 10);
    // Heights under 20 are raised to 20, while the width is taken as given, down to the 7 below.
    QCOMPARE(control.size(), QSize(150, 20));
    QCOMPARE(box(&control)->geometry(), control.rect());

    control.resize(7, 45);
    QCOMPARE(control.size(), QSize(7, 45));
    QCOMPARE(box(&control)->geometry(), control.rect());
}

void tst_TextInput::persistenceRoundTrip()
{
    QVariantMap bag;
    TextInput fresh;
    fresh.WriteProperties(bag);
    // A control at its defaults writes nothing; on failure the message lists the names that were
    // written.
    QVERIFY2(bag.isEmpty(), qPrintable(bag.keys().join(',')));

    TextInput source;
    source.setBackColor(0x000000FF);
    source.setForeColor(0x00FF0000);
    source.setEnabledProperty(false);
    source.setFontProperty(QFont(QStringLiteral("Serif"), 15));
    source.setAppearance(0);
    source.setAlignment(2);
    source.setText(QString()); // the windows design it empty
    source.setIsStyle(0);
    source.setIsColorGetFocus(0x00123456);
    source.setIsChangeColorGetFocus(false);
    source.WriteProperties(bag);
    // Each persisted property was changed above, so each has its entry; the empty text counts as a
    // change from Text1 and must not be dropped as missing.
    QCOMPARE(bag.size(), TextInput::persistedPropertyNames().size());

    TextInput target;
    QSignalSpy changed(&target, &TextInput::PropertyChanged);
    target.ReadProperties(bag);
    QCOMPARE(changed.count(), 0);
    for (const QString& name : TextInput::persistedPropertyNames())
        QCOMPARE(target.property(name.toLatin1().constData()),
                 source.property(name.toLatin1().constData()));
    QCOMPARE(baseColour(&target), QColor(Qt::red));

    // Names missing from the bag take their defaults, the font inherited from the form.
    target.ReadProperties(QVariantMap());
    for (const QString& name : TextInput::persistedPropertyNames())
        QCOMPARE(target.property(name.toLatin1().constData()),
                 fresh.property(name.toLatin1().constData()));
    // Qt sets WA_SetFont when a widget is given a font of its own. Cleared, it lets the box follow
    // its parent's font again.
    QVERIFY(!box(&target)->testAttribute(Qt::WA_SetFont));
}

QTEST_MAIN(tst_TextInput)
#include "tst_textinput.moc"
