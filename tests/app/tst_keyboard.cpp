// Every window of the program works from the keyboard and keeps its layout on a screen that Qt
// scales (run a second time at QT_SCALE_FACTOR=2): the tab chain reaches every control in
// reading order, every button has an access key or is the default, Esc closes the dialogs, the
// menus' Ctrl shortcuts reach their commands, and no button or label is cut off.

#include "app/AboutDialog.h"
#include "app/MainWindow.h"
#include "core/Seams.h"
#include "courseware/BuilderWindow.h"
#include "courseware/PlayerWindow.h"
#include "library/FindWindow.h"
#include "library/ImportWindow.h"
#include "storage/Settings.h"
#include "storage/SharedState.h"
#include "support/TestWorld.h"
#include "users/LoginDialog.h"
#include "users/UsageLogDialog.h"
#include "users/UserWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <memory>
#include <vector>

namespace {

using MakeWindow = std::function<QWidget*(TestWorld&)>;

// A control the keyboard can reach: shown, usable, and taking focus by Tab.
bool reachable(const QWidget* w, const QWidget* window)
{
    return w->isVisibleTo(window) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
           w->window() == window;
}

// The tab chain from the first control of window, once round.
QList<QWidget*> tabChain(QWidget* window)
{
    QList<QWidget*> chain;
    QWidget* w = window;
    for (int guard = 0; guard < 500; ++guard) {
        w = w->nextInFocusChain();
        if (w == window) {
            break;
        }
        // A composite control (a combo box's line edit) is reached through its owner.
        if (reachable(w, window) && !w->focusProxy() &&
            !(w->parentWidget() && w->parentWidget()->focusProxy() == w) && !chain.contains(w)) {
            chain << w;
        }
    }
    return chain;
}

QString describe(const QWidget* w)
{
    const auto* b = qobject_cast<const QAbstractButton*>(w);
    const auto* l = qobject_cast<const QLabel*>(w);
    return QStringLiteral("%1 %2 \"%3\"")
        .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(),
             b   ? b->text()
             : l ? l->text()
                 : QString());
}

QRect placeIn(const QWidget* w, const QWidget* window)
{
    return QRect(w->mapTo(window, QPoint(0, 0)), w->size());
}

} // namespace

class tst_Keyboard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void windows_data();
    void everyButtonHasAnAccessKeyOrIsTheDefault();
    void tabChainReachesEveryControlInReadingOrder_data() { windows_data(); }
    void tabChainReachesEveryControlInReadingOrder();
    void nothingIsCutOffOrBlurred_data() { windows_data(); }
    void nothingIsCutOffOrBlurred();
    void escClosesTheDialogs_data();
    void escClosesTheDialogs();
    void everyButtonHasAnAccessKeyOrIsTheDefault_data() { windows_data(); }
    void menuShortcutsTriggerTheirCommands_data();
    void menuShortcutsTriggerTheirCommands();

private:
    QWidget* show(const MakeWindow& make);
    std::unique_ptr<TestWorld> m_world;
    QPointer<QWidget> m_window;
};

void tst_Keyboard::cleanup()
{
    // Deleting one window may delete others it owns.
    QList<QPointer<QWidget>> windows{m_window};
    for (QWidget* w : QApplication::topLevelWidgets()) {
        windows << w;
    }
    for (const QPointer<QWidget>& w : windows) {
        delete w.data();
    }
    m_world.reset();
}

void tst_Keyboard::windows_data()
{
    QTest::addColumn<MakeWindow>("make");
    QTest::newRow("login") << MakeWindow([](TestWorld&) -> QWidget* {
        auto* w = new LoginDialog;
        w->loadWindow();
        return w;
    });
    QTest::newRow("users") << MakeWindow([](TestWorld&) -> QWidget* { return new UserWindow; });
    QTest::newRow("log") << MakeWindow([](TestWorld&) -> QWidget* { return new UsageLogDialog; });
    QTest::newRow("about") << MakeWindow([](TestWorld&) -> QWidget* { return new AboutDialog; });
    QTest::newRow("import") << MakeWindow([](TestWorld&) -> QWidget* {
        return new ImportWindow(QStringLiteral("导入图片"), QStringLiteral("*.png;*.jpg"), 3);
    });
    QTest::newRow("find") << MakeWindow(
        [](TestWorld&) -> QWidget* { return FindWindow::instance(); });
    QTest::newRow("courseware builder") << MakeWindow([](TestWorld&) -> QWidget* {
        static QString last;
        return BuilderWindow::showBuilder(BuilderWindow::Kind::Courseware, last);
    });
    QTest::newRow("exercise builder") << MakeWindow([](TestWorld&) -> QWidget* {
        static QString last;
        return BuilderWindow::showBuilder(BuilderWindow::Kind::Exercises, last);
    });
    QTest::newRow("player") << MakeWindow([](TestWorld& world) -> QWidget* {
        static QString last;
        last = world.path(QStringLiteral("desktop/admin生成的积件文件夹"));
        world.writeFile(QStringLiteral("desktop/admin生成的积件文件夹/欧姆定律.txt"), "U=IR");
        return PlayerWindow::showPresentation(last, nullptr);
    });
}

