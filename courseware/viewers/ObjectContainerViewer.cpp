/*
 * Shows a file on one of several stacked pages: media, text, a card with icon and name, or a line
 * saying what went wrong. showFile() clears the former file, takes the kind from the MIME type and
 * hands over to the matching page. Cards and missing files are reported at once, media when
 * MediaPane signals, and text when a pool thread has read it. Outcomes reach the window through
 * report(). m_showing numbers the showings, so that text arriving late for an earlier file is
 * dropped.
 */
#include "courseware/viewers/ObjectContainerViewer.h"

#include "controls/IconTheme.h"
#include "courseware/viewers/MediaPane.h"
#include "courseware/viewers/TextFileContent.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QIcon>
#include <QLabel>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QPromise>
#include <QPushButton>
#include <QStackedLayout>
#include <QStyle>
#include <QThreadPool>
#include <QVBoxLayout>
#include <memory>

namespace {

// Video and Sound share the media page and differ in what MediaPane::play() is told.
enum class Kind
{
    Video,
    Sound,
    Text,
    Other
};

// Container formats that the type database files under "application/" but that are films.
const QStringList kVideoApplications{
    QStringLiteral("application/vnd.rn-realmedia"),
    QStringLiteral("application/vnd.rn-realmedia-vbr"),
    QStringLiteral("application/ogg"),
    QStringLiteral("application/vnd.ms-asf"),
    QStringLiteral("application/mxf"),
};

// The type's own name is looked at before its ancestors: audio/ogg descends from application/ogg,
// which is in the list of films, yet counts as a sound because its own name matches first. Text is
// tried last, over the whole list, which lets application/xml in through its ancestor text/plain.
Kind kindOf(const QMimeType& type)
{
    const QStringList names = QStringList{type.name()} + type.allAncestors();
    for (const QString& name : names) {
        if (name.startsWith(QLatin1String("video/")) || kVideoApplications.contains(name)) {
            return Kind::Video;
        }
        if (name.startsWith(QLatin1String("audio/"))) {
            return Kind::Sound;
        }
    }
    for (const QString& name : names) {
        if (name.startsWith(QLatin1String("text/"))) {
            return Kind::Text;
        }
    }
    return Kind::Other;
}

// Goes from the exact icon to the generic one of the type's family and then to the style's, which
// tells folders from files.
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

// A path ending in a slash has no file name, so "/media/disc/" is shown whole.
QString nameOf(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
}

} // namespace

ObjectContainerViewer::ObjectContainerViewer(QWidget* parent)
    : QWidget(parent), m_pages(new QStackedLayout(this)), m_empty(new QWidget(this)),
      m_media(new MediaPane(this)), m_textPage(new QWidget(this)),
      m_textNote(new QLabel(m_textPage)), m_text(new QPlainTextEdit(m_textPage)),
      m_filePage(new QWidget(this)), m_fileIcon(new QLabel(m_filePage)),
      m_fileName(new QLabel(m_filePage)), m_fileKind(new QLabel(m_filePage)),
      m_openButton(new QPushButton(QStringLiteral("用系统程序打开(&O)"), m_filePage)),
      m_problem(new QLabel(this))
{
    m_media->setObjectName(QStringLiteral("mediaPane"));
    m_textNote->setObjectName(QStringLiteral("textNote"));
    m_text->setObjectName(QStringLiteral("textView"));
    m_fileIcon->setObjectName(QStringLiteral("fileIcon"));
    m_fileName->setObjectName(QStringLiteral("fileName"));
    m_fileKind->setObjectName(QStringLiteral("fileKind"));
    m_openButton->setObjectName(QStringLiteral("openWithSystemButton"));
    m_problem->setObjectName(QStringLiteral("problemLine"));

    m_text->setReadOnly(true);
    m_text->setAccessibleName(QStringLiteral("文本内容"));
    m_textNote->setVisible(false);
    auto* textLayout = new QVBoxLayout(m_textPage);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->addWidget(m_textNote);
    textLayout->addWidget(m_text, 1);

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
        // Both are read at the click, so the button opens the file shown at that time, and nothing
        // after clear().
        if (openWithSystem && !m_file.isEmpty()) {
            openWithSystem(m_file);
        }
    });

    m_problem->setAlignment(Qt::AlignCenter);
    m_problem->setWordWrap(true);
    m_problem->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // The first page added becomes the current one, so a new viewer starts out blank.
    m_pages->addWidget(m_empty);
    m_pages->addWidget(m_media);
    m_pages->addWidget(m_textPage);
    m_pages->addWidget(m_filePage);
    m_pages->addWidget(m_problem);

    // m_file is the right file here: MediaPane cuts off its old player in stop(), so no signal
    // arrives for a file shown before.
    connect(m_media, &MediaPane::loaded, this, [this] { report(m_file, true, {}); });
    connect(m_media, &MediaPane::failed, this,
            [this](const QString& reason, const QString& detail) {
                showProblem(m_file, QStringLiteral("无法播放“%1”:%2").arg(nameOf(m_file), reason),
                            detail);
            });
}

