/*
 * Shows one PDF at a time and turns keys and Ctrl+wheel into page jumps and zoom. open() detaches
 * the old document, loads the new one, sets zoom and page mode, and arms m_reported; the
 * renderer's signal then sets m_pageArrived, and the next paint queues painted() once. zoomBy()
 * and choose() record what was chosen, which open() applies to later documents.
 */
#include "courseware/viewers/PdfPane.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfPageRenderer>
#include <QScreen>
#include <QScrollBar>
#include <QWheelEvent>

namespace {

constexpr double kZoomStep = 1.25;
constexpr double kZoomMin = 0.1;
constexpr double kZoomMax = 8.0;

} // namespace

PdfPane::PdfPane(QWidget* parent) : QPdfView(parent), m_document(new QPdfDocument(this))
{
    setObjectName(QStringLiteral("pdfPane"));
    setFocusPolicy(Qt::StrongFocus);
    setPageMode(PageMode::MultiPage);
    setZoomMode(ZoomMode::FitToWidth);
    setDocumentMargins(QMargins(8, 8, 8, 8));
    setPageSpacing(8);
    // The view renders its pages in the background and paints each once it has arrived:
    // only a paint after that shows the document.
    if (auto* renderer = findChild<QPdfPageRenderer*>()) {
        connect(renderer, &QPdfPageRenderer::pageRendered, this, [this] {
            m_pageArrived = true;
            viewport()->update();
        });
    } else {
        // With no renderer to wait for, no signal would ever set the flag and painted() would
        // never come, so the first paint counts. open() makes the same distinction.
        m_pageArrived = true;
    }
}

PdfPane::~PdfPane()
{
    // The document, a child, would tell the view that it closes after the view is gone.
    setDocument(nullptr);
}

Result<> PdfPane::open(const QString& path, bool slides)
{
    // Detaches the view and holds painted() back before the document object is loaded again; a
    // failed open therefore leaves the view empty.
    close();
    m_document->load(path);
    if (m_document->status() != QPdfDocument::Status::Ready) {
        const bool locked = m_document->error() == QPdfDocument::Error::IncorrectPassword;
        m_document->close();
        return Fail(locked ? QStringLiteral("文档有密码保护,不能在这里打开")
                           : QStringLiteral("文件已损坏或不是它的扩展名所说的格式"));
    }
    if (m_document->pageCount() < 1) {
        m_document->close();
        return Fail(QStringLiteral("文档没有一页"));
    }
    m_pageArrived = !findChild<QPdfPageRenderer*>();
    m_reported = false;
    setDocument(m_document);
    // At most one of m_chosenZoom and m_chosenMode is set, as zoomBy() and choose() each reset the
    // other. With neither, slides decides the fit.
    if (m_chosenZoom) {
        setZoomMode(ZoomMode::Custom);
        setZoomFactor(*m_chosenZoom);
    } else {
        setZoomMode(m_chosenMode.value_or(slides ? ZoomMode::FitInView : ZoomMode::FitToWidth));
    }
    setPageMode(zoomMode() == ZoomMode::FitInView ? PageMode::SinglePage : PageMode::MultiPage);
    pageNavigator()->jump(0, QPointF(), 0);
    verticalScrollBar()->setValue(0);
    viewport()->update();
    return Ok();
}

void PdfPane::close()
{
    // Counts as already reported, so that painting the empty view sends no painted().
    m_reported = true;
    setDocument(nullptr);
    m_document->close();
    viewport()->update();
}

int PdfPane::pageCount() const
{
    // Zero stands for nothing open. The key and wheel handlers test it before they move or zoom,
    // which goToPage() relies on.
    return m_document->status() == QPdfDocument::Status::Ready ? m_document->pageCount() : 0;
}

int PdfPane::currentPage() const
{
    return pageNavigator()->currentPage();
}

void PdfPane::paintEvent(QPaintEvent* event)
{
    QPdfView::paintEvent(event);
    // Paints made while the pages are still being rendered show only background and are passed
    // over.
    if (!m_reported && m_pageArrived && document()) {
        m_reported = true;
        // After this paint has reached the screen.
        QMetaObject::invokeMethod(this, &PdfPane::painted, Qt::QueuedConnection);
    }
}

