#include "courseware/viewers/FlashFrameGrabber.h"

#include "core/RuffleFolder.h"
#include "courseware/viewers/FlashPage.h"
#include "courseware/viewers/LibraryPage.h"
#include "courseware/viewers/LibraryPageProfile.h"
#include "courseware/viewers/PageRequestFilter.h"
#include "courseware/viewers/WebEngineStart.h"

#include <QCoreApplication>
#include <QWebEngineDownloadRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineScript>
#include <QWebEngineView>

namespace {

// The part of Ruffle's canvas that the movie fills (Ruffle letterboxes it, centred), as a PNG
// data address once something is drawn on it; empty text until then. Before its first frame the
// canvas is wholly transparent; the first frames of many a movie paint only its background, so
// a frame counts once it holds two colours.
const char kReadBack[] = R"((() => {
  const player = window.flashPlayer;
  const movie = player && player.ruffle().metadata;
  const canvas = player && player.shadowRoot && player.shadowRoot.querySelector("canvas");
  if (!movie || !movie.width || !movie.height || !canvas || !canvas.width || !canvas.height) {
    return "";
  }
  const scale = Math.min(canvas.width / movie.width, canvas.height / movie.height);
  const w = Math.max(1, Math.round(movie.width * scale));
  const h = Math.max(1, Math.round(movie.height * scale));
  const out = document.createElement("canvas");
  out.width = w;
  out.height = h;
  const g = out.getContext("2d");
  g.drawImage(canvas, Math.floor((canvas.width - w) / 2), Math.floor((canvas.height - h) / 2),
              w, h, 0, 0, w, h);
  const pixels = new Uint32Array(g.getImageData(0, 0, w, h).data.buffer);
  if ((pixels[0] >>> 24) === 0) {
    return "";
  }
  for (let i = 1; i < pixels.length; ++i) {
    if (pixels[i] !== pixels[0]) {
      return out.toDataURL("image/png");
    }
  }
  return "";
})())";

constexpr int kPollMs = 40;
// From the page's address to Ruffle saying that the movie plays (the page itself gives up
// after ten seconds of a movie that never starts).
constexpr int kStartLimitMs = 12000;
// From "plays" to a frame drawn.
constexpr int kFrameLimitMs = 5000;

const QUrl kBlank(QStringLiteral("about:blank"));

// The page, its renderer process and its memory go when no movie has been asked for this long.
constexpr int kIdleMs = 30000;

QPointer<FlashFrameGrabber> s_shared;

} // namespace

FlashFrameGrabber& FlashFrameGrabber::shared()
{
    if (!s_shared) {
        s_shared = new FlashFrameGrabber;
        static const bool once = [] {
            qAddPostRoutine(&FlashFrameGrabber::releasePageAtExit);
            return true;
        }();
        Q_UNUSED(once);
    }
    return *s_shared;
}

FlashFrameGrabber::FlashFrameGrabber()
{
    StartWebEngine();
    m_profile = new LibraryPageProfile(LibraryPageProfile::Use::Players, this);
    connect(m_profile, &QWebEngineProfile::downloadRequested, this,
            [](QWebEngineDownloadRequest* download) { download->cancel(); });

    // A window of its own that is never put on the screen, yet shown: the engine draws (and
    // Ruffle plays) only what it takes to be visible.
    m_view = new QWebEngineView;
    m_view->setAttribute(Qt::WA_DontShowOnScreen);
    // Nor does it count as a window of the program's that keeps it open.
    m_view->setAttribute(Qt::WA_QuitOnClose, false);
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    m_view->setAcceptDrops(false);
    m_page = new LibraryPage(m_profile, m_profile->filter(), m_view);
    m_page->setAudioMuted(true);
    m_view->setPage(m_page);
    m_view->resize(256, 256);
    m_view->show();

    connect(m_page, &QWebEnginePage::titleChanged, this, &FlashFrameGrabber::pageTitle);
    connect(m_page, &QWebEnginePage::loadingChanged, this,
            [this](const QWebEngineLoadingInfo& info) {
                // Only this movie's page: the one before may still report its end.
                if (m_busy && info.url() == m_address &&
                    info.status() == QWebEngineLoadingInfo::LoadFailedStatus) {
                    finish({});
                }
            });
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                if (m_busy && status != QWebEnginePage::NormalTerminationStatus) {
                    finish({});
                }
            });
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &FlashFrameGrabber::poll);
    m_limit.setSingleShot(true);
    connect(&m_limit, &QTimer::timeout, this, [this] { finish({}); });
    m_idle.setSingleShot(true);
    m_idle.setInterval(kIdleMs);
    connect(&m_idle, &QTimer::timeout, this, &FlashFrameGrabber::retire);
    // While the event loop still runs: a view left until the application object goes outlives
    // what the engine needs to take it down.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &FlashFrameGrabber::retire);
}

