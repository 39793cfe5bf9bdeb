#pragma once

// Object name "mdiFrm".

#include <QMainWindow>
#include <QPointer>
#include <functional>

class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QTimer;
class AboutDialog;
class BackgroundContentReader;

// The main window: a frame for the child windows, with the menus that reach every other
// window, a clock in the status bar, and the only orderly ways out of the program.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);

    QMdiArea* mdiArea() const { return m_area; }
    // A menu item or top menu by its name ("mnu_AddImage", "mnuInfo(0)", "mulog", ...).
    QAction* menuItem(const QString& name) const;
    QTimer* clockTimer() const { return m_timer; }
    // Says something once in the status bar, for a minute, in place of the clock.
    void showNotice(const QString& text);

    // Shows in the status bar how many items' texts the reader has still to read, while any
    // wait; the window owns the reader from now on.
    void followContentReading(BackgroundContentReader* reader);
    QLabel* contentWaitingLabel() const { return m_contentWaiting; }

    // Writes the usage record of this run.
    void OVerU();

    void Exit();
    void LoginAgain();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Closes the players, each once its changed document has been saved or given up, then
    // calls done; not when a teacher chooses to stay on a document.
    void closePlayersThen(const std::function<void()>& done);

    enum class Command
    {
        Import,
        Browse,
        Users,
        ExerciseBuilder,
        CoursewareBuilder,
        Find,
        Log,
        About,
        Exit,
        LoginAgain,
        CheckLibrary,
        Patterns
    };
    struct Item;

    void buildMenus();
    void hideMenusByLevel();
    void run(const Item& item, const QString& caption);
    void showClock();
    void showUsers();
    void showImport();
    void leaveMenuShortcutsToUs(QMdiSubWindow* child) const;
    void showAbout();
    void showLog();
    void showLibraryCheck();

    QMdiArea* m_area = nullptr;
    QLabel* m_contentWaiting = nullptr;
    QLabel* m_clock = nullptr;
    QTimer* m_timer = nullptr;
    QPointer<QMdiSubWindow> m_users;
    QPointer<AboutDialog> m_about;
};
