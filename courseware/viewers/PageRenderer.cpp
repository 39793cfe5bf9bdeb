/*
 * Shows one courseware file at a time in the pane that suits its kind and reports how that went.
 * showFile empties everything through clear, chooses an engine and hands the file to a pane, whose
 * signals then lead to succeed or fail. m_state goes from Blank to Opening and on to Shown or
 * Failed, while m_engine tells whose signals count. Outcomes leave through later, which drops
 * those of a file that has since been replaced. An office document that cannot be opened in place
 * falls back to openPreview, which shows a PDF from OfficeConverter.
 */
#include "courseware/viewers/PageRenderer.h"

#include "courseware/viewers/FileEngine.h"
#include "courseware/viewers/MediaPane.h"
#include "courseware/viewers/OfficeConverter.h"
#include "courseware/viewers/OfficeDocumentView.h"
#include "courseware/viewers/OfficeHelper.h"
#include "courseware/viewers/PdfPane.h"
#include "courseware/viewers/PicturePane.h"
#include "courseware/viewers/TextPane.h"
#include "courseware/viewers/WebFileKind.h"
#include "courseware/viewers/WebPane.h"

#include <QFileInfo>
#include <QStackedLayout>
#include <QTimer>

namespace {

// Presentations: their previews show a whole slide at a time.
const QStringList kSlideSuffixes{QStringLiteral("ppt"), QStringLiteral("pptx"),
                                 QStringLiteral("pps"), QStringLiteral("ppsx"),
                                 QStringLiteral("odp")};

using Engine = PageRenderer::Engine;

// The engine of the file's kind; an office document is shown in place, or as its preview
// where that cannot start.
Engine engineFor(const QString& path)
{
    switch (EngineForFile(path)) {
    case FileEngine::None:
        return Engine::None;
    case FileEngine::Office:
        return Engine::Office;
    case FileEngine::Pdf:
        return Engine::Pdf;
    case FileEngine::Picture:
        return Engine::Picture;
    case FileEngine::Text:
        return Engine::Text;
    case FileEngine::Video:
        return Engine::Video;
    case FileEngine::Sound:
        return Engine::Sound;
    case FileEngine::Page:
        return Engine::Page;
    case FileEngine::Flash:
        return Engine::Flash;
    }
    return Engine::None;
}

} // namespace

