/*
 * Draws an office document that is held open behind OfficeHelper, and sends it keys, text and
 * mouse events. open() fills m_parts with the part sizes in twips; from then on paintEvent() draws
 * the strips it has and asks for one that is missing or stale, stripArrived() stores it and
 * repaints, and this goes round until the screen is current and repainted() goes out. Change
 * events mark strips stale and fetch the caret again. Open, paint and caret requests take their
 * numbers from m_lastAsked, so that a late answer for an earlier document is recognised.
 */
#include "courseware/viewers/OfficeDocumentView.h"

#include "courseware/viewers/OfficeHelper.h"
#include "courseware/viewers/OfficeProcess.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>

namespace {

constexpr int kGap = 8;           // pixels between slides
constexpr int kStripHeight = 256; // pixels of one rendered strip
// 48 strips of 800 by 256 pixels at 4 bytes make 39,321,600 bytes. They must cover more than the
// view's height (48 * 256 = 12,288 pixels), or a visible strip would be dropped and asked for
// again without end.
constexpr int kKeptStrips = 48;   // strips kept around the screen (about 40 MB at 800 pixels)

// LibreOffice's key codes (css::awt::Key) and modifiers (KEY_SHIFT, KEY_MOD1).
constexpr int kShift = 0x1000;
// The modifier bits lie above the key codes used here, so both fit in one number: Ctrl+C is 514 |
// 0x2000 = 8706.
constexpr int kMod1 = 0x2000;

// Returns 0 for a key without a counterpart here; keyPressEvent() then leaves it to the scroll
// area.
int officeKey(int key)
{
    switch (key) {
    case Qt::Key_Backspace:
        return 1283;
    case Qt::Key_Delete:
        return 1286;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 1280;
    case Qt::Key_Down:
        return 1024;
    case Qt::Key_Up:
        return 1025;
    case Qt::Key_Left:
        return 1026;
    case Qt::Key_Right:
        return 1027;
    case Qt::Key_Home:
        return 1028;
    case Qt::Key_End:
        return 1029;
    case Qt::Key_PageUp:
        return 1030;
    case Qt::Key_PageDown:
        return 1031;
    case Qt::Key_Tab:
        return 1282;
    case Qt::Key_Escape:
        return 1281;
    default:
        if (key >= Qt::Key_A && key <= Qt::Key_Z) {
            // The letters are consecutive in both numberings, so C, two after A, becomes 514.
            return 512 + (key - Qt::Key_A);
        }
        return 0;
    }
}

// LibreOffice's mouse events (LOK_MOUSEEVENT_*).
constexpr int kMouseDown = 0;
constexpr int kMouseUp = 1;
constexpr int kMouseMove = 2;
// Key events are numbered apart from mouse events, so values repeat; the "op" of the message tells
// them apart.
constexpr int kKeyInput = 0;
constexpr int kKeyUp = 1;

} // namespace

OfficeDocumentView::OfficeDocumentView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("OfficeDocument"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    // Qt no longer erases the viewport before painting, so paintEvent() has to fill all of it.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    horizontalScrollBar()->setRange(0, 0);
    // LibreOffice takes posted input on its own thread and says when what it shows changed.
    connect(&OfficeHelper::shared(), &OfficeHelper::changed, this,
            [this](int doc, const QJsonObject& event) {
                // The helper is shared by the views, so events for other documents arrive here
                // too. 0 stands for no document.
                if (doc == m_doc && m_doc != 0) {
                    documentChanged(event);
                }
            });
    connect(&OfficeHelper::shared(), &OfficeHelper::lost, this, [this](const QString& reason) {
        // Noted before m_doc is zeroed, because lost() goes out only if a document was on show.
        // With m_doc at 0, a later close() sends nothing for it.
        const bool shown = m_doc != 0;
        m_doc = 0;
        forget();
        viewport()->update();
        if (shown) {
            emit lost(reason);
        }
    });
}

OfficeDocumentView::~OfficeDocumentView()
{
    // The document is held by the shared helper, not by this widget, so it has to be told to let
    // go.
    close();
}

