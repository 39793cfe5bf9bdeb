#pragma once

// Object names "frmBuild" (the courseware builder) and "能力测验2" (the exercise set builder).

// The two builders: the find window's search row and result list with a check box in front
// of every row, and a build button that copies the ticked items into a new folder on the
// desktop and offers to present it. One class serves both.

#include <QWidget>

class BuilderWindow : public QWidget
{
    Q_OBJECT

public:
    enum class Kind
    {
        Courseware, // " 新建课件", builds "生成的积件文件夹" folders for the presentation player
        Exercises, // "能力测验2", builds "能力测验" folders for the exercise viewer
    };

    // The open builder of that kind, brought forward, or a new one. lastBuildFolder is where
    // a build leaves its folder for the player it opens; it must outlive the window.
    static BuilderWindow* showBuilder(Kind kind, QString& lastBuildFolder);

    BuilderWindow(Kind kind, QString& lastBuildFolder);
    ~BuilderWindow() override;

    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
    QString& m_lastBuildFolder;
};
