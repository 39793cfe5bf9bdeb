#pragma once

// Object names "picPreview" (the pane) and "cmdPreview" (its button).

// The preview pane of the windows with a result list: beside the list, the selected item as a
// picture (a picture, the first page of a PDF or office document, a frame of a video, the first
// frame of a Flash movie) or its first lines (a text), else its icon; for a hit of a find by
// content, the line around the hit below it. A checkable button ("预览", Ctrl+Shift+P) shows and
// hides it; the choice is kept in the settings for every window. Pictures are made on worker
// threads, so the window never waits: a selection that moves on leaves the work for the old one
// unwanted, and its result is dropped.

#include "library/ItemPreview.h"

#include <QFrame>
#include <QFutureWatcher>
#include <atomic>
#include <memory>

class QLabel;
class QPushButton;
class ResultListView;

class PreviewPane : public QFrame
{
    Q_OBJECT

public:
    // A pane for list in window, shown when the settings say so. The window lays the pane out
    // with place() and does so again on toggled().
    PreviewPane(ResultListView* list, QWidget* window);
    ~PreviewPane() override;

    QPushButton* toggle() const { return m_toggle; }
    bool isOn() const;
    void setOn(bool on);

    // Where the list goes out of area, the pane taking the right part of it while it is on; the
    // button sits at the area's top right corner, over the end of the list's header.
    QRect place(const QRect& area);

    // Shows the file at path (empty: nothing), with the hit line under it when there is one.
    void showItem(const QString& path, const QString& hitLine = {});
    QString shownFile() const { return m_file; }
    // What is on the pane for the file now: nothing yet (made meanwhile), a picture, a text,
    // or (Kind::None once shown()) the file's icon.
    ItemPreview::Kind shownKind() const { return m_kind; }
    QImage shownPicture() const { return m_shownPicture; }
    QString shownText() const;
    QString shownHitLine() const;

Q_SIGNALS:
    void toggled(bool on);
    // What the pane shows for path is on it.
    void shown(const QString& path);

private:
    void showSelected();
    void present(const ItemPreview& preview);
    void showPicture(const QImage& picture);
    int edge() const;

    ResultListView* m_list;
    QPushButton* m_toggle;
    QLabel* m_picture;
    QLabel* m_text;
    QLabel* m_hit;
    // Whether the work under way is still wanted; the selection moving on says no.
    std::shared_ptr<std::atomic_bool> m_wanted;
    QFutureWatcher<ItemPreview>* m_work = nullptr;
    QString m_file;
    ItemPreview::Kind m_kind = ItemPreview::Kind::None;
    QImage m_shownPicture;
};