// Returns at once with an empty view. The outcome comes later as opened() or notOpened(); a
// request overtaken by another open() or by close() brings neither when its answer arrives.
void OfficeDocumentView::open(const QString& path)
{
    close();
    if (const QString problem = OfficeProcess::pathProblem(OfficeProcess::environment(),
                                                           QFileInfo(path).absoluteFilePath());
        !problem.isEmpty()) {
        // Sent from the event loop, so the caller is not told of the failure while still inside
        // open().
        QTimer::singleShot(0, this, [this, problem] { emit notOpened(problem); });
        return;
    }
    m_opening = ++m_lastAsked;
    // Kept for the life of the document: painting, caret, input and saving run under the same
    // limit, which grows out of the file's size.
    m_limitMs = OfficeHelper::workLimitMs(QFileInfo(path).size());
    // Answered also when the view has gone meanwhile: the document must not stay open.
    OfficeHelper::shared().request(
        {{QStringLiteral("op"), QStringLiteral("open")}, {QStringLiteral("path"), path}},
        &OfficeHelper::shared(),
        [this, view = QPointer<OfficeDocumentView>(this),
         asked = m_opening](const Result<QJsonObject>& reply) {
            // view is tested first: m_opening is read through this, which must not be touched once
            // the view has gone.
            if (!view || asked != m_opening) {
                // Opened after all, for a view that has gone or gone on to something else.
                if (reply) {
                    OfficeHelper::shared().send(
                        {{QStringLiteral("op"), QStringLiteral("close")},
                         {QStringLiteral("doc"), reply->value(QStringLiteral("doc"))}},
                        nullptr);
                }
                return;
            }
            m_opening = 0;
            if (!reply) {
                emit notOpened(reply.error());
                return;
            }
            m_doc = reply->value(QStringLiteral("doc")).toInt();
            m_kind = Kind(reply->value(QStringLiteral("type")).toInt());
            for (const QJsonValue part : reply->value(QStringLiteral("parts")).toArray()) {
                // Each part is a pair of width and height in twips. close() emptied m_parts, so
                // the list starts from nothing.
                const QJsonArray size = part.toArray();
                m_parts.emplace_back(size.at(0).toInt(), size.at(1).toInt());
            }
            updateScrollRange();
            verticalScrollBar()->setValue(0);
            horizontalScrollBar()->setValue(0);
            requestCaret();
            viewport()->update();
            // No strip has arrived yet, just white paper can be drawn; repainted() tells when the
            // pictures are there.
            emit opened();
        },
        m_limitMs);
}

// Also runs with nothing open, as at the start of each open(). No save is sent here: keeping edits
// is up to the caller.
void OfficeDocumentView::close()
{
    if (m_doc != 0) {
        OfficeHelper::shared().send(
            {{QStringLiteral("op"), QStringLiteral("close")}, {QStringLiteral("doc"), m_doc}},
            nullptr);
    }
    m_doc = 0;
    // An open request still on its way no longer matches, so its answer closes the document it
    // brings instead of showing it.
    m_opening = 0;
    m_parts.clear();
    m_kind = Kind::Text;
    forget();
    setModified(false);
    updateScrollRange();
    // Blank at once: nothing of this document may stay on the screen under the next one.
    viewport()->update();
}

// Drops the pictures, so the view is white paper until new ones come. A strip now being painted
// may show the old state: it is marked stale, drawn when it arrives and then asked for once more.
void OfficeDocumentView::renderAgain()
{
    m_strips.clear();
    m_askedStale = m_stripAsked != 0;
    viewport()->update();
}

void OfficeDocumentView::setModified(bool modified)
{
    // The signal marks a change of state, so repeated reports of the same state are silent.
    if (m_modified != modified) {
        m_modified = modified;
        emit modifiedChanged(modified);
    }
}

// Drops the strips, the caret and the numbers of requests under way. m_doc, m_parts and the
// modified flag are left to the caller.
void OfficeDocumentView::forget()
{
    m_strips.clear();
    // Answers still on their way belong to what was shown before.
    m_stripAsked = 0;
    m_caretAsked = 0;
    m_askedStale = false;
    // No usable scale is 0, so the next paint with a document takes its scale afresh.
    m_stripScale = 0;
    m_caret = QJsonObject();
}

void OfficeDocumentView::save(QObject* context, std::function<void(const Result<>& saved)> done)
{
    if (m_doc == 0) {
        // done is run from the event loop here, not from inside save(), as it would be for a
        // caller that expects an answer later.
        QTimer::singleShot(0, context, [done] { done(Fail(QStringLiteral("没有显示任何文档"))); });
        return;
    }
    OfficeHelper::shared().send(
        {{QStringLiteral("op"), QStringLiteral("save")}, {QStringLiteral("doc"), m_doc}}, context,
        [this, done, view = QPointer<OfficeDocumentView>(this),
         doc = m_doc](const Result<QJsonObject>& reply) {
            // The file holds what is shown now, unless typing went on meanwhile, which
            // LibreOffice tells after this answer.
            if (reply && view && doc == m_doc) {
                // context may outlive the view, and the view may show another document by now; the
                // flag belongs to the document that was saved.
                setModified(false);
            }
            // The caller hears the result even when the view has gone or moved on.
            done(reply ? Ok() : Fail(reply.error()));
        },
        m_limitMs);
}

