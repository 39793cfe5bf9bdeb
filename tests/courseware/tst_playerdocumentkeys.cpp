// The exercise viewer on the real viewer module, with an office document edited in place: with
// the focus in the document the paging keys are the document's own (they reach the document
// view and the file shown stays; so do a text's), and with the file list
// focused Right goes to the next file, asking first once a letter typed has changed the
// document.
// One document opened by LibreOffice serves every key: opening it is what takes the time.

#include "core/Messages.h"
#include "courseware/PlayerWindow.h"
#include "courseware/Viewers.h"
#include "support/OfficeSamples.h"
#include "support/TestWorld.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QListWidget>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

namespace {

// The keys a widget was sent, as they arrived.
class KeysSeen final : public QObject
{
public:
    QList<int> keys;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            keys << static_cast<QKeyEvent*>(event)->key();
        }
        return false;
    }
};

QByteArray digest(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly)
               ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
               : QByteArray();
}

} // namespace

class tst_PlayerDocumentKeys : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pagingKeysStayInTheDocumentShown();

private:
    QTemporaryDir m_cache;
    QTemporaryDir m_samples;
};

void tst_PlayerDocumentKeys::initTestCase()
{
    qputenv("XDG_CACHE_HOME", m_cache.path().toUtf8());
    ViewerFactory::instance();
    QVERIFY(ViewerModuleLoaded());
    const QString problem =
        OfficeSamples::Make(m_samples.path(), m_cache.filePath(QStringLiteral("lo")));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void tst_PlayerDocumentKeys::pagingKeysStayInTheDocumentShown()
{
    TestWorld world;
    const QString folder = world.path(QStringLiteral("desktop/admin生成的习题文件夹"));
    world.writeFile(QStringLiteral("desktop/admin生成的习题文件夹/一.txt"), "1");
    world.writeFile(QStringLiteral("desktop/admin生成的习题文件夹/龙.txt"), "3");
    const QString document = QDir(folder).filePath(OfficeSamples::kText);
    QVERIFY(QFile::copy(m_samples.filePath(OfficeSamples::kText), document));
    const QByteArray original = digest(document);

    QWidget owner;
    owner.show();
    QString lastBuildFolder = folder;
    PlayerWindow w(PlayerWindow::Mode::Exercises, lastBuildFolder, &owner);
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    auto* f1 = w.findChild<QListWidget*>(QStringLiteral("f1"));
    QVERIFY(f1);
    QCOMPARE(f1->item(1)->text(), OfficeSamples::kText);
    f1->setFocus();
    f1->setCurrentRow(1);
    // The web view's own: the object container has one too.
    QWidget* web = w.findChild<QWidget*>(QStringLiteral("wwW"));
    QVERIFY(web);
    auto* view = web->findChild<QAbstractScrollArea*>(QStringLiteral("OfficeDocument"));
    QVERIFY(view);
    QSignalSpy painted(view, SIGNAL(repainted()));
    QTRY_VERIFY_WITH_TIMEOUT(view->isVisible() && !painted.isEmpty(), 120000);

    // The caret in the document, as after the teacher's click in it.
    view->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), view);
    KeysSeen seen;
    view->installEventFilter(&seen);
    const QList<int> keys = {Qt::Key_Left, Qt::Key_Right, Qt::Key_Home,     Qt::Key_End,
                             Qt::Key_Down, Qt::Key_Up,    Qt::Key_PageDown, Qt::Key_PageUp};
    for (int key : keys) {
        // As the keyboard sends it: to the window, through its shortcuts.
        QTest::keyClick(w.windowHandle(), Qt::Key(key));
    }
    QCOMPARE(seen.keys, keys);
    QCOMPARE(w.selectedIndex(), 1);
    QVERIFY(view->isVisible());
    QCOMPARE(world.dialogs.prompts(), QStringList());

    // A letter typed changes the document: from the list Right asks before it goes on to the
    // next file, and 否 leaves the file as it was.
    QSignalSpy changed(view, SIGNAL(modifiedChanged(bool)));
    QTest::keyClick(w.windowHandle(), Qt::Key_X);
    QTRY_VERIFY_WITH_TIMEOUT(!changed.isEmpty() && changed.last().first().toBool(), 30000);
    f1->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), f1);
    world.dialogs.answer(Msg::No);
    QTest::keyClick(w.windowHandle(), Qt::Key_Right);
    QCOMPARE(world.dialogs.prompts(),
             QStringList{QStringLiteral("是否保存对“%1”的修改?").arg(OfficeSamples::kText)});
    QCOMPARE(w.selectedIndex(), 2);
    QTRY_VERIFY(!view->isVisible());
    QCOMPARE(digest(document), original);

    // The text now shown keeps the keys as well.
    QWidget* page = web->findChild<QWidget*>(QStringLiteral("textView"));
    QVERIFY(page);
    QTRY_VERIFY(page->isVisible());
    page->setFocus();
    QTRY_VERIFY(page->isAncestorOf(QApplication::focusWidget()) ||
                QApplication::focusWidget() == page);
    for (int key : {Qt::Key_Left, Qt::Key_PageUp, Qt::Key_Right}) {
        QTest::keyClick(w.windowHandle(), Qt::Key(key));
    }
    QCOMPARE(w.selectedIndex(), 2);
}

QTEST_MAIN(tst_PlayerDocumentKeys)
#include "tst_playerdocumentkeys.moc"