QWidget* tst_Keyboard::show(const MakeWindow& make)
{
    m_world = std::make_unique<TestWorld>();
    m_world->makeLibrary();
    Shared().CurrentUserName = QStringLiteral("admin");
    Shared().CurrentUserLevel = QStringLiteral("1");
    Shared().LoginSucceeded = true;
    QWidget* w = make(*m_world);
    m_window = w;
    w->show();
    if (!QTest::qWaitForWindowExposed(w)) {
        qWarning("the window did not show");
    }
    return w;
}

void tst_Keyboard::everyButtonHasAnAccessKeyOrIsTheDefault()
{
    QFETCH(MakeWindow, make);
    QWidget* window = show(make);
    // The key is a mark in the caption or, where the caption has no letter to mark, an
    // Alt+letter shortcut; no two buttons of one window share a key.
    QSet<QString> keys;
    for (QPushButton* b : window->findChildren<QPushButton*>()) {
        if (!b->isVisibleTo(window) || b->window() != window) {
            continue;
        }
        const QString key = b->shortcut().isEmpty() ? QKeySequence::mnemonic(b->text()).toString()
                                                    : b->shortcut().toString();
        QVERIFY2(!key.isEmpty() || b->isDefault(), qPrintable(describe(b)));
        if (!key.isEmpty()) {
            QVERIFY2(!keys.contains(key), qPrintable(describe(b) + u' ' + key));
            keys.insert(key);
        }
    }
}

void tst_Keyboard::tabChainReachesEveryControlInReadingOrder()
{
    QFETCH(MakeWindow, make);
    QWidget* window = show(make);
    const QList<QWidget*> chain = tabChain(window);
    QVERIFY(!chain.isEmpty());
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
        if (reachable(b, window) && !qobject_cast<QRadioButton*>(b)) {
            QVERIFY2(chain.contains(b), qPrintable(describe(b)));
        }
    }
    // Reading order: a control never lies wholly above the one before it, unless the chain
    // starts a new column to the right of it.
    for (int i = 1; i < chain.size(); ++i) {
        const QRect before = placeIn(chain[i - 1], window);
        const QRect now = placeIn(chain[i], window);
        const bool above = now.bottom() < before.top();
        const bool newColumn = now.left() > before.right();
        QVERIFY2(!above || newColumn,
                 qPrintable(describe(chain[i - 1]) + QStringLiteral(" → ") + describe(chain[i])));
    }
}

void tst_Keyboard::nothingIsCutOffOrBlurred()
{
    QFETCH(MakeWindow, make);
    QWidget* window = show(make);
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window) || w->window() != window) {
            continue;
        }
        const auto* button = qobject_cast<QAbstractButton*>(w);
        const auto* label = qobject_cast<QLabel*>(w);
        // A picture is drawn for the screen's pixel density, not scaled up from a smaller one.
        if (label && !label->pixmap().isNull()) {
            QVERIFY2(label->pixmap().devicePixelRatio() >= w->devicePixelRatioF(),
                     qPrintable(describe(w)));
        }
        if (!(button && !button->text().isEmpty()) &&
            !(label && !label->text().isEmpty() && !label->wordWrap() &&
              label->pixmap().isNull())) {
            continue;
        }
        // Its text fits: the whole caption (the access key's mark is not drawn) beside the
        // indicator of a check or radio button, in the control's own font.
        const QFontMetrics metrics(w->font());
        QString text = button ? button->text() : label->text();
        text.remove(u'&');
        int need = metrics.horizontalAdvance(text) + (button ? 4 : 0);
        if (qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w)) {
            need = w->sizeHint().width();
        }
        QVERIFY2(w->width() >= need && w->height() >= metrics.height() - 1,
                 qPrintable(describe(w) + QStringLiteral(" %1x%2 needs %3x%4")
                                              .arg(w->width())
                                              .arg(w->height())
                                              .arg(need)
                                              .arg(metrics.height())));
        // ... and stay inside its parent.
        if (QWidget* parent = w->parentWidget()) {
            QVERIFY2(parent->rect().contains(w->geometry()) || parent == window,
                     qPrintable(describe(w) + QStringLiteral(" leaves ") + parent->objectName()));
        }
    }
}