// One scale serves all parts, taken from the largest width and the largest height, which may come
// from different parts. It is 0 while no part has a size, and callers must check for that before
// dividing by it. A text page 12240 twips wide in a view of 816 pixels gives 816 / 12240, or 1/15
// pixel per twip.
double OfficeDocumentView::pixelsPerTwip() const
{
    QSize largest;
    for (const QSize& part : m_parts) {
        largest = largest.expandedTo(part);
    }
    if (largest.width() <= 0 || largest.height() <= 0) {
        return 0.0;
    }
    const double across = double(viewport()->width()) / largest.width();
    switch (m_kind) {
    // Does not depend on the view's size, so resizing does not zoom a sheet; a wide one scrolls
    // sideways instead.
    case Kind::Sheet:
        // As on paper: 10-point text some 13 pixels high on a screen of 96 dots an inch.
        return logicalDpiX() / 1440.0;
    case Kind::Slides:
    case Kind::Drawing:
        // The tighter side decides, so a whole slide fits. A slide of 14400 by 8100 twips in a
        // view of 960 by 600 pixels takes 960 / 14400 and becomes 960 by 540.
        return qMin(across, double(viewport()->height()) / largest.height());
    case Kind::Text:
        break;
    }
    return across;
}

// part must be an index within m_parts; this is not checked here or in partWidth().
int OfficeDocumentView::partHeight(int part) const
{
    return qRound(m_parts[size_t(part)].height() * pixelsPerTwip());
}

int OfficeDocumentView::partWidth(int part) const
{
    return qRound(m_parts[size_t(part)].width() * pixelsPerTwip());
}

// Gives the top in pixels of the whole document, before vertical scrolling; callers subtract the
// scroll bar's value. part may also equal the number of parts, which gives the place just after
// the last gap.
int OfficeDocumentView::partTop(int part) const
{
    int top = 0;
    if (m_kind == Kind::Slides || m_kind == Kind::Drawing) {
        // One slide stands in the middle of the view.
        int total = -kGap;
        for (int i = 0; i < int(m_parts.size()); ++i) {
            total += partHeight(i) + kGap;
        }
        // The total has one gap fewer than there are slides. A single slide 540 high in a view of
        // 600 starts at 30; slides higher than the view start at 0.
        top = qMax(0, (viewport()->height() - total) / 2);
    }
    for (int i = 0; i < part; ++i) {
        top += partHeight(i) + kGap;
    }
    return top;
}

// Unlike partTop(), this already contains the scrolling, so the result is a position in the
// viewport and may be negative.
int OfficeDocumentView::partLeft(int part) const
{
    // Slides stand in the middle; a sheet starts at the left edge, with column A.
    const bool centred = m_kind == Kind::Slides || m_kind == Kind::Drawing;
    return (centred ? qMax(0, (viewport()->width() - partWidth(part)) / 2) : 0) -
           horizontalScrollBar()->value();
}

// Gives the first visible column, counted in pixels from the part's left edge, and the number of
// columns. A sheet 1500 wide, scrolled by 200 in a view of 800, gives 200 and 800. A count of 0
// means that nothing of the part is visible across.
std::pair<int, int> OfficeDocumentView::visibleColumns(int part) const
{
    const int left = partLeft(part);
    const int first = qBound(0, -left, partWidth(part));
    const int last = qBound(0, viewport()->width() - left, partWidth(part));
    return {first, last - first};
}

