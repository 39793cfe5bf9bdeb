#pragma once

// Object names "frmBuild" (the courseware builder) and "能力测验2" (the exercise set builder).

// The two builders: the find window's search row and result list with a check box in front
// of every row, and a build button that copies the ticked items into a new folder on the
// desktop and offers to present it. One class serves both.

#include "controls/BusyCloseGuard.h"

#include <QPointer>
#include <QWidget>

class ItemPopupMenu;
class PreviewPane;
class QPushButton;
class ResultListView;
class SearchRow;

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

    SearchRow* searchRow() const { return m_row; }
    ResultListView* lvw() const { return m_lvw; }
    QPushButton* cmdBuild() const { return m_cmdBuild; }
    // The item commands of the courseware builder; the exercise builder has none.
    ItemPopupMenu* commands() const { return m_commands; }
    PreviewPane* preview() const { return m_preview; }

    // The find command (for exercises: only the items titled "习题"), which is also the
    // refresh after a delete. False when the query failed (the user has been told).
    bool Find();
    // Copies the ticked rows, in the list's order, into a new folder and offers to show it.
    void Build();

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void showAndRaise();
    void setBuilding(bool building);
    void arrange();

    Kind m_kind;
    QString& m_lastBuildFolder;
    SearchRow* m_row = nullptr;
    ResultListView* m_lvw = nullptr;
    QPushButton* m_cmdBuild = nullptr;
    ItemPopupMenu* m_commands = nullptr;
    PreviewPane* m_preview = nullptr;
    bool m_placed = false;
    BusyCloseGuard m_guard; // while building

    static QPointer<BuilderWindow> s_open[2];
};