void tst_Keyboard::escClosesTheDialogs_data()
{
    QTest::addColumn<MakeWindow>("make");
    QTest::addColumn<bool>("endsTheProgram");
    QTest::newRow("login") << MakeWindow([](TestWorld&) -> QWidget* {
        auto* w = new LoginDialog;
        w->loadWindow();
        return w;
    }) << true;
    QTest::newRow("log") << MakeWindow([](TestWorld&) -> QWidget* { return new UsageLogDialog; })
                         << false;
    QTest::newRow("about") << MakeWindow([](TestWorld&) -> QWidget* { return new AboutDialog; })
                           << false;
}

void tst_Keyboard::escClosesTheDialogs()
{
    QFETCH(MakeWindow, make);
    QFETCH(bool, endsTheProgram);
    QWidget* window = show(make);
    Shared().LoginSucceeded = false;
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window,
                    Qt::Key_Escape);
    if (endsTheProgram) {
        // The login window's Esc is its Cancel: the program ends the orderly way.
        QCOMPARE(m_world->platform.endReasons, QStringList{QStringLiteral("login cancelled")});
    } else {
        QTRY_VERIFY(m_window.isNull() || !m_window->isVisible());
    }
}

void tst_Keyboard::menuShortcutsTriggerTheirCommands_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<char>("key");
    const QList<std::pair<const char*, char>> items = {
        {"mnu_UserSetting", 'A'}, {"mnu_LoginAgain", 'B'}, {"mnu_AddFolder", 'C'},
        {"mnuInfo(0)", 'F'},      {"mnuInfo(1)", 'I'},     {"mnuInfo(2)", 'O'},
        {"mnuInfo(3)", 'P'},      {"mnu_AddText", 'D'},    {"mnu_AddImage", 'E'},
        {"mnu_AddMedia", 'G'},    {"mnu_AddSound", 'H'},   {"mnu_AddOffice", 'R'},
        {"mnu_BroFolder", 'Q'},   {"mnuInfo1(0)", 'S'},    {"mnuInfo1(1)", 'T'},
        {"mnuInfo1(2)", 'U'},     {"mnuInfo1(3)", 'V'},    {"mnu_BroText", 'J'},
        {"mnu_BroImage", 'K'},    {"mnu_BroMedia", 'L'},   {"mnu_BroSound", 'M'},
        {"mnu_BroOffice", 'N'},   {"mnu能力", 'X'},        {"mnu_Weave", 'Z'},
        {"mnu_Find", 'W'}};
    for (const auto& [item, key] : items) {
        QTest::newRow(item) << QString::fromUtf8(item) << key;
    }
}

// Ctrl and the letter, pressed anywhere in the main window, runs the command and no other: a
// key that two actions claimed would run neither.
void tst_Keyboard::menuShortcutsTriggerTheirCommands()
{
    QFETCH(QString, item);
    QFETCH(char, key);
    auto* main = new MainWindow;
    show([main](TestWorld&) -> QWidget* { return main; });
    QVERIFY(QTest::qWaitForWindowActive(main));
    QList<QAction*> actions = main->findChildren<QAction*>();
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (QAction* a : actions) {
        // Only the key's way to the action is under test here, not what the command opens.
        QObject::disconnect(a, &QAction::triggered, main, nullptr);
        spies.push_back(std::make_unique<QSignalSpy>(a, &QAction::triggered));
    }
    QTest::keyClick(main, Qt::Key(key), Qt::ControlModifier);
    for (int i = 0; i < actions.size(); ++i) {
        QCOMPARE(spies[size_t(i)]->size(), actions[i]->objectName() == item ? 1 : 0);
    }
}

QTEST_MAIN(tst_Keyboard)
#include "tst_keyboard.moc"