void OfficeDocumentView::updateScrollRange()
{
    // partTop() of the index after the last part includes the gap below that part, which must not
    // be scrolled to.
    const int total = m_parts.empty() ? 0 : partTop(int(m_parts.size())) - kGap;
    int widest = 0;
    for (int part = 0; part < int(m_parts.size()); ++part) {
        widest = qMax(widest, partWidth(part));
    }
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(40);
    verticalScrollBar()->setRange(0, qMax(0, total - viewport()->height()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(40);
    horizontalScrollBar()->setRange(0, qMax(0, widest - viewport()->width()));
}

// Finds the part under a viewport point and the place inside it in twips. Returns -1, with twips
// untouched, when there is no scale or the point lies below the last part and its gap.
int OfficeDocumentView::partAt(const QPoint& point, QPoint* twips) const
{
    const double scale = pixelsPerTwip();
    if (scale <= 0) {
        return -1;
    }
    const int y = point.y() + verticalScrollBar()->value();
    for (int part = 0; part < int(m_parts.size()); ++part) {
        const int top = partTop(part);
        const int height = partHeight(part);
        // The gap below a part belongs to it: with parts 540 high from 0, y = 545 falls in part 0
        // and is held to its bottom edge. So a drag that leaves the paper still has a position.
        if (y < top + height + kGap) {
            const int x = qBound(0, point.x() - partLeft(part), partWidth(part));
            *twips = QPoint(qRound(x / scale), qRound(qBound(0, y - top, height) / scale));
            return part;
        }
    }
    return -1;
}

// Lists strips as pairs of part and strip number, from top to bottom, which is also the order
// requestStrip() asks for them.
std::vector<OfficeDocumentView::StripKey> OfficeDocumentView::visibleStrips() const
{
    std::vector<StripKey> found;
    if (m_doc == 0 || pixelsPerTwip() <= 0) {
        return found;
    }
    const int scroll = verticalScrollBar()->value();
    const int screen = viewport()->height();
    for (int part = 0; part < int(m_parts.size()); ++part) {
        const int top = partTop(part) - scroll;
        const int height = partHeight(part);
        if (top >= screen) {
            // Parts follow one another downwards, so the rest lie below the screen too.
            break;
        }
        if (top + height > 0 && height > 0 && visibleColumns(part).second > 0) {
            const int first = qMax(0, -top) / kStripHeight;
            // With a part 1100 high scrolled up by 600 in a view of 500, the first strip is 600 /
            // 256 = 2 and the last 1099 / 256 = 4. The -1 keeps out a strip that would begin
            // exactly at the lower edge.
            const int last = (qMin(height, screen - top) - 1) / kStripHeight;
            for (int strip = first; strip <= last; ++strip) {
                found.emplace_back(part, strip);
            }
        }
    }
    return found;
}

void OfficeDocumentView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    // Covers the whole viewport, as the opaque attribute set in the constructor demands.
    painter.fillRect(viewport()->rect(), palette().color(QPalette::Dark));
    const double scale = pixelsPerTwip();
    if (m_doc == 0 || scale <= 0) {
        return;
    }
    if (m_stripScale != scale) {
        // Zoomed: every strip is rendered again.
        m_strips.clear();
        // Strips in m_strips belong to this scale; stripArrived() compares with it and drops a
        // picture made for another one.
        m_stripScale = scale;
    }
    const int scroll = verticalScrollBar()->value();
    for (int part = 0; part < int(m_parts.size()); ++part) {
        const int top = partTop(part) - scroll;
        const int height = partHeight(part);
        if (top >= viewport()->height() || top + height <= 0) {
            continue;
        }
        const int left = partLeft(part);
        const QRect paper(left, top, partWidth(part), height);
        // Paper until LibreOffice's picture arrives; a picture of columns scrolled away since
        // shows where they are now until its successor comes.
        painter.fillRect(paper, Qt::white);
        painter.save();
        // Keeps the pictures on their own part, off the gap and the neighbouring parts.
        painter.setClipRect(paper);
        for (int strip = 0; strip * kStripHeight < height; ++strip) {
            const auto found = m_strips.find({part, strip});
            if (found != m_strips.end() && !found->second.picture.isNull()) {
                painter.drawImage(QPoint(left + found->second.left, top + strip * kStripHeight),
                                  found->second.picture);
            }
        }
        painter.restore();
    }
    paintCaret(painter);
    // Painting drives the loading: each answer schedules a repaint, which comes back here for the
    // next strip.
    requestStrip();
}

void OfficeDocumentView::requestStrip()
{
    // One request at a time, because all strips pass through the same shared memory.
    if (m_doc == 0 || m_stripAsked) {
        return;
    }
    const double scale = pixelsPerTwip();
    if (scale != m_stripScale || scale <= 0) {
        // paintEvent() sets m_stripScale and drops the strips of another scale, so it has to run
        // first.
        viewport()->update();
        return;
    }
    for (const StripKey& key : visibleStrips()) {
        const auto [left, width] = visibleColumns(key.first);
        // The last strip of a part is shorter: for a part 1100 high, strip 4 starts at 1024 and
        // has 76 pixels.
        const int height = qMin(kStripHeight, partHeight(key.first) - key.second * kStripHeight);
        const auto found = m_strips.find(key);
        // A strip is good if nothing changed under it and it covers the very columns now visible,
        // so any scrolling sideways asks for the visible strips again. An empty picture passes as
        // well, otherwise a refused strip would be asked for endlessly.
        if (found != m_strips.end() && !found->second.stale && found->second.left == left &&
            found->second.width == width) {
            continue;
        }
        // Room for the widest strip this view can ask for, at 4 bytes a pixel: 800 * 256 * 4 =
        // 819,200 bytes. The segment is kept until a wider view needs more.
        const qsizetype bytes = qsizetype(viewport()->width()) * kStripHeight * 4;
        if (!m_memory || m_memory->size() < bytes) {
            // Qt makes a key file for the name in the temporary folder, and the system's key
            // comes from that file's number: another program's segment may hold it already,
            // and then a name of its own is tried.
            m_memory.reset();
            for (int attempt = 0; attempt < 8 && !m_memory; ++attempt) {
                m_memory = std::make_unique<QSharedMemory>();
                m_memory->setKey(QStringLiteral("kelvastra-tile-%1-%2-%3-%4")
                                     .arg(QCoreApplication::applicationPid())
                                     .arg(quintptr(this), 0, 16)
                                     .arg(bytes)
                                     .arg(++m_memoryNames));
                if (!m_memory->create(bytes)) {
                    m_memory.reset();
                }
            }
            if (!m_memory) {
                // Nothing has been marked as asked, so the next paint tries again.
                return;
            }
        }
        m_stripAsked = ++m_lastAsked;
        // invalidate() checks changes against this key while the strip is being painted.
        m_stripKey = key;
        m_stripLeft = left;
        m_askedStale = false;
        // The size goes out in pixels and the area in twips. At 1/15 pixel per twip, a full strip
        // 2 starts at 512 * 15 = 7680 twips and is 3840 high.
        OfficeHelper::shared().send(
            {{QStringLiteral("op"), QStringLiteral("paint")},
             {QStringLiteral("doc"), m_doc},
             {QStringLiteral("part"), key.first},
             {QStringLiteral("shm"), m_memory->nativeKey()},
             {QStringLiteral("pw"), width},
             {QStringLiteral("ph"), height},
             {QStringLiteral("x"), qRound(left / scale)},
             {QStringLiteral("y"), qRound(key.second * kStripHeight / scale)},
             {QStringLiteral("w"), qRound(width / scale)},
             {QStringLiteral("h"), qRound(height / scale)}},
            this,
            [this, key, left, width, height, scale,
             asked = m_stripAsked](const Result<QJsonObject>& reply) {
                if (asked != m_stripAsked) {
                    return; // asked for a document shown before
                }
                // Lets the repaint that stripArrived() schedules ask for the next strip.
                m_stripAsked = 0;
                stripArrived(key, left, QSize(width, height), scale, reply.ok());
            },
            m_limitMs);
        return;
    }
    // Everything on the screen shows the document as it is now.
    if (m_unshown) {
        // Reached when no visible strip is left to ask for. The flag, set by an arriving strip or
        // caret, keeps plain repaints from sending the signal again.
        m_unshown = false;
        emit repainted();
    }
}

void OfficeDocumentView::stripArrived(StripKey key, int left, QSize size, double scale, bool ok)
{
    if (m_doc == 0) {
        return;
    }
    if (scale == m_stripScale) {
        Strip strip;
        strip.left = left;
        strip.width = size.width();
        // A strip that changed while it was being painted is still drawn, but stays stale and is
        // asked for again.
        strip.stale = m_askedStale;
        m_unshown = true;
        // A strip LibreOffice would not paint stays paper until the document changes.
        if (ok && m_memory) {
            m_memory->lock();
            // The image made here merely points into the shared memory, which the next strip
            // overwrites, so copy() takes the pixels out while the lock is held. Rows lie without
            // padding, width * 4 bytes each.
            strip.picture = QImage(static_cast<const uchar*>(m_memory->constData()), size.width(),
                                   size.height(), QImage::Format_ARGB32_Premultiplied)
                                .copy();
            m_memory->unlock();
            ++m_rendered;
        }
        m_strips[key] = std::move(strip);
        keepNearbyStrips();
    }
    // Needed also when the picture was dropped, since the repaint is what asks for the next strip.
    viewport()->update();
}

void OfficeDocumentView::keepNearbyStrips()
{
    if (m_strips.size() <= size_t(kKeptStrips)) {
        return;
    }
    // Distances run from the middle of the view to the middle of each strip, in document pixels,
    // so the strips around the screen survive a long scroll.
    const int middle = verticalScrollBar()->value() + viewport()->height() / 2;
    std::vector<std::pair<int, StripKey>> byDistance;
    for (const auto& [key, strip] : m_strips) {
        const int y = partTop(key.first) + key.second * kStripHeight + kStripHeight / 2;
        byDistance.emplace_back(qAbs(y - middle), key);
    }
    std::sort(byDistance.begin(), byDistance.end());
    for (size_t i = size_t(kKeptStrips); i < byDistance.size(); ++i) {
        // byDistance holds copies of the keys, so erasing from the map does not disturb the loop.
        m_strips.erase(byDistance[i].second);
    }
}

void OfficeDocumentView::documentChanged(const QJsonObject& event)
{
    // Lets requestCaret() see that an answer still on its way may describe the document before
    // this change.
    ++m_change;
    // An event without this value leaves the flag as it is.
    if (const QJsonValue modified = event.value(QStringLiteral("modified")); modified.isBool()) {
        setModified(modified.toBool());
    }
    if (event.contains(QStringLiteral("parts"))) {
        m_parts.clear();
        for (const QJsonValue part : event.value(QStringLiteral("parts")).toArray()) {
            const QJsonArray size = part.toArray();
            m_parts.emplace_back(size.at(0).toInt(), size.at(1).toInt());
        }
        updateScrollRange();
        // New sizes can move each strip and change the scale, so all of them are out of date.
        invalidate(QStringLiteral("EMPTY"));
    }
    for (const QJsonValue area : event.value(QStringLiteral("invalid")).toArray()) {
        invalidate(area.toString());
    }
    requestCaret();
    viewport()->update();
}

// Marks the strips under an area given as "x, y, width, height" in twips, with the part as an
// optional fifth number. Stale pictures stay on the screen until their successors come, so typing
// does not flash white.
void OfficeDocumentView::invalidate(const QString& area)
{
    const QStringList n = area.split(u',');
    const double scale = pixelsPerTwip();
    // An area that cannot be read or converted counts as the whole document: painting too much is
    // merely slower, while painting too little would leave old content on view.
    const bool all = area.startsWith(QLatin1String("EMPTY")) || n.size() < 4 || scale <= 0;
    // One part is shown unless it is slides.
    const int part = m_parts.size() > 1 && n.size() > 4 ? n[4].trimmed().toInt() : -1;
    const double top = all ? 0 : n[1].trimmed().toDouble() * scale;
    // Only the height matters, as strips run across. "0, 7000, 5000, 600" at 1/15 pixel per twip
    // spans about 467 to 507, which touches strip 1 (256 to 512) alone.
    const double bottom = all ? 0 : top + n[3].trimmed().toDouble() * scale;
    const auto under = [&](const StripKey& key) {
        return all || ((part < 0 || part == key.first) && (key.second + 1) * kStripHeight > top &&
                       key.second * kStripHeight < bottom);
    };
    for (auto& [key, strip] : m_strips) {
        strip.stale = strip.stale || under(key);
    }
    if (m_stripAsked != 0 && under(m_stripKey)) {
        // Its picture may have been made before the change, so it must not count as current when
        // it arrives.
        m_askedStale = true;
    }
}

// Keeps one request under way. Changes during the wait are not queued: the answer finds m_change
// moved on and asks once more, however many there were.
void OfficeDocumentView::requestCaret()
{
    if (m_doc == 0 || m_caretAsked) {
        return;
    }
    m_caretAsked = ++m_lastAsked;
    const quint64 change = m_change;
    OfficeHelper::shared().send(
        {{QStringLiteral("op"), QStringLiteral("caret")}, {QStringLiteral("doc"), m_doc}}, this,
        [this, change, asked = m_caretAsked](const Result<QJsonObject>& reply) {
            if (asked != m_caretAsked) {
                return;
            }
            m_caretAsked = 0;
            if (reply && m_doc != 0) {
                // Read before m_caret is replaced, because followCursor() compares the old place
                // with the new one.
                const QString previous = cursorShown();
                m_caret = *reply;
                // A moved caret is news on the screen even if no strip changes, so repainted()
                // follows it too.
                m_unshown = true;
                followCursor(previous);
                viewport()->update();
                if (change != m_change) {
                    requestCaret();
                }
            }
        },
        m_limitMs);
}

namespace {

// LibreOffice's rectangles: "x, y, width, height" in twips, several separated by "; ".
QList<QRect> rectangles(const QString& text)
{
    QList<QRect> found;
    for (const QString& one : text.split(u';', Qt::SkipEmptyParts)) {
        const QStringList n = one.split(u',');
        // A piece with fewer than four numbers is passed over, so text that holds no rectangle
        // gives an empty list.
        if (n.size() >= 4) {
            found.append(QRect(n[0].trimmed().toInt(), n[1].trimmed().toInt(),
                               n[2].trimmed().toInt(), n[3].trimmed().toInt()));
        }
    }
    return found;
}

} // namespace

// The text cursor goes before the cell cursor, so in a sheet the view follows the text while a
// cell is edited and the cell otherwise.
QString OfficeDocumentView::cursorShown() const
{
    const QString text = m_caret.value(QStringLiteral("cursor")).toString();
    return text.isEmpty() ? m_caret.value(QStringLiteral("cell")).toString() : text;
}

// A cursor moved by typing or by the keys stays on the screen; a view scrolled away by the
// user, the cursor where it was, stays where the user put it.
void OfficeDocumentView::followCursor(const QString& previous)
{
    const QString now = cursorShown();
    const QList<QRect> cursor = rectangles(now);
    // An empty previous place means the first caret after opening, which must not scroll the
    // document away from its start.
    if (now == previous || previous.isEmpty() || cursor.isEmpty() || m_parts.empty()) {
        return;
    }
    const double scale = pixelsPerTwip();
    const int part = m_caret.value(QStringLiteral("part")).toInt();
    // The rectangle counts from the top of its part. The part number is held within range, since
    // the parts may have changed since the caret was asked for.
    const int top = partTop(m_parts.size() > 1 ? qBound(0, part, int(m_parts.size()) - 1) : 0) +
                    qRound(cursor.first().y() * scale);
    const int height = qMax(1, qRound(cursor.first().height() * scale));
    QScrollBar* bar = verticalScrollBar();
    if (top < bar->value() || top + height > bar->value() + viewport()->height()) {
        // Puts the cursor a third of the way down: at 1000 in a view of 600, the bar goes to 800
        // and the cursor stands at 200. The bar itself keeps the value within its range.
        bar->setValue(top - viewport()->height() / 3);
    }
    // Across, for a sheet wider than the view.
    const int left = qRound(cursor.first().x() * scale);
    const int width = qMax(1, qRound(cursor.first().width() * scale));
    QScrollBar* across = horizontalScrollBar();
    if (left < across->value() || left + width > across->value() + viewport()->width()) {
        across->setValue(left - viewport()->width() / 3);
    }
}

// Runs after the strips, so the marks lie on top of the pictures: first the selection, then the
// cell frame, then the text cursor.
void OfficeDocumentView::paintCaret(QPainter& painter)
{
    if (m_caret.isEmpty()) {
        return;
    }
    const int part = m_caret.value(QStringLiteral("part")).toInt();
    const double scale = pixelsPerTwip();
    const int shown = m_parts.size() > 1 ? qBound(0, part, int(m_parts.size()) - 1) : 0;
    const int top = partTop(shown) - verticalScrollBar()->value();
    const int left = partLeft(shown);
    const auto onScreen = [&](const QRect& twips) {
        // At least one pixel each way, so that a rectangle without width, or one shrunk by the
        // scale, can still be seen.
        return QRect(left + qRound(twips.x() * scale), top + qRound(twips.y() * scale),
                     qMax(1, qRound(twips.width() * scale)),
                     qMax(1, qRound(twips.height() * scale)));
    };
    for (const QRect& r : rectangles(m_caret.value(QStringLiteral("selection")).toString())) {
        // Half transparent, so that the selected text shows through.
        painter.fillRect(onScreen(r), QColor(60, 120, 230, 90));
    }
    // A sheet's cell cursor, around the cell also while its text is edited.
    painter.setPen(QPen(Qt::black, 2));
    for (const QRect& r : rectangles(m_caret.value(QStringLiteral("cell")).toString())) {
        painter.drawRect(onScreen(r));
    }
    for (const QRect& r : rectangles(m_caret.value(QStringLiteral("cursor")).toString())) {
        const QRect cursor = onScreen(r);
        // Takes just the place and height from the rectangle; the width is fixed at 2 pixels.
        painter.fillRect(QRect(cursor.topLeft(), QSize(2, cursor.height())), Qt::black);
    }
}

void OfficeDocumentView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Text and slides change their scale with the view; the next paint notices that and drops the
    // old strips.
    updateScrollRange();
}

