#include "courseware/viewers/WebEngineViewer.h"

#include "courseware/viewers/FlashPage.h"
#include "courseware/viewers/LibraryPage.h"
#include "courseware/viewers/LibraryPageProfile.h"
#include "courseware/viewers/LibraryPageScheme.h"
#include "courseware/viewers/MediaPage.h"
#include "courseware/viewers/OfficeConverter.h"
#include "courseware/viewers/OfficeDocumentView.h"
#include "courseware/viewers/OfficeHelper.h"
#include "courseware/viewers/PageRequestFilter.h"

#include <QFileInfo>
#include <QLabel>
#include <QStackedLayout>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

// Exported by the engine's library, declared only inside Qt.
namespace QtWebEngineCore {
void initialize();
}

namespace {

// Once, before the first view. The engine's sandbox cannot run as root; ordinary users keep
// it. And the engine arrives with this module, after the application object: a program
// linked with it gets, before that, an OpenGL context the engine shares, made by the
// engine's initialize(); here it is made now, or the first view crashes.
void startEngine()
{
    static const bool started = [] {
#ifdef Q_OS_UNIX
        if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        }
#endif
        // The engine takes schemes of its own only before it starts.
        LibraryPageScheme::registerScheme();
        // WebRTC goes past the request filter and every page policy; without a proxy this
        // leaves it no way out at all. No viewer here needs it.
        QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        if (!flags.contains("force-webrtc-ip-handling-policy")) {
            flags += " --force-webrtc-ip-handling-policy=disable_non_proxied_udp";
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
        }
        QtWebEngineCore::initialize();
        return true;
    }();
    Q_UNUSED(started);
}

bool looksLikeAddress(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    // A drive letter ("C:") is no scheme.
    return url.isValid() && url.scheme().size() > 1;
}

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

} // namespace

WebEngineViewer::WebEngineViewer(QWidget* parent) : QWidget(parent)
{
    startEngine();
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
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
        connect(page, &QWebEnginePage::loadingChanged, this, &WebEngineViewer::loadingChanged);
        connect(page, &QWebEnginePage::titleChanged, this, &WebEngineViewer::pageTitle);
        connect(page, &LibraryPage::navigationRefused, this,
                [this](const QUrl& url) { m_refused = url; });
        connect(page, &QWebEnginePage::renderProcessTerminated, this,
                [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                    if (status != QWebEnginePage::NormalTerminationStatus &&
                        (m_state == State::Loading || m_state == State::Shown)) {
                        fail(QStringLiteral("显示它的进程意外退出"));
                    }
                });
    }
    m_view->setPage(m_page);
    m_stack->addWidget(m_view);

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("WebMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setTextFormat(Qt::PlainText);
    m_stack->addWidget(m_message);

    m_office = new OfficeDocumentView(this);
    connect(m_office, &OfficeDocumentView::lost, this, [this](const QString& reason) {
        if (m_state == State::Shown && m_kind == WebFileKind::Office) {
            m_state = State::Failed;
            showMessage(QStringLiteral("文档无法显示:") + reason);
            report(false, reason);
        }
    });
    connect(m_office, &OfficeDocumentView::opened, this, &WebEngineViewer::shownInPlace);
    // LibreOfficeKit cannot start or cannot take it: a PDF preview, shown but not editable.
    connect(m_office, &OfficeDocumentView::notOpened, this, [this] {
        if (m_state == State::Converting && m_kind == WebFileKind::Office) {
            openPreview();
        }
    });
    m_stack->addWidget(m_office);

    connect(&OfficeConverter::shared(), &OfficeConverter::finished, this,
            &WebEngineViewer::previewReady);
    m_view->setUrl(QUrl(QStringLiteral("about:blank")));
}

WebEngineViewer::~WebEngineViewer()
{
    OfficeConverter::shared().cancel(this);
    // The pages must go before their profiles.
    delete m_view;
}