void ObjectContainerViewer::showFile(const QString& path)
{
    // Must come first: it stops the media, outdates any text still being read and empties m_file,
    // which is set right after. A file that cannot be shown is remembered there as well.
    clear();
    m_file = path;
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists()) {
        showProblem(path, QStringLiteral("找不到文件“%1”").arg(nameOf(path)));
        return;
    }
    static const QMimeDatabase types;
    // The default match can also look into the content, so a file without a telling extension may
    // still find its page.
    const QMimeType type = types.mimeTypeForFile(info, QMimeDatabase::MatchDefault);
    switch (kindOf(type)) {
    case Kind::Video:
    case Kind::Sound: {
        // The player says only "resource error" for a file it may not read.
        if (!info.isReadable()) {
            showProblem(path, QStringLiteral("无法播放“%1”:%2")
                                  .arg(nameOf(path), QStringLiteral("没有读取它的权限")));
            return;
        }
        // Nothing is reported yet; that waits for MediaPane's loaded() or failed().
        m_media->play(path, kindOf(type) == Kind::Sound);
        m_pages->setCurrentWidget(m_media);
        return;
    }
    case Kind::Text:
        showText(path);
        return;
    case Kind::Other:
        // Folders end up here too.
        showOtherFile(path, iconFor(type, style()), type.comment());
        return;
    }
}

void ObjectContainerViewer::clear()
{
    // A read begun under number 5 finds 6 here when it finishes, and its text is thrown away.
    ++m_showing;
    m_file.clear();
    m_media->stop();
    m_text->clear();
    m_textNote->setVisible(false);
    m_fileIcon->clear();
    m_fileName->clear();
    m_fileKind->clear();
    m_problem->clear();
    m_problem->setToolTip({});
    m_pages->setCurrentWidget(m_empty);
}

void ObjectContainerViewer::togglePlayback()
{
    // After a failure the problem line is up while MediaPane may still hold its player; the check
    // keeps that one from being started out of sight.
    if (m_pages->currentWidget() == m_media) {
        m_media->togglePlayback();
    }
}

void ObjectContainerViewer::showText(const QString& path)
{
    // The page appears empty, as clear() left it, and fills when the text arrives.
    m_pages->setCurrentWidget(m_textPage);
    // Reading and decoding a few megabytes from a slow or network disk would stop the window.
    const quint64 showing = m_showing;
    // One watcher for each read, owned by the viewer: if the viewer is deleted first, the watcher
    // goes with it and the handler does not run.
    auto* watcher = new QFutureWatcher<TextFileContent>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, showing, path] {
        watcher->deleteLater();
        // result() needs a result to be there, and a future can finish without one.
        if (showing == m_showing && watcher->future().resultCount() > 0) {
            presentText(path, watcher->result());
        }
    });
    // QPromise cannot be copied; the shared pointer lets the lambda that holds it be copied, and
    // keeps it alive until the thread is done.
    auto promise = std::make_shared<QPromise<TextFileContent>>();
    watcher->setFuture(promise->future());
    // Captures the promise and the path but not the viewer, so the read may outlast it.
    QThreadPool::globalInstance()->start([promise, path] {
        promise->start();
        promise->addResult(ReadTextFile(path));
        // Makes the watcher signal, so the result has to be added before it.
        promise->finish();
    });
}

void ObjectContainerViewer::presentText(const QString& path, const TextFileContent& content)
{
    if (!content.problem.isEmpty()) {
        showProblem(path, QStringLiteral("无法读取“%1”:%2").arg(nameOf(path), content.problem));
        return;
    }
    m_text->setPlainText(content.text);
    m_textNote->setText(
        QStringLiteral("文件较大,只显示前 %1 MB").arg(kTextReadLimit / (1024 * 1024)));
    // The note's text is set each time but shown only when the file was cut.
    m_textNote->setVisible(content.cut);
    report(path, true, {});
}

// Counts as success although the content is not shown: the card is all there is for such a file.
// Without an openWithSystem callback the button is greyed out.
void ObjectContainerViewer::showOtherFile(const QString& path, const QIcon& icon,
                                          const QString& kind)
{
    m_fileIcon->setPixmap(icon.pixmap(64, 64));
    m_fileName->setText(nameOf(path));
    m_fileKind->setText(kind);
    m_openButton->setEnabled(bool(openWithSystem));
    m_pages->setCurrentWidget(m_filePage);
    report(path, true, {});
}

// line goes both to the page and to the window; detail, the player's own wording, is kept to the
// tooltip. The report comes last, when the page is already up.
void ObjectContainerViewer::showProblem(const QString& path, const QString& line,
                                        const QString& detail)
{
    m_problem->setText(line);
    m_problem->setToolTip(detail);
    m_pages->setCurrentWidget(m_problem);
    report(path, false, line);
}

void ObjectContainerViewer::report(const QString& path, bool ok, const QString& problem)
{
    // Calling an empty std::function throws, and a window need not have set one.
    if (onShown) {
        onShown(path, ok, problem);
    }
}
