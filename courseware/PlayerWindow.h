#pragma once

// Object names "frmDemo" (the presentation player) and "习题" (the exercise viewer).

// The two windows that present a folder that a build has just made: the file list on the
// left, a viewer to its right, and along the bottom the auto-play switch and the previous,
// next and close buttons. The presentation player adds a kind filter and picks the viewer by
// the file's type; the exercise viewer shows every file in the web view and can save the
// office document shown. One class serves both.
//
// For a teacher at a projector: F11 or "全屏" fills the screen and Esc leaves it; with the
// focus in the file list, on a kind option or on the bar, the arrow keys and Page Up / Page
// Down go to the previous and next file (a presenter's remote sends those); with the focus in
// the document shown (the caret in an office document, a PDF or web page, a text) those keys,
// Home, End and Space are the document's own. Space elsewhere plays or pauses what the object
// container shows; while auto-play runs, a label counts down to the next file.
//
// A document changed here is never left without a word: going to another file (the buttons,
// the list, auto-play) and closing the window first ask whether to save it, and go on only
// once it has been saved or the change is given up; 取消 or a failed save stays on it.

#include <QPointer>
#include <QWidget>
#include <functional>

class ObjectViewer;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QShortcut;
class QTimer;
class WebViewer;

class PlayerWindow : public QWidget
{
    Q_OBJECT

public:
    enum class Mode
    {
        Presentation, // "frmDemo", not modal, one instance
        Exercises,    // "习题", modal
    };

    // Shows the presentation player, not modal. A new window takes its folder from
    // lastBuildFolder and empties it; an open one only comes forward, keeping its folder.
    static PlayerWindow* showPresentation(QString& lastBuildFolder, QWidget* owner);
    // Shows the exercise viewer on the folder in lastBuildFolder (emptied) and returns when
    // it has been closed.
    static void execExercises(QString& lastBuildFolder, QWidget* owner);

    // Takes the folder from lastBuildFolder and empties it. The presentation player is a
    // window of its own (owner only places it, so that closing the builder leaves it open);
    // the exercise viewer is a tool window over its owner.
    PlayerWindow(Mode mode, QString& lastBuildFolder, QWidget* owner);
    ~PlayerWindow() override;

    Mode mode() const { return m_mode; }
    QString shownFolder() const { return m_folder; }
    // The kind filter's option chosen, KindOption::Folder to KindOption::Office; always the
    // folder in the exercise viewer.
    int kindOption() const { return m_option; }
    // The selected entry of the file list, -1 for none.
    int selectedIndex() const;

public slots:
    // Chooses an option of the kind filter, as a click on its button does.
    void chooseKindOption(int option);
    // The next file; the first one when none is selected; nothing after the last. A changed
    // document shown is asked about first.
    void showNext();
    // The previous file; nothing on the first one or when none is selected.
    void showPrevious();
    void setAutoPlay(bool on);
    // One auto-play step: the same as showNext.
    void tick();
    void setFullScreenShown(bool on);
    void saveShownDocument();
    // Closes the window once the documents shown may be left (at once, or once a save the
    // teacher asked for has ended) and then calls closed; nothing when the teacher stays.
    void closeThen(const std::function<void()>& closed);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What leaving the documents shown comes to.
    enum class Leaving
    {
        Now,   // nothing changed, or the change given up: go on at once
        Later, // being saved: goOn or stay is called once the save has ended
        Stay,  // 取消, or a save under way
    };

    // Asks about each changed document shown whether to save it before it is left; 取消 and a
    // failed save also end auto-play.
    Leaving leaveDocuments(const std::function<void()>& goOn, const std::function<void()>& stay);
    // Goes on or stays as leaving came to; Later does nothing yet.
    void follow(Leaving leaving, const std::function<void()>& goOn,
                const std::function<void()>& stay);
    // The file list's selection changed: the selected file is presented once the document
    // shown may be left, else the selection goes back to the file shown.
    void selectionChanged();
    // Presents the file of row (again, when it is shown) once the document shown may be left.
    void goTo(int row);
    void pauseAutoPlay();
    void resumeAutoPlay();
    void buildBar();
    void addShortcuts();
    void arrange();
    void fillList(const QString& patterns);
    void select(int row);
    void presentSelected();
    void togglePlayback();
    void updateCountdown();
    void placeOnOwner();

    Mode m_mode;
    QString m_folder;
    QPointer<QWidget> m_owner;
    int m_option;
    int m_rowAtPress = -1;
    // The entry whose file the viewers show, -1 when it is not listed.
    int m_shownRow = -1;
    bool m_restoring = false; // the selection is put back, nothing is presented
    bool m_saving = false;    // a save runs that leaving waits for

    QListWidget* m_f1 = nullptr;
    ObjectViewer* m_web = nullptr;
    WebViewer* m_wwW = nullptr;
    QWidget* m_picture1 = nullptr;
    QGroupBox* m_fra = nullptr;
    QButtonGroup* m_opt = nullptr;
    QCheckBox* m_chk = nullptr;
    QLabel* m_lblCountdown = nullptr;
    QPushButton* m_command1 = nullptr;
    QPushButton* m_cmdFullScreen = nullptr;
    QShortcut* m_leaveFullScreen = nullptr;
    QTimer* m_timer1 = nullptr;
    QTimer* m_countdown = nullptr;
};