// The panes made here live as long as the renderer, so one may still signal about a file no longer
// shown; that is why the handlers below compare m_engine first. The web pane is left to web().
PageRenderer::PageRenderer(QWidget* parent)
    : QWidget(parent), m_stack(new QStackedLayout(this)), m_blank(new QWidget(this)),
      m_pdf(new PdfPane(this)), m_picture(new PicturePane(this)), m_text(new TextPane(this)),
      m_media(new MediaPane(this)), m_office(new OfficeDocumentView(this))
{
    setObjectName(QStringLiteral("pageRenderer"));
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_media->setObjectName(QStringLiteral("mediaPane"));
    // The blank page is white, as a web view's is.
    m_blank->setObjectName(QStringLiteral("blankPage"));
    // A plain QWidget paints no background of its own unless told to, and the white set below
    // would not show.
    m_blank->setAutoFillBackground(true);
    QPalette white = m_blank->palette();
    white.setColor(QPalette::Window, Qt::white);
    m_blank->setPalette(white);
    // m_blank goes in first because a stacked layout makes its first widget the current one.
    for (QWidget* pane : {m_blank, static_cast<QWidget*>(m_pdf), static_cast<QWidget*>(m_picture),
                          static_cast<QWidget*>(m_text), static_cast<QWidget*>(m_media),
                          static_cast<QWidget*>(m_office)}) {
        m_stack->addWidget(pane);
    }

    connect(m_pdf, &PdfPane::painted, this, [this] {
        // PdfPane serves two engines, a PDF itself and the preview of an office document.
        if (m_engine == Engine::Pdf || m_engine == Engine::Preview) {
            succeed();
        }
    });
    connect(m_picture, &PicturePane::painted, this, [this] {
        if (m_engine == Engine::Picture) {
            succeed();
        }
    });
    connect(m_picture, &PicturePane::failed, this, [this](const QString& problem) {
        // Only while opening: a picture already shown stays shown, whatever the pane reports
        // later.
        if (m_engine == Engine::Picture && m_state == State::Opening) {
            fail(problem);
        }
    });
    connect(m_text, &TextPane::painted, this, [this] {
        if (m_engine == Engine::Text) {
            succeed();
        }
    });
    connect(m_text, &TextPane::failed, this, [this](const QString& problem) {
        if (m_engine == Engine::Text && m_state == State::Opening) {
            fail(problem);
        }
    });
    connect(m_media, &MediaPane::loaded, this, [this] {
        if (m_engine != Engine::Video && m_engine != Engine::Sound) {
            return;
        }
        m_mediaLoaded = true;
        // Sound has no frame to wait for, and a hidden window paints none, so in both cases
        // loading is enough. Otherwise framePainted completes it.
        if (!m_media->showsPicture() || !isVisible()) {
            succeed();
        } else {
            // Shown with the next frame painted.
            m_media->update();
        }
    });
    connect(m_media, &MediaPane::framePainted, this, [this] {
        // Frames painted before the media is loaded do not count as showing it.
        if ((m_engine == Engine::Video || m_engine == Engine::Sound) && m_mediaLoaded) {
            succeed();
        }
    });
    connect(m_media, &MediaPane::failed, this,
            [this](const QString& reason, const QString& detail) {
                // Not limited to opening: a player that breaks down in the middle of playing is
                // reported too. fail itself keeps a second report from going out.
                if (m_engine == Engine::Video || m_engine == Engine::Sound) {
                    fail(reason, detail);
                }
            });

    connect(m_office, &OfficeDocumentView::opened, this, [this] {
        if (m_engine != Engine::Office || m_state != State::Opening) {
            return;
        }
        m_officePainted = false;
        showPane(m_office);
        m_office->setFocus();
        // A hidden window gets no repaint, so waiting for repainted would leave the state at
        // Opening.
        if (!isVisible()) {
            succeed();
        }
    });
    connect(m_office, &OfficeDocumentView::repainted, this, [this] {
        // A repaint before opened has brought the pane to the front does not mean that the teacher
        // sees the document.
        if (m_engine == Engine::Office && m_stack->currentWidget() == m_office) {
            succeed();
        }
    });
    // LibreOfficeKit cannot start or cannot take it: a PDF preview, shown but not editable.
    connect(m_office, &OfficeDocumentView::notOpened, this, [this] {
        // openPreview changes m_engine but leaves m_state at Opening, so the preview can still
        // succeed or fail as any file does.
        if (m_engine == Engine::Office && m_state == State::Opening) {
            openPreview();
        }
    });
    connect(m_office, &OfficeDocumentView::lost, this, [this](const QString& reason) {
        if (m_engine == Engine::Office && m_state != State::Failed) {
            // Set here and not through fail, because the loss is told by documentLost instead of
            // failed. It counts for a document still opening as well as for one shown.
            m_state = State::Failed;
            later([this, reason] { Q_EMIT documentLost(reason); });
        }
    });
    connect(&OfficeConverter::shared(), &OfficeConverter::finished, this,
            &PageRenderer::previewReady);
}

PageRenderer::~PageRenderer()
{
    // The converter is shared and outlives this renderer, so a request still under this renderer's
    // name has to be withdrawn.
    OfficeConverter::shared().cancel(this);
}

void PageRenderer::clear()
{
    // Makes every report still queued by later, and an office document about to be opened, out of
    // date.
    ++m_generation;
    OfficeConverter::shared().cancel(this);
    if (m_engine == Engine::Office) {
        m_office->close();
    }
    if (m_engine == Engine::Page || m_engine == Engine::Flash) {
        m_web->clear();
    }
    m_pdf->close();
    m_picture->close();
    m_text->close();
    m_media->stop();
    m_file.clear();
    // With no engine set, whatever the panes signal from now on matches none of the handlers and
    // is ignored.
    m_engine = Engine::None;
    m_state = State::Blank;
    m_mediaLoaded = false;
    m_stack->setCurrentWidget(m_blank);
}

