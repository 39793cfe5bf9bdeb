/*
 * Switches a stack between the page renderer and a line of text, and turns the renderer's signals
 * into onShown calls. LoadFiel() and N() raise m_generation, and report() carries the number it
 * saw, so an answer still queued for an earlier file is dropped.
 */
#include "courseware/viewers/WebEngineViewer.h"

#include "courseware/viewers/PageRenderer.h"

#include <QFileInfo>
#include <QLabel>
#include <QStackedLayout>
#include <QTimer>
#include <QUrl>

namespace {

bool looksLikeAddress(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    // A drive letter ("C:") is no scheme.
    return url.isValid() && url.scheme().size() > 1;
}

} // namespace

WebEngineViewer::WebEngineViewer(QWidget* parent)
    : QWidget(parent), m_stack(new QStackedLayout(this)), m_renderer(new PageRenderer(this)),
      m_message(new QLabel(this))
{
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_message->setObjectName(QStringLiteral("WebMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setTextFormat(Qt::PlainText);
    m_stack->addWidget(m_renderer);
    m_stack->addWidget(m_message);

    connect(m_renderer, &PageRenderer::shown, this, [this] { report(true, {}); });
    connect(m_renderer, &PageRenderer::failed, this,
            [this](const QString& problem) { fail(problem); });
    connect(m_renderer, &PageRenderer::unsupported, this,
            [this] { fail(QStringLiteral("这种文件不能在这里显示")); });
    // Nothing limits onShown to one call for a file: a document lost after it was shown is
    // reported again, now with ok false.
    connect(m_renderer, &PageRenderer::documentLost, this, [this](const QString& reason) {
        showLine(QStringLiteral("文档无法显示:") + reason);
        report(false, reason);
    });
    connect(m_renderer, &PageRenderer::busy, this, [this](const QString& line) {
        // An empty line means the work is over and uncovers the renderer.
        if (line.isEmpty()) {
            m_stack->setCurrentWidget(m_renderer);
        } else {
            showLine(line);
        }
    });
}

void WebEngineViewer::N()
{
    ++m_generation;
    m_file.clear();
    m_renderer->clear();
    m_stack->setCurrentWidget(m_renderer);
}

void WebEngineViewer::LoadFiel(const QString& path)
{
    ++m_generation;
    m_file = path;
    // A message from the file before may still be on top, and the handler of shown() does not
    // switch back.
    m_stack->setCurrentWidget(m_renderer);
    if (!QFileInfo::exists(path)) {
        m_renderer->clear();
        // Library material never reaches the network; an address is not shown either.
        fail(looksLikeAddress(path) ? QStringLiteral("这里只显示文件,不打开网络地址")
                                    : QStringLiteral("文件不存在"));
        return;
    }
    m_renderer->showFile(path);
}

void WebEngineViewer::SaveN(SavedCallback done)
{
    m_renderer->save(this, std::move(done));
}

bool WebEngineViewer::isModified() const
{
    return m_renderer->isModified();
}

void WebEngineViewer::showLine(const QString& text)
{
    m_message->setText(text);
    m_stack->setCurrentWidget(m_message);
}

void WebEngineViewer::fail(const QString& problem)
{
    // Both values go in with one arg() call, so a "%2" within the file name stays as it is.
    showLine(QStringLiteral("无法显示“%1”:%2").arg(QFileInfo(m_file).fileName(), problem));
    report(false, problem);
}

void WebEngineViewer::report(bool ok, const QString& problem)
{
    // The generation is copied now and compared when the timer fires; onShown is read only then,
    // so a callback removed meanwhile is not called.
    QTimer::singleShot(0, this, [this, ok, problem, generation = m_generation] {
        if (generation == m_generation && onShown) {
            onShown(m_file, ok, problem);
        }
    });
}
