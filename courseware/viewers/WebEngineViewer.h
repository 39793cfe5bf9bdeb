#pragma once

// The web view of the players (the control usrWeb): shows a file through the page renderer
// (PageRenderer), which picks the engine for it: office documents in place (editable, and
// saved back by SaveN) or as their PDF previews, PDF, pictures, texts, video and sound, and web
// pages and Flash movies in the sandboxed web engine. Whatever cannot be shown gives one line
// in the view instead, "无法显示“NAME”:why". Nothing here waits on the window thread: the
// renderer reports through onShown, after LoadFiel has returned, for the file shown last (a
// file replaced by the next one before it was shown is not reported), once the file is
// painted on the screen.

#include "courseware/Viewers.h"

#include <QWidget>

class PageRenderer;
class QLabel;
class QStackedLayout;

class WebEngineViewer final : public QWidget, public WebViewer
{
    Q_OBJECT

public:
    explicit WebEngineViewer(QWidget* parent);

    QWidget* widget() override { return this; }
    void N() override;
    void LoadFiel(const QString& path) override;
    void SaveN(SavedCallback done) override;
    QString shownFile() const override { return m_file; }
    bool isModified() const override;

private:
    void showLine(const QString& text);
    void fail(const QString& problem);
    // onShown, once the caller of LoadFiel has returned, and only if no other file came since.
    void report(bool ok, const QString& problem);

    QStackedLayout* m_stack;
    PageRenderer* m_renderer;
    QLabel* m_message;
    QString m_file;
    quint64 m_generation = 0;
};
