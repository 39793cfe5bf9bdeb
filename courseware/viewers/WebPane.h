#pragma once

// Web pages and Flash movies in the web engine, and nothing else: the engine, its profiles and
// the program's scheme start with the first pane, which the renderer makes only when it first
// has a web page or a movie to show (the engine's processes cost hundreds of megabytes and a
// second to start). Library material is held to its own folder: it is shown through the
// program's own scheme in a profile without file or network access (LibraryPageProfile),
// Flash in a profile that reaches only the player page of ours, Ruffle, and the one movie
// played. shown() comes once the page has loaded and the engine has drawn a frame of it (a
// movie once Ruffle says that it plays), failed() with why it cannot be shown.

#include <QUrl>
#include <QWidget>

class LibraryPage;
class LibraryPageProfile;
class QWebEngineLoadingInfo;
class QWebEnginePage;
class QWebEngineView;

class WebPane final : public QWidget
{
    Q_OBJECT

public:
    explicit WebPane(QWidget* parent);
    ~WebPane() override;

    // A web page through the program's scheme.
    void showPage(const QString& path);
    void playFlash(const QString& path);
    // The blank page; what the last file could reach, it reaches no more.
    void clear();

Q_SIGNALS:
    void shown();
    void failed(const QString& problem);

private:
    enum class State
    {
        Blank,
        Loading,
        AwaitingFrame,
        Shown,
        Failed
    };

    void navigate(const QUrl& address, QWebEnginePage* page);
    void loadingChanged(const QWebEngineLoadingInfo& info);
    void pageTitle(const QString& title);
    // The page has loaded: shown once the engine has drawn a frame of it.
    void awaitFrame();
    void fail(const QString& problem);

    LibraryPageProfile* m_pages;   // web pages
    LibraryPageProfile* m_players; // Flash, in pages of ours
    QWebEngineView* m_view;
    LibraryPage* m_page;
    LibraryPage* m_playerPage;
    State m_state = State::Blank;
    bool m_flash = false;
    QUrl m_address; // what the view is loading for the file
    // The address is a page of ours that says through its title whether it shows the file.
    bool m_reportsByTitle = false;
    QUrl m_refused; // where a page last wanted to go and was not let
    quint64 m_generation = 0;
};