void PdfPane::keyPressEvent(QKeyEvent* event)
{
    const int pages = pageCount();
    if (pages == 0) {
        QPdfView::keyPressEvent(event);
        return;
    }
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    // Plus shares its key with "=" on many keyboards, so Ctrl with that key zooms in without Shift
    // too.
    if (ctrl && (event->key() == Qt::Key_Plus || event->key() == Qt::Key_Equal)) {
        zoomBy(kZoomStep);
        return;
    }
    if (ctrl && event->key() == Qt::Key_Minus) {
        zoomBy(1 / kZoomStep);
        return;
    }
    // Ctrl+0 the width of the page, Ctrl+1 the whole page.
    if (ctrl && (event->key() == Qt::Key_0 || event->key() == Qt::Key_1)) {
        choose(event->key() == Qt::Key_0 ? ZoomMode::FitToWidth : ZoomMode::FitInView);
        return;
    }
    const bool single = pageMode() == PageMode::SinglePage;
    switch (event->key()) {
    case Qt::Key_PageDown:
        goToPage(currentPage() + 1);
        return;
    case Qt::Key_PageUp:
        goToPage(currentPage() - 1);
        return;
    case Qt::Key_Home:
        goToPage(0);
        return;
    case Qt::Key_End:
        goToPage(pages - 1);
        return;
    case Qt::Key_Down:
    case Qt::Key_Right:
        // A whole slide at a time has nothing to scroll: the arrows step slides.
        if (single && verticalScrollBar()->maximum() == 0) {
            goToPage(currentPage() + 1);
            return;
        }
        break;
    case Qt::Key_Up:
    case Qt::Key_Left:
        if (single && verticalScrollBar()->maximum() == 0) {
            goToPage(currentPage() - 1);
            return;
        }
        break;
    default:
        break;
    }
    QPdfView::keyPressEvent(event);
}

void PdfPane::wheelEvent(QWheelEvent* event)
{
    if (pageCount() > 0 && (event->modifiers() & Qt::ControlModifier)) {
        // One notch of a common wheel is 120. A smaller turn, 60 say, gives 0 and does not zoom,
        // but the event is still accepted so that the view does not scroll under Ctrl.
        const int steps = event->angleDelta().y() / 120;
        if (steps != 0) {
            zoomBy(steps > 0 ? kZoomStep : 1 / kZoomStep);
        }
        event->accept();
        return;
    }
    QPdfView::wheelEvent(event);
}

void PdfPane::goToPage(int page)
{
    // Stepping past either end stays there: with 10 pages, 10 becomes 9 and -1 becomes 0. At least
    // one page is needed, or the upper bound would lie below the lower.
    const int target = qBound(0, page, pageCount() - 1);
    pageNavigator()->jump(target, QPointF(), 0);
}

void PdfPane::zoomBy(double factor)
{
    // Read before the zoom and page mode change, since the new layout can put another page at the
    // top; goToPage() brings this one back.
    const int page = currentPage();
    // effectiveZoom() has to run while the fit mode is still set, because in Custom mode it
    // returns the stored factor instead of the fitted one. A fit at 0.8 steps to 1.0, and 7.0
    // times 1.25 is 8.75, held to 8.0.
    m_chosenZoom = qBound(kZoomMin, effectiveZoom() * factor, kZoomMax);
    m_chosenMode.reset();
    setZoomMode(ZoomMode::Custom);
    setZoomFactor(*m_chosenZoom);
    setPageMode(PageMode::MultiPage);
    goToPage(page);
}

void PdfPane::choose(ZoomMode mode)
{
    const int page = currentPage();
    m_chosenZoom.reset();
    m_chosenMode = mode;
    setZoomMode(mode);
    setPageMode(mode == ZoomMode::FitInView ? PageMode::SinglePage : PageMode::MultiPage);
    goToPage(page);
}

double PdfPane::effectiveZoom() const
{
    if (zoomMode() == ZoomMode::Custom) {
        return zoomFactor();
    }
    const QSizeF page = m_document->pagePointSize(qMax(0, currentPage()));
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Pixels per point at 100 %. At 96 dpi that is 4/3, so a page 600 points wide takes 800
    // pixels; a viewport of 1016 less margins of 8 on each side leaves 1000, a zoom of 1.25.
    const double perPoint = (screen ? screen->logicalDotsPerInch() : 96.0) / 72.0;
    // A page without a size would make the divisions below divide by zero.
    if (page.isEmpty()) {
        return 1.0;
    }
    const QMargins m = documentMargins();
    const double across = (viewport()->width() - m.left() - m.right()) / (page.width() * perPoint);
    if (zoomMode() == ZoomMode::FitToWidth) {
        return across;
    }
    const double down = (viewport()->height() - m.top() - m.bottom()) / (page.height() * perPoint);
    // The smaller of the two is the one at which both width and height fit.
    return qMin(across, down);
}
