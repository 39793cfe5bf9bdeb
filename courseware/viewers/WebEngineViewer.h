#pragma once

// The web view of the players (the control usrWeb): a web engine view that shows pictures,
// web pages and PDF itself, office documents in place through LibreOfficeKit (editable, and
// saved back by SaveN; PDF previews that LibreOffice makes when it cannot start), and
// Flash movies through Ruffle. Library material is held to its own folder: it is shown through
// the program's own scheme in a profile without file or network access (LibraryPageProfile),
// Flash, sound and video in a profile that reaches only the player page of ours, Ruffle, and
// the one file played. Whatever cannot be shown gives one line in the view instead,
// "无法显示“NAME”:why". Nothing here waits on the window thread: loading and converting
// report back through onShown, after LoadFiel has returned, for the file shown last (a file
// replaced by the next one before it was shown is not reported). Opening and saving an office
// document in place, too, are answered by kelvastra-office in its own time.

#include "core/Result.h"
#include "courseware/Viewers.h"
#include "courseware/viewers/WebFileKind.h"

#include <QUrl>
#include <QWidget>

class LibraryPage;
class LibraryPageProfile;
class OfficeDocumentView;
class QLabel;
class QStackedLayout;
class QWebEngineLoadingInfo;
class QWebEnginePage;
class QWebEngineView;

class WebEngineViewer final : public QWidget, public WebViewer
{
    Q_OBJECT

public:
    explicit WebEngineViewer(QWidget* parent);
    ~WebEngineViewer() override;

    QWidget* widget() override { return this; }
    void N() override;
    void LoadFiel(const QString& path) override;
    void SaveN(SavedCallback done) override;
    QString shownFile() const override { return m_file; }
    bool isModified() const override;

private:
    enum class State
    {
        Blank,
        Converting,
        Loading,
        Shown,
        Failed
    };

    void openInPlace();
    void shownInPlace();
    void openPreview();
    // Shows a file (the one asked for, or its preview) through the program's scheme.
    void showFromLibrary(const QString& path);
    // Plays a sound or a video in a page of ours.
    void playMedia(const QString& path);
    void navigate(const QUrl& address, QWebEnginePage* page);
    void loadingChanged(const QWebEngineLoadingInfo& info);
    void pageTitle(const QString& title);
    void previewReady(const QString& document, const Result<QString>& preview);
    void showMessage(const QString& text);
    void succeed();
    void fail(const QString& problem);
    // onShown, once the caller of LoadFiel has returned, and only if no other file came since.
    void report(bool ok, const QString& problem);

    QStackedLayout* m_stack;
    LibraryPageProfile* m_pages;   // everything but Flash, sound and video
    LibraryPageProfile* m_players; // Flash, sound and video, in pages of ours
    QWebEngineView* m_view;
    LibraryPage* m_page;
    LibraryPage* m_playerPage;
    QLabel* m_message;
    OfficeDocumentView* m_office;
    QString m_file;
    WebFileKind m_kind = WebFileKind::Page;
    State m_state = State::Blank;
    QUrl m_address; // what the view is loading for the file
    // The address is a page of ours that says through its title whether it shows the file.
    bool m_reportsByTitle = false;
    QUrl m_refused; // where a page last wanted to go and was not let

    quint64 m_generation = 0;
};
