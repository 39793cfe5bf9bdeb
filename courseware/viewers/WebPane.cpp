#include "courseware/viewers/WebPane.h"

#include "core/RuffleFolder.h"
#include "courseware/viewers/FlashPage.h"
#include "courseware/viewers/LibraryPage.h"
#include "courseware/viewers/LibraryPageProfile.h"
#include "courseware/viewers/LibraryPageScheme.h"
#include "courseware/viewers/PageRequestFilter.h"
#include "courseware/viewers/WebEngineStart.h"

#include <QFileInfo>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

namespace {

// Why the engine could not load a file, in words for the teacher: the engine's own text is
// English.
QString loadProblem(const QWebEngineLoadingInfo& info)
{
    switch (info.errorCode()) {
    case -6: // ERR_FILE_NOT_FOUND
        return QStringLiteral("文件不存在或不在它的文件夹里");
    case -10: // ERR_ACCESS_DENIED
        return QStringLiteral("没有读取它的权限");
    case -20: // ERR_BLOCKED_BY_CLIENT
        return QStringLiteral("它要打开的地址不允许访问");
    case -3: // ERR_ABORTED
        return QStringLiteral("加载被中止,文件可能已损坏");
    default:
        return QStringLiteral("网页引擎不能加载它(错误代码%1)").arg(info.errorCode());
    }
}

// Once the page has loaded, the engine has drawn it two animation frames later; Ruffle draws
// a movie's first frame on an animation frame of its own after it says that it plays, so a
// movie waits a few more. Run in a world of the program's own, where the page's scripts and
// policy do not reach.
QString awaitFrames(int frames)
{
    return QStringLiteral(
               "window.kelvastraFrame = false; (function wait(n) { requestAnimationFrame("
               "() => n > 1 ? wait(n - 1) : (window.kelvastraFrame = true)); })(%1); 0")
        .arg(frames);
}
const char kFrameDrawn[] = "window.kelvastraFrame === true";
constexpr int kFramePollMs = 10;
// A page the engine does not draw (the window hidden) is taken as shown after this.
constexpr int kFrameLimitMs = 3000;

} // namespace

WebPane::WebPane(QWidget* parent) : QWidget(parent)
{
    StartWebEngine();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pages = new LibraryPageProfile(LibraryPageProfile::Use::Pages, this);
    m_players = new LibraryPageProfile(LibraryPageProfile::Use::Players, this);

    m_view = new QWebEngineView(this);
    m_view->setObjectName(QStringLiteral("WebBrowser1"));
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    m_view->setAcceptDrops(false);
    m_page = new LibraryPage(m_pages, m_pages->filter(), m_view);
    m_playerPage = new LibraryPage(m_players, m_players->filter(), m_view);
    for (LibraryPageProfile* profile : {m_pages, m_players}) {
        connect(profile, &QWebEngineProfile::downloadRequested, this,
                [this](QWebEngineDownloadRequest* download) {
                    download->cancel();
                    // A file that the engine would rather save than show.
                    if (m_state == State::Loading) {
                        fail(QStringLiteral("这种文件不能在这里显示"));
                    }
                });
    }
    for (LibraryPage* page : {m_page, m_playerPage}) {
        connect(page, &QWebEnginePage::loadingChanged, this, &WebPane::loadingChanged);
        connect(page, &QWebEnginePage::titleChanged, this, &WebPane::pageTitle);
        connect(page, &LibraryPage::navigationRefused, this,
                [this](const QUrl& url) { m_refused = url; });
        connect(page, &QWebEnginePage::renderProcessTerminated, this,
                [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                    if (status != QWebEnginePage::NormalTerminationStatus &&
                        m_state != State::Blank && m_state != State::Failed) {
                        fail(QStringLiteral("显示它的进程意外退出"));
                    }
                });
    }
    m_view->setPage(m_page);
    layout->addWidget(m_view);
    m_view->setUrl(QUrl(QStringLiteral("about:blank")));
}

WebPane::~WebPane()
{
    // The pages must go before their profiles.
    delete m_view;
}

void WebPane::showPage(const QString& path)
{
    m_flash = false;
    const QUrl address = m_pages->scheme()->show(path, &m_reportsByTitle);
    m_pages->filter()->allowOrigin(address.scheme(), address.host());
    navigate(address, m_page);
}

