#include "courseware/viewers/WebEngineViewer.h"

#include "courseware/viewers/FlashPage.h"
#include "courseware/viewers/OfficeConverter.h"
#include "courseware/viewers/OfficeDocumentView.h"
#include "courseware/viewers/OfficeHelper.h"

#include <QFileInfo>
#include <QLabel>
#include <QStackedLayout>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

// Exported by the engine's library, declared only inside Qt.
namespace QtWebEngineCore {
void initialize();
}

namespace {

// The view shows no dialogs of its own: a page's alerts, questions and prompts go unseen.
class SilentPage final : public QWebEnginePage
{
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    void javaScriptAlert(const QUrl&, const QString&) override {}
    bool javaScriptConfirm(const QUrl&, const QString&) override { return false; }
    bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override
    {
        return false;
    }
};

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

} // namespace

WebEngineViewer::WebEngineViewer(QWidget* parent) : QWidget(parent)
{
    startEngine();
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    // A profile of its own that keeps nothing on disk.
    m_profile = new QWebEngineProfile(this);
    QWebEngineSettings* settings = m_profile->settings();
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, true);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, true);
    // A movie in a lesson plays with its sound without a click first.
    settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    // Ruffle, the player page and the movie are all local files.
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    connect(m_profile, &QWebEngineProfile::downloadRequested, this,
            [this](QWebEngineDownloadRequest* download) {
                download->cancel();
                // A file that the engine would rather save than show.
                if (m_state == State::Loading) {
                    fail(QStringLiteral("这种文件不能在这里显示"));
                }
            });

    m_view = new QWebEngineView(this);
    m_view->setObjectName(QStringLiteral("WebBrowser1"));
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    auto* page = new SilentPage(m_profile, m_view);
    m_view->setPage(page);
    connect(page, &QWebEnginePage::loadingChanged, this, &WebEngineViewer::loadingChanged);
    connect(page, &QWebEnginePage::titleChanged, this, &WebEngineViewer::flashTitle);
    connect(page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                if (status != QWebEnginePage::NormalTerminationStatus &&
                    (m_state == State::Loading || m_state == State::Shown)) {
                    fail(QStringLiteral("显示它的进程意外退出"));
                }
            });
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
    // The page must go before its profile.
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
    m_address = QUrl(QStringLiteral("about:blank"));
    m_stack->setCurrentWidget(m_view);
    m_view->setUrl(m_address);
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
        if (looksLikeAddress(path)) {
            navigate(QUrl(path));
        } else {
            fail(QStringLiteral("文件不存在"));
        }
        return;
    }
    m_kind = KindOfFile(path);
    if (const QString damage = DamageOfFile(path, m_kind); !damage.isEmpty()) {
        fail(damage);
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
        QString problem;
        const QUrl page = FlashPageAddress(info.absoluteFilePath(), &problem);
        if (page.isEmpty()) {
            fail(problem);
        } else {
            navigate(page);
        }
        return;
    }
    case WebFileKind::Page:
    case WebFileKind::Picture:
    case WebFileKind::Pdf:
        navigate(QUrl::fromLocalFile(info.absoluteFilePath()));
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
        navigate(QUrl::fromLocalFile(preview));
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
    QTimer::singleShot(0, this, [done, problem] { done(problem); });
}

void WebEngineViewer::navigate(const QUrl& address)
{
    m_state = State::Loading;
    m_address = address;
    m_stack->setCurrentWidget(m_view);
    m_view->setUrl(address);
}

void WebEngineViewer::loadingChanged(const QWebEngineLoadingInfo& info)
{
    if (m_state != State::Loading || info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
        return;
    }
    const auto bare = QUrl::RemoveQuery | QUrl::RemoveFragment;
    if (info.url().adjusted(bare) != m_address.adjusted(bare)) {
        return; // the blank page, or a file before this one
    }
    if (info.status() != QWebEngineLoadingInfo::LoadSucceededStatus) {
        fail(QStringLiteral("不能加载:") + info.errorString());
    } else if (m_kind != WebFileKind::Flash) {
        succeed();
    }
    // A movie is shown once Ruffle says that it plays (flashTitle).
}

void WebEngineViewer::flashTitle(const QString& title)
{
    if (m_kind != WebFileKind::Flash || m_state != State::Loading) {
        return;
    }
    if (title == kFlashPlaying) {
        succeed();
    } else if (title == kFlashFailed) {
        fail(QStringLiteral("Flash播放器不能播放它,文件可能已损坏"));
    }
}

void WebEngineViewer::previewReady(const QString& document, const QString& preview,
                                   const QString& problem)
{
    if (m_state != State::Converting || document != m_file) {
        return;
    }
    if (preview.isEmpty()) {
        fail(problem);
    } else {
        navigate(QUrl::fromLocalFile(preview));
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