void WebEngineViewer::N()
{
    ++m_generation;
    OfficeConverter::shared().cancel(this);
    m_office->close();
    m_file.clear();
    m_kind = WebFileKind::Page;
    m_state = State::Blank;
    navigate(QUrl(QStringLiteral("about:blank")), m_page);
    m_state = State::Blank;
    // What the last file could reach, it reaches no more.
    m_reportsByTitle = false;
    m_pages->scheme()->clear();
    m_pages->filter()->clear();
    m_players->filter()->clear();
}

void WebEngineViewer::LoadFiel(const QString& path)
{
    ++m_generation;
    OfficeConverter::shared().cancel(this);
    m_office->close();
    m_file = path;
    const QFileInfo info(path);
    if (!info.exists()) {
        m_kind = WebFileKind::Page;
        // Library material never reaches the network; an address is not shown either.
        fail(looksLikeAddress(path) ? QStringLiteral("这里只显示文件,不打开网络地址")
                                    : QStringLiteral("文件不存在"));
        return;
    }
    m_kind = KindOfFile(path);
    if (const Result<> fits = CheckFileOfKind(path, m_kind); !fits) {
        fail(fits.error());
        return;
    }
    switch (m_kind) {
    case WebFileKind::Office:
        if (!OfficeHelper::shared().usable()) {
            openPreview();
            return;
        }
        m_state = State::Converting;
        showMessage(QStringLiteral("正在打开“%1”...").arg(info.fileName()));
        // Opened once LoadFiel has returned; LibreOffice takes its time on first use.
        QTimer::singleShot(0, this, [this, generation = m_generation] {
            if (generation == m_generation) {
                openInPlace();
            }
        });
        return;
    case WebFileKind::Flash: {
        const Result<QUrl> written = FlashPageAddress(info.absoluteFilePath());
        if (!written) {
            fail(written.error());
            return;
        }
        const QUrl page = *written;
        // The player page, Ruffle, and the movie itself, not the files beside it.
        m_players->filter()->allowFiles({page.toLocalFile(), info.absoluteFilePath()},
                                        {RuffleFolder()});
        navigate(page, m_playerPage);
        return;
    }
    case WebFileKind::Page:
        if (PlaysAsMedia(path)) {
            playMedia(info.absoluteFilePath());
            return;
        }
        showFromLibrary(info.absoluteFilePath());
        return;
    case WebFileKind::Picture:
    case WebFileKind::Pdf:
        showFromLibrary(info.absoluteFilePath());
        return;
    }
}

void WebEngineViewer::openInPlace()
{
    m_office->open(m_file);
}

void WebEngineViewer::shownInPlace()
{
    if (m_state != State::Converting || m_kind != WebFileKind::Office) {
        return;
    }
    m_stack->setCurrentWidget(m_office);
    m_office->setFocus();
    succeed();
}

void WebEngineViewer::openPreview()
{
    if (const QString preview = OfficeConverter::shared().cachedPreview(m_file);
        !preview.isEmpty()) {
        showFromLibrary(preview);
    } else {
        m_state = State::Converting;
        showMessage(QStringLiteral("正在打开“%1”...").arg(QFileInfo(m_file).fileName()));
        OfficeConverter::shared().request(this, m_file);
    }
}

void WebEngineViewer::SaveN(SavedCallback done)
{
    // An office document hosted in place is saved through LibreOffice; a converted preview
    // has no way back into the document.
    QString problem = QStringLiteral("显示的不是Office文档");
    if (m_file.isEmpty() || m_state == State::Failed) {
        problem = QStringLiteral("没有显示任何文档");
    } else if (m_kind == WebFileKind::Office && m_state == State::Shown && m_office->isOpen()) {
        m_office->save(this, std::move(done));
        return;
    } else if (m_kind == WebFileKind::Office) {
        problem = QStringLiteral("这是转换后的预览,不能在这里保存");
    }
    QTimer::singleShot(0, this, [done, problem] { done(Fail(problem)); });
}