// Adds the document number and sends without waiting for an answer: what the input did comes back
// through documentChanged().
void OfficeDocumentView::post(const QJsonObject& request)
{
    if (m_doc == 0) {
        return;
    }
    QJsonObject message = request;
    message.insert(QStringLiteral("doc"), m_doc);
    OfficeHelper::shared().send(message, nullptr, {}, m_limitMs);
}

void OfficeDocumentView::keyPressEvent(QKeyEvent* event)
{
    int modifiers = 0;
    if (event->modifiers() & Qt::ShiftModifier) {
        modifiers |= kShift;
    }
    if (event->modifiers() & Qt::ControlModifier) {
        modifiers |= kMod1;
    }
    const int key = officeKey(event->key());
    const QString text = event->text();
    // Printable characters go as text, with keyboard layout and Shift already applied. Return and
    // Tab produce control characters, which are not printable, and so go on to the key codes, as
    // do combinations with Ctrl.
    if ((modifiers & kMod1) == 0 && !text.isEmpty() && text.at(0).isPrint()) {
        post({{QStringLiteral("op"), QStringLiteral("text")}, {QStringLiteral("text"), text}});
    } else if (key != 0) {
        post({{QStringLiteral("op"), QStringLiteral("key")},
              {QStringLiteral("type"), kKeyInput},
              {QStringLiteral("char"), 0},
              {QStringLiteral("key"), key | modifiers}});
        // Press and release are sent together, as keyReleaseEvent() sends nothing. An
        // auto-repeated key thus arrives as complete strokes.
        post({{QStringLiteral("op"), QStringLiteral("key")},
              {QStringLiteral("type"), kKeyUp},
              {QStringLiteral("char"), 0},
              {QStringLiteral("key"), key | modifiers}});
    } else {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
}

void OfficeDocumentView::keyReleaseEvent(QKeyEvent* event)
{
    // The release has already been sent with the press; accepting it keeps it from reaching the
    // parent widget.
    event->accept();
}

void OfficeDocumentView::inputMethodEvent(QInputMethodEvent* event)
{
    // Sends finished text alone; what is still being composed stays with the input method.
    if (!event->commitString().isEmpty()) {
        post({{QStringLiteral("op"), QStringLiteral("text")},
              {QStringLiteral("text"), event->commitString()}});
    }
    event->accept();
}

QVariant OfficeDocumentView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (query == Qt::ImEnabled) {
        // Input methods are offered to the widget only if it says that it takes them.
        return true;
    }
    return QAbstractScrollArea::inputMethodQuery(query);
}