void FlashFrameGrabber::releasePageAtExit()
{
    // Past the event loop (a program that never ran one, or quit it without aboutToQuit) only
    // the page can go: taking the view down then fails on what the engine has already let go
    // of. A page still there when its profile goes makes the engine complain.
    if (s_shared) {
        delete s_shared->m_page;
        s_shared->m_page = nullptr;
    }
}

void FlashFrameGrabber::retire()
{
    // A request that comes before the deletion goes to a new grabber.
    if (s_shared == this) {
        s_shared.clear();
    }
    deleteLater();
}

FlashFrameGrabber::~FlashFrameGrabber()
{
    // The page must go before its profile.
    delete m_view;
}

void FlashFrameGrabber::request(QObject* context, const QString& movie, QSize size, Done done)
{
    m_idle.stop();
    m_queue.push_back({context, movie, size, std::move(done)});
    QTimer::singleShot(0, this, &FlashFrameGrabber::next);
}

void FlashFrameGrabber::next()
{
    if (m_busy) {
        return;
    }
    while (!m_queue.empty() && !m_queue.front().context) {
        m_queue.pop_front();
    }
    if (m_queue.empty()) {
        // Nothing plays on, unseen, between previews.
        m_profile->filter()->clear();
        if (m_page->url() != kBlank) {
            m_page->setUrl(kBlank);
        }
        m_idle.start();
        return;
    }
    m_busy = true;
    m_playing = false;
    m_asking = false;
    ++m_generation;
    const Request& current = m_queue.front();
    const Result<QUrl> page = FlashPageAddress(current.movie, FlashPageUse::Still);
    if (!page) {
        QTimer::singleShot(0, this, [this, generation = m_generation] {
            if (generation == m_generation) {
                finish({});
            }
        });
        return;
    }
    // The player page, Ruffle, and the movie itself, not the files beside it.
    m_profile->filter()->allowFiles({page->toLocalFile(), current.movie}, {RuffleFolder()});
    m_view->resize(current.size.expandedTo({16, 16}));
    m_limit.start(kStartLimitMs);
    m_poll.start();
    m_address = *page;
    m_page->setUrl(m_address);
}

void FlashFrameGrabber::pageTitle(const QString& title)
{
    if (!m_busy || m_playing) {
        return;
    }
    if (title == kFlashPlaying) {
        m_playing = true;
        m_limit.start(kFrameLimitMs);
    } else if (title == kFlashFailed) {
        finish({});
    }
}

void FlashFrameGrabber::poll()
{
    if (!m_busy) {
        return;
    }
    if (m_queue.empty() || !m_queue.front().context) {
        finish({}); // nobody waits for it any more
        return;
    }
    if (!m_playing || m_asking) {
        return;
    }
    m_asking = true;
    m_page->runJavaScript(
        QString::fromLatin1(kReadBack), QWebEngineScript::MainWorld,
        [this, self = QPointer(this), generation = m_generation](const QVariant& answer) {
            if (!self || generation != m_generation || !m_busy) {
                return;
            }
            m_asking = false;
            const QString address = answer.toString();
            const QLatin1String head("data:image/png;base64,");
            if (!address.startsWith(head)) {
                return;
            }
            const QImage frame = QImage::fromData(
                QByteArray::fromBase64(address.mid(head.size()).toLatin1()), "PNG");
            if (!frame.isNull()) {
                finish(frame);
            }
        });
}

void FlashFrameGrabber::finish(const QImage& frame)
{
    if (!m_busy) {
        return;
    }
    m_busy = false;
    ++m_generation;
    m_poll.stop();
    m_limit.stop();
    Request done = std::move(m_queue.front());
    m_queue.pop_front();
    if (done.context) {
        done.done(frame);
    }
    next();
}