void PageRenderer::showFile(const QString& path)
{
    // First of all, since it resets the file, engine and state that the next lines set.
    clear();
    m_file = path;
    m_state = State::Opening;
    m_engine = engineFor(path);
    const QFileInfo info(path);
    const WebFileKind kind = KindOfFile(path);
    if (kind != WebFileKind::Page) {
        // A file that fails the check reaches no pane: the blank page from clear stays, and failed
        // is emitted after showFile has returned.
        if (const Result<> fits = CheckFileOfKind(path, kind); !fits) {
            fail(fits.error());
            return;
        }
    }
    switch (m_engine) {
    case Engine::None:
        // Has its own signal, so that the caller can tell a kind that cannot be shown from a file
        // that went wrong.
        m_state = State::Failed;
        later([this] { Q_EMIT unsupported(); });
        return;
    case Engine::Office:
    // engineFor never gives Preview; openPreview alone sets it. It stands here to keep the switch
    // complete.
    case Engine::Preview:
        if (!OfficeHelper::shared().usable()) {
            openPreview();
            return;
        }
        Q_EMIT busy(QStringLiteral("正在打开“%1”...").arg(info.fileName()));
        // Opened once showFile has returned; LibreOffice takes its time on first use.
        QTimer::singleShot(0, this, [this, generation = m_generation] {
            // Another showFile or clear may have come in between, and m_file would then be a
            // different file or empty.
            if (generation == m_generation) {
                m_office->open(m_file);
            }
        });
        return;
    case Engine::Pdf:
        showPdf(path, false);
        return;
    case Engine::Picture:
        showPicture();
        return;
    case Engine::Text:
        showPane(m_text);
        m_text->open(path);
        return;
    case Engine::Video:
    case Engine::Sound:
        showMedia(m_engine == Engine::Sound);
        return;
    case Engine::Page:
        // web() creates the pane on first use, so this has to come before m_web is used.
        showPane(web());
        m_web->showPage(info.absoluteFilePath());
        return;
    case Engine::Flash:
        showPane(web());
        m_web->playFlash(info.absoluteFilePath());
        return;
    }
}

void PageRenderer::openPreview()
{
    m_engine = Engine::Preview;
    // A preview made earlier is shown at once, without going through the converter or
    // previewReady.
    if (const QString preview = OfficeConverter::shared().cachedPreview(m_file);
        !preview.isEmpty()) {
        showPreview(preview);
        return;
    }
    Q_EMIT busy(QStringLiteral("正在打开“%1”...").arg(QFileInfo(m_file).fileName()));
    OfficeConverter::shared().request(this, m_file);
}

void PageRenderer::previewReady(const QString& document, const Result<QString>& preview)
{
    // finished reaches every renderer for every document. If a.docx was asked for and b.docx is
    // shown by now, the answer for a.docx no longer matches m_file and is dropped; b.docx goes on
    // waiting for its own.
    if (m_engine != Engine::Preview || m_state != State::Opening || document != m_file) {
        return;
    }
    if (!preview) {
        fail(preview.error());
    } else {
        showPreview(*preview);
    }
}

void PageRenderer::showPreview(const QString& pdf)
{
    // The suffix is that of the document, not of the PDF, which no longer tells slides from text.
    showPdf(pdf, kSlideSuffixes.contains(QFileInfo(m_file).suffix().toLower()));
}

void PageRenderer::showPdf(const QString& pdf, bool slides)
{
    showPane(m_pdf);
    // A failure is known at once, but success waits for the first painted signal, or is taken as
    // given when the window is hidden and will not paint.
    if (const Result<> opened = m_pdf->open(pdf, slides); !opened) {
        fail(opened.error());
    } else if (!isVisible()) {
        succeed();
    }
}