// Sends the place relative to its part, in twips, so scrolling and zoom do not matter to the
// receiver. Points outside the parts are dropped.
void OfficeDocumentView::mouse(int type, QMouseEvent* event, int count)
{
    QPoint twips;
    const int part = partAt(event->position().toPoint(), &twips);
    if (part < 0) {
        return;
    }
    int buttons = 0;
    // Both are needed: on release, buttons() no longer holds the button let go, and on a move
    // button() is empty.
    if ((event->buttons() | event->button()) & Qt::LeftButton) {
        buttons |= 1;
    }
    if ((event->buttons() | event->button()) & Qt::RightButton) {
        buttons |= 4;
    }
    post({{QStringLiteral("op"), QStringLiteral("mouse")},
          {QStringLiteral("type"), type},
          {QStringLiteral("part"), part},
          {QStringLiteral("x"), twips.x()},
          {QStringLiteral("y"), twips.y()},
          {QStringLiteral("count"), count},
          {QStringLiteral("buttons"), buttons}});
}

void OfficeDocumentView::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    mouse(kMouseDown, event, 1);
}

void OfficeDocumentView::mouseMoveEvent(QMouseEvent* event)
{
    // Only dragging with the left button is passed on, which extends a selection; other moves
    // would cost a message each.
    if (event->buttons() & Qt::LeftButton) {
        mouse(kMouseMove, event, 1);
    }
}

void OfficeDocumentView::mouseReleaseEvent(QMouseEvent* event)
{
    mouse(kMouseUp, event, 1);
}

void OfficeDocumentView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The first click has gone out with count 1 by the time Qt reports the double click; the
    // second goes as a full press and release with count 2.
    mouse(kMouseDown, event, 2);
    mouse(kMouseUp, event, 2);
}
