#pragma once

// Object names "frmDemo" (the presentation player) and "习题" (the exercise viewer).

// The two windows that present a folder that a build has just made: the file list on the
// left, a viewer to its right, and along the bottom the auto-play switch and the previous,
// next and close buttons. The presentation player adds a kind filter and picks the viewer by
// the file's type; the exercise viewer shows every file in the web view and can save the
// office document shown. One class serves both.

#include <QWidget>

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

    PlayerWindow(Mode mode, QString& lastBuildFolder, QWidget* owner);
    ~PlayerWindow() override;

    Mode mode() const { return m_mode; }
    QString shownFolder() const { return m_folder; }

private:
    Mode m_mode;
    QString m_folder;
};