void WebPane::playFlash(const QString& path)
{
    m_flash = true;
    const Result<QUrl> written = FlashPageAddress(path);
    if (!written) {
        fail(written.error());
        return;
    }
    const QUrl page = *written;
    // The player page, Ruffle, and the movie itself, not the files beside it.
    m_players->filter()->allowFiles({page.toLocalFile(), path}, {RuffleFolder()});
    navigate(page, m_playerPage);
}

void WebPane::clear()
{
    ++m_generation;
    m_flash = false;
    navigate(QUrl(QStringLiteral("about:blank")), m_page);
    m_state = State::Blank;
    m_reportsByTitle = false;
    m_pages->scheme()->clear();
    m_pages->filter()->clear();
    m_players->filter()->clear();
}

void WebPane::navigate(const QUrl& address, QWebEnginePage* page)
{
    ++m_generation;
    m_state = State::Loading;
    m_address = address;
    m_refused.clear();
    if (page != m_page) {
        m_reportsByTitle = false;
        m_pages->scheme()->clear();
        m_pages->filter()->clear();
    }
    if (page != m_playerPage) {
        m_players->filter()->clear();
    }
    if (m_view->page() != page) {
        // The page left behind stops playing.
        m_view->page()->setUrl(QUrl(QStringLiteral("about:blank")));
        m_view->setPage(page);
    }
    m_view->setUrl(address);
}

void WebPane::loadingChanged(const QWebEngineLoadingInfo& info)
{
    if (m_state != State::Loading || info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
        return;
    }
    const auto bare = QUrl::RemoveQuery | QUrl::RemoveFragment;
    if (info.url().adjusted(bare) != m_address.adjusted(bare)) {
        // A page that tries to leave while it loads: in the engine's eyes the refused
        // navigation ends the load, and the page's own end never comes. The page stays.
        if (info.url() == m_refused && m_view->page()->url() == m_address && !m_flash &&
            !m_reportsByTitle) {
            awaitFrame();
        }
        return; // the blank page, or a file before this one
    }
    if (info.status() != QWebEngineLoadingInfo::LoadSucceededStatus) {
        fail(loadProblem(info));
    } else if (!m_flash && !m_reportsByTitle) {
        awaitFrame();
    }
    // A movie is shown once Ruffle says that it plays, a page of ours once it says that it
    // shows (pageTitle).
}

void WebPane::pageTitle(const QString& title)
{
    if (m_state != State::Loading) {
        return;
    }
    if (m_flash) {
        if (title == kFlashPlaying) {
            awaitFrame();
        } else if (title == kFlashFailed) {
            fail(QStringLiteral("Flash播放器不能播放它,文件可能已损坏"));
        }
    } else if (m_reportsByTitle) {
        if (title == kPageShown) {
            awaitFrame();
        } else if (title == kPageFailed) {
            fail(QStringLiteral("文件已损坏或不是这里能显示的格式"));
        }
    }
}

void WebPane::awaitFrame()
{
    m_state = State::AwaitingFrame;
    QWebEnginePage* page = m_view->page();
    page->runJavaScript(awaitFrames(m_flash ? 6 : 2), QWebEngineScript::ApplicationWorld);
    auto* poll = new QTimer(this);
    poll->setInterval(kFramePollMs);
    auto waited = std::make_shared<int>(0);
    connect(poll, &QTimer::timeout, this, [this, poll, page, waited, generation = m_generation] {
        auto done = [this, poll] {
            poll->deleteLater();
            m_state = State::Shown;
            Q_EMIT shown();
        };
        if (generation != m_generation || m_state != State::AwaitingFrame) {
            poll->deleteLater();
            return;
        }
        *waited += kFramePollMs;
        if (*waited > kFrameLimitMs) {
            done();
            return;
        }
        page->runJavaScript(QString::fromLatin1(kFrameDrawn), QWebEngineScript::ApplicationWorld,
                            [this, done, generation](const QVariant& drawn) {
                                if (drawn.toBool() && generation == m_generation &&
                                    m_state == State::AwaitingFrame) {
                                    done();
                                }
                            });
    });
    poll->start();
}

void WebPane::fail(const QString& problem)
{
    m_state = State::Failed;
    m_view->stop();
    Q_EMIT failed(problem);
}
