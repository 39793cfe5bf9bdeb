/*
 * Shows one file at a time on a stack of four pages: the renderer, a card with icon and name, a
 * problem line and a busy line. showFile() clears the old state, keeps the path in m_file and
 * hands it to the renderer, whose signals then pick the page. Those signals bring no path, so
 * their handlers read m_file, which has to be set before the renderer is asked. Outcomes leave
 * through report(), which passes them to onShown.
 */
#include "courseware/viewers/ObjectContainerViewer.h"

#include "controls/IconTheme.h"
#include "courseware/viewers/PageRenderer.h"

#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QMimeDatabase>
#include <QPushButton>
#include <QStackedLayout>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Goes from the type's own themed icon to the one of its general group, and last to a standard
// icon of the style, which does not depend on the icon theme.
QIcon iconFor(const QMimeType& type, const QStyle* style)
{
    FindIconTheme();
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull()) {
        icon = QIcon::fromTheme(type.genericIconName());
    }
    if (icon.isNull()) {
        icon = style->standardIcon(type.name() == QLatin1String("inode/directory")
                                       ? QStyle::SP_DirIcon
                                       : QStyle::SP_FileIcon);
    }
    return icon;
}

QString nameOf(const QString& path)
{
    // fileName() is empty for a path that ends in a slash, such as "/a/b/"; the whole path is
    // named then.
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
}

// The line for a file the renderer could not show: what could not be done with it, and why.
QString problemLine(PageRenderer::Engine engine, const QString& path, const QString& why)
{
    switch (engine) {
    case PageRenderer::Engine::Video:
    case PageRenderer::Engine::Sound:
        // Both texts go into one arg() call, so a file name that itself contains "%2" is left as
        // it is.
        return QStringLiteral("无法播放“%1”:%2").arg(nameOf(path), why);
    case PageRenderer::Engine::Text:
        return QStringLiteral("无法读取“%1”:%2").arg(nameOf(path), why);
    default:
        return QStringLiteral("无法显示“%1”:%2").arg(nameOf(path), why);
    }
}

} // namespace

// Members are initialised in the order the class declares them: m_filePage must stay declared
// before the labels and the button that take it as their parent.
ObjectContainerViewer::ObjectContainerViewer(QWidget* parent)
    : QWidget(parent), m_pages(new QStackedLayout(this)), m_renderer(new PageRenderer(this)),
      m_filePage(new QWidget(this)), m_fileIcon(new QLabel(m_filePage)),
      m_fileName(new QLabel(m_filePage)), m_fileKind(new QLabel(m_filePage)),
      m_openButton(new QPushButton(QStringLiteral("用系统程序打开(&O)"), m_filePage)),
      m_problem(new QLabel(this)), m_busy(new QLabel(this))
{
    m_fileIcon->setObjectName(QStringLiteral("fileIcon"));
    m_fileName->setObjectName(QStringLiteral("fileName"));
    m_fileKind->setObjectName(QStringLiteral("fileKind"));
    m_openButton->setObjectName(QStringLiteral("openWithSystemButton"));
    m_problem->setObjectName(QStringLiteral("problemLine"));
    m_busy->setObjectName(QStringLiteral("busyLine"));

    m_fileIcon->setAlignment(Qt::AlignCenter);
    m_fileName->setAlignment(Qt::AlignCenter);
    m_fileName->setWordWrap(true);
    m_fileName->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_fileKind->setAlignment(Qt::AlignCenter);
    m_fileKind->setWordWrap(true);
    auto* fileLayout = new QVBoxLayout(m_filePage);
    fileLayout->addStretch();
    fileLayout->addWidget(m_fileIcon);
    fileLayout->addWidget(m_fileName);
    fileLayout->addWidget(m_fileKind);
    fileLayout->addWidget(m_openButton, 0, Qt::AlignHCenter);
    fileLayout->addStretch();
    connect(m_openButton, &QPushButton::clicked, this, [this] {
        // Read at the moment of the click, so a callback set or removed since the card was shown
        // counts.
        if (openWithSystem && !m_file.isEmpty()) {
            openWithSystem(m_file);
        }
    });

    for (QLabel* line : {m_problem, m_busy}) {
        line->setAlignment(Qt::AlignCenter);
        line->setWordWrap(true);
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }

    // The first widget added is the page a stacked layout starts with, the same one clear()
    // returns to.
    m_pages->addWidget(m_renderer);
    m_pages->addWidget(m_filePage);
    m_pages->addWidget(m_problem);
    m_pages->addWidget(m_busy);

    // No page is chosen here: clear() has already put the renderer in front, and an empty busy
    // line brings it back.
    connect(m_renderer, &PageRenderer::shown, this, [this] { report(m_file, true, {}); });
    connect(m_renderer, &PageRenderer::failed, this,
            [this](const QString& problem, const QString& detail) {
                showProblem(m_file, problemLine(m_renderer->engine(), m_file, problem), detail);
            });
    connect(m_renderer, &PageRenderer::unsupported, this, [this] { showOtherFile(m_file); });
    connect(m_renderer, &PageRenderer::documentLost, this, [this](const QString& reason) {
        showProblem(m_file, QStringLiteral("文档无法显示:") + reason);
    });
    connect(m_renderer, &PageRenderer::busy, this, [this](const QString& line) {
        m_busy->setText(line);
        // An empty line means the work is over. The cast gives both branches one pointer type,
        // which the conditional needs.
        m_pages->setCurrentWidget(line.isEmpty() ? static_cast<QWidget*>(m_renderer) : m_busy);
    });
}

