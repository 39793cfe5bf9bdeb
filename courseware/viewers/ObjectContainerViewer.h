#pragma once

// The object container of the players: shows a file through the page renderer
// (PageRenderer), as the web view does: office documents, PDF, pictures, texts, video and
// sound with their controls, web pages and Flash movies. Only a file that no engine shows
// gets its icon and name and a way to open it with the program the system has for it.

#include "courseware/Viewers.h"

#include <QWidget>

class PageRenderer;
class QLabel;
class QPushButton;
class QStackedLayout;

class ObjectContainerViewer final : public QWidget, public ObjectViewer
{
    Q_OBJECT

public:
    explicit ObjectContainerViewer(QWidget* parent = nullptr);

    QWidget* widget() override { return this; }
    // Reports through onShown once the file is painted on the screen (a video with its first
    // picture, a sound once it plays), or when it cannot be; a video or sound that fails
    // later on reports that too.
    void showFile(const QString& path) override;
    void clear() override;
    void togglePlayback() override;
    QString shownFile() const override { return m_file; }
    bool isModified() const override;
    void save(SavedCallback done) override;

private:
    void showOtherFile(const QString& path);
    void showProblem(const QString& path, const QString& line, const QString& detail = {});
    void report(const QString& path, bool ok, const QString& problem);

    QStackedLayout* m_pages;
    PageRenderer* m_renderer;
    QWidget* m_filePage;
    QLabel* m_fileIcon;
    QLabel* m_fileName;
    QLabel* m_fileKind;
    QPushButton* m_openButton;
    QLabel* m_problem;
    QLabel* m_busy;
    QString m_file;
};
