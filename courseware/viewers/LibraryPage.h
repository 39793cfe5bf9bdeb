#pragma once

// The page the web view shows library material in. It shows no dialogs of its own (a page's
// alerts, questions and prompts go unseen), opens no windows, offers no files to a page,
// grants no permission (camera, microphone, location, notifications, screen, file system,
// protocol handlers), and follows a link only to what its profile's request filter lets
// through.

#include <QWebEnginePage>

class PageRequestFilter;

class LibraryPage final : public QWebEnginePage
{
    Q_OBJECT

public:
    LibraryPage(QWebEngineProfile* profile, PageRequestFilter* filter, QObject* parent);

Q_SIGNALS:
    void navigationRefused(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
    QStringList chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) override
    {
        return {};
    }
    void javaScriptAlert(const QUrl&, const QString&) override {}
    bool javaScriptConfirm(const QUrl&, const QString&) override { return false; }
    bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override
    {
        return false;
    }

private:
    PageRequestFilter* m_filter;
};