bool WebEngineViewer::isModified() const
{
    return m_kind == WebFileKind::Office && m_state == State::Shown && m_office->isModified();
}

void WebEngineViewer::showFromLibrary(const QString& path)
{
    const QUrl address = m_pages->scheme()->show(path, &m_reportsByTitle);
    m_pages->filter()->allowOrigin(address.scheme(), address.host());
    navigate(address, m_page);
}

void WebEngineViewer::playMedia(const QString& path)
{
    const Result<QUrl> written = MediaPageAddress(path);
    if (!written) {
        fail(written.error());
        return;
    }
    const QUrl page = *written;
    m_players->filter()->allowFiles({page.toLocalFile(), path}, {});
    navigate(page, m_playerPage);
    m_reportsByTitle = true;
}

void WebEngineViewer::navigate(const QUrl& address, QWebEnginePage* page)
{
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
    m_stack->setCurrentWidget(m_view);
    if (m_view->page() != page) {
        // The page left behind stops playing.
        m_view->page()->setUrl(QUrl(QStringLiteral("about:blank")));
        m_view->setPage(page);
    }
    m_view->setUrl(address);
}

void WebEngineViewer::loadingChanged(const QWebEngineLoadingInfo& info)
{
    if (m_state != State::Loading || info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
        return;
    }
    const auto bare = QUrl::RemoveQuery | QUrl::RemoveFragment;
    if (info.url().adjusted(bare) != m_address.adjusted(bare)) {
        // A page that tries to leave while it loads: in the engine's eyes the refused
        // navigation ends the load, and the page's own end never comes. The page stays.
        if (info.url() == m_refused && m_view->page()->url() == m_address &&
            m_kind != WebFileKind::Flash && !m_reportsByTitle) {
            succeed();
        }
        return; // the blank page, or a file before this one
    }
    if (info.status() != QWebEngineLoadingInfo::LoadSucceededStatus) {
        fail(loadProblem(info));
    } else if (m_kind != WebFileKind::Flash && !m_reportsByTitle) {
        succeed();
    }
    // A movie is shown once Ruffle says that it plays, a picture or a video in a page of ours
    // once the page says that it shows (pageTitle).
}

void WebEngineViewer::pageTitle(const QString& title)
{
    if (m_state != State::Loading) {
        return;
    }
    if (m_kind == WebFileKind::Flash) {
        if (title == kFlashPlaying) {
            succeed();
        } else if (title == kFlashFailed) {
            fail(QStringLiteral("Flash播放器不能播放它,文件可能已损坏"));
        }
    } else if (m_reportsByTitle) {
        if (title == kPageShown) {
            succeed();
        } else if (title == kPageFailed) {
            fail(QStringLiteral("文件已损坏或不是这里能显示的格式"));
        }
    }
}

void WebEngineViewer::previewReady(const QString& document, const Result<QString>& preview)
{
    if (m_state != State::Converting || document != m_file) {
        return;
    }
    if (!preview) {
        fail(preview.error());
    } else {
        showFromLibrary(*preview);
    }
}

void WebEngineViewer::showMessage(const QString& text)
{
    m_message->setText(text);
    m_stack->setCurrentWidget(m_message);
}

void WebEngineViewer::succeed()
{
    m_state = State::Shown;
    report(true, QString());
}

void WebEngineViewer::fail(const QString& problem)
{
    m_state = State::Failed;
    m_view->stop();
    showMessage(QStringLiteral("无法显示“%1”:%2").arg(QFileInfo(m_file).fileName(), problem));
    report(false, problem);
}

void WebEngineViewer::report(bool ok, const QString& problem)
{
    QTimer::singleShot(0, this, [this, ok, problem, generation = m_generation] {
        if (generation == m_generation && onShown) {
            onShown(m_file, ok, problem);
        }
    });
}