void ObjectContainerViewer::showFile(const QString& path)
{
    // Has to come before the assignment, since clear() empties m_file.
    clear();
    m_file = path;
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        // This failure reaches onShown before showFile() returns, and the renderer is not asked.
        showProblem(path, QStringLiteral("找不到文件“%1”").arg(nameOf(path)));
        return;
    }
    m_renderer->showFile(path);
}

void ObjectContainerViewer::clear()
{
    m_file.clear();
    m_renderer->clear();
    m_fileIcon->clear();
    m_fileName->clear();
    m_fileKind->clear();
    m_problem->clear();
    m_problem->setToolTip({});
    m_busy->clear();
    m_pages->setCurrentWidget(m_renderer);
}

void ObjectContainerViewer::togglePlayback()
{
    m_renderer->togglePlayback();
}

bool ObjectContainerViewer::isModified() const
{
    return m_renderer->isModified();
}

void ObjectContainerViewer::save(SavedCallback done)
{
    m_renderer->save(this, std::move(done));
}

void ObjectContainerViewer::showOtherFile(const QString& path)
{
    static const QMimeDatabase types;
    // MatchDefault looks at the content as well as the name, so a file with a missing extension
    // can still get a fitting icon.
    const QMimeType type = types.mimeTypeForFile(path, QMimeDatabase::MatchDefault);
    m_fileIcon->setPixmap(iconFor(type, style()).pixmap(64, 64));
    m_fileName->setText(nameOf(path));
    m_fileKind->setText(type.comment());
    m_openButton->setEnabled(bool(openWithSystem));
    m_pages->setCurrentWidget(m_filePage);
    // Counts as shown: the card is the proper view of such a file, so onShown gets true and no
    // problem.
    report(path, true, {});
}

void ObjectContainerViewer::showProblem(const QString& path, const QString& line,
                                        const QString& detail)
{
    m_problem->setText(line);
    // Set also when detail is empty, so that the tooltip of an earlier problem does not stay on a
    // new line.
    m_problem->setToolTip(detail);
    m_pages->setCurrentWidget(m_problem);
    report(path, false, line);
}

void ObjectContainerViewer::report(const QString& path, bool ok, const QString& problem)
{
    if (onShown) {
        onShown(path, ok, problem);
    }
}