void PageRenderer::showPicture()
{
    showPane(m_picture);
    // Problems found at once come back here, later ones through the pane's failed signal; both end
    // in fail.
    if (const Result<> opened = m_picture->open(m_file); !opened) {
        fail(opened.error());
    }
}

void PageRenderer::showMedia(bool sound)
{
    // The player says only "resource error" for a file it may not read.
    if (!QFileInfo(m_file).isReadable()) {
        fail(QStringLiteral("没有读取它的权限"));
        return;
    }
    showPane(m_media);
    m_media->play(m_file, sound);
}

WebPane* PageRenderer::web()
{
    // Made once and kept, so its signals are connected a single time however many pages are shown.
    if (!m_web) {
        m_web = new WebPane(this);
        m_stack->addWidget(m_web);
        connect(m_web, &WebPane::shown, this, [this] {
            if (m_engine == Engine::Page || m_engine == Engine::Flash) {
                succeed();
            }
        });
        connect(m_web, &WebPane::failed, this, [this](const QString& problem) {
            if ((m_engine == Engine::Page || m_engine == Engine::Flash) &&
                m_state != State::Failed) {
                fail(problem);
            }
        });
    }
    return m_web;
}

void PageRenderer::showPane(QWidget* pane)
{
    m_stack->setCurrentWidget(pane);
    // Whatever said that the file takes a while is over.
    Q_EMIT busy(QString());
}

bool PageRenderer::isModified() const
{
    // While the document is opening, or after it was lost, there is nothing to save and the answer
    // is false.
    return m_engine == Engine::Office && m_state == State::Shown && m_office->isModified();
}

// done is called from the event loop when saving is refused here, not from within save, and not at
// all if context is deleted before that.
void PageRenderer::save(QObject* context, SavedCallback done)
{
    // An office document hosted in place is saved through LibreOffice; a converted preview
    // has no way back into the document.
    QString problem = QStringLiteral("显示的不是Office文档");
    // Asked first, so that a lost document, whose engine is still Office, is not taken for one
    // that can be saved.
    if (m_file.isEmpty() || m_state == State::Failed) {
        problem = QStringLiteral("没有显示任何文档");
    } else if (m_engine == Engine::Office && m_state == State::Shown && m_office->isOpen()) {
        m_office->save(context, std::move(done));
        return;
    } else if (m_engine == Engine::Office || m_engine == Engine::Preview) {
        problem = QStringLiteral("这是转换后的预览,不能在这里保存");
    }
    QTimer::singleShot(0, context, [done, problem] { done(Fail(problem)); });
}

void PageRenderer::togglePlayback()
{
    if (m_engine == Engine::Video || m_engine == Engine::Sound) {
        m_media->togglePlayback();
    }
}

void PageRenderer::succeed()
{
    // Panes signal each paint, also when the teacher scrolls; only the first one while opening
    // counts. It also keeps a late paint from turning a failed file into a shown one.
    if (m_state != State::Opening) {
        return;
    }
    m_state = State::Shown;
    later([this] { Q_EMIT shown(); });
}

void PageRenderer::fail(const QString& problem, const QString& detail)
{
    // The first problem is the one reported; what follows from it is left out.
    if (m_state == State::Failed) {
        return;
    }
    m_state = State::Failed;
    if (m_engine == Engine::Page || m_engine == Engine::Flash) {
        // Nothing more of a page that could not be shown.
        m_stack->setCurrentWidget(m_blank);
    }
    later([this, problem, detail] { Q_EMIT failed(problem, detail); });
}

void PageRenderer::later(std::function<void()> report)
{
    // Waiting for the event loop lets the caller finish before it hears the outcome. The
    // generation is noted now and compared then: a report noted at 4 is dropped once clear has
    // raised the count to 5.
    QTimer::singleShot(0, this, [this, report = std::move(report), generation = m_generation] {
        if (generation == m_generation) {
            report();
        }
    });
}
