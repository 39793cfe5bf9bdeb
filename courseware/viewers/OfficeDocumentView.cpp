#include "courseware/viewers/OfficeDocumentView.h"

#include "courseware/viewers/OfficeHelper.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

namespace {

constexpr int kGap = 8; // pixels between slides

// LibreOffice's key codes (css::awt::Key) and modifiers (KEY_SHIFT, KEY_MOD1).
constexpr int kShift = 0x1000;
constexpr int kMod1 = 0x2000;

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
            return 512 + (key - Qt::Key_A);
        }
        return 0;
    }
}

// LibreOffice's mouse events (LOK_MOUSEEVENT_*).
constexpr int kMouseDown = 0;
constexpr int kMouseUp = 1;
constexpr int kMouseMove = 2;
constexpr int kKeyInput = 0;
constexpr int kKeyUp = 1;

} // namespace

OfficeDocumentView::OfficeDocumentView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("OfficeDocument"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    horizontalScrollBar()->setRange(0, 0);
    // LibreOffice takes posted input on its own thread and says when what it shows changed.
    connect(&OfficeHelper::shared(), &OfficeHelper::changed, this, [this](int doc) {
        if (doc == m_doc && m_doc != 0) {
            viewport()->update();
        }
    });
    connect(&OfficeHelper::shared(), &OfficeHelper::lost, this, [this](const QString& reason) {
        if (m_doc != 0) {
            m_doc = 0;
            m_parts.clear();
            viewport()->update();
            emit lost(reason);
        }
    });
}

OfficeDocumentView::~OfficeDocumentView()
{
    close();
}

bool OfficeDocumentView::open(const QString& path, QString* problem)
{
    close();
    const auto reply = OfficeHelper::shared().call(
        {{QStringLiteral("op"), QStringLiteral("open")}, {QStringLiteral("path"), path}}, problem,
        120000);
    if (!reply) {
        return false;
    }
    m_doc = reply->value(QStringLiteral("doc")).toInt();
    for (const QJsonValue part : reply->value(QStringLiteral("parts")).toArray()) {
        const QJsonArray size = part.toArray();
        m_parts.emplace_back(size.at(0).toInt(), size.at(1).toInt());
    }
    verticalScrollBar()->setValue(0);
    updateScrollRange();
    viewport()->update();
    return true;
}

void OfficeDocumentView::close()
{
    if (m_doc != 0) {
        QString ignored;
        OfficeHelper::shared().call(
            {{QStringLiteral("op"), QStringLiteral("close")}, {QStringLiteral("doc"), m_doc}},
            &ignored);
    }
    m_doc = 0;
    m_parts.clear();
}

std::optional<QString> OfficeDocumentView::save()
{
    if (m_doc == 0) {
        return QStringLiteral("没有显示任何文档");
    }
    QString problem;
    if (!OfficeHelper::shared().call(
            {{QStringLiteral("op"), QStringLiteral("save")}, {QStringLiteral("doc"), m_doc}},
            &problem, 120000)) {
        return problem;
    }
    return std::nullopt;
}

double OfficeDocumentView::pixelsPerTwip() const
{
    int widest = 0;
    for (const QSize& part : m_parts) {
        widest = qMax(widest, part.width());
    }
    return widest > 0 ? double(viewport()->width()) / widest : 0.0;
}

int OfficeDocumentView::partTop(int part) const
{
    const double scale = pixelsPerTwip();
    int top = 0;
    for (int i = 0; i < part; ++i) {
        top += qRound(m_parts[size_t(i)].height() * scale) + kGap;
    }
    return top;
}

void OfficeDocumentView::updateScrollRange()
{
    const int total = m_parts.empty() ? 0 : partTop(int(m_parts.size())) - kGap;
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(40);
    verticalScrollBar()->setRange(0, qMax(0, total - viewport()->height()));
}

int OfficeDocumentView::partAt(const QPoint& point, QPoint* twips) const
{
    const double scale = pixelsPerTwip();
    if (scale <= 0) {
        return -1;
    }
    const int y = point.y() + verticalScrollBar()->value();
    for (int part = 0; part < int(m_parts.size()); ++part) {
        const int top = partTop(part);
        const int height = qRound(m_parts[size_t(part)].height() * scale);
        if (y < top + height + kGap) {
            *twips = QPoint(qRound(point.x() / scale), qRound(qBound(0, y - top, height) / scale));
            return part;
        }
    }
    return -1;
}

void OfficeDocumentView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), palette().color(QPalette::Dark));
    const double scale = pixelsPerTwip();
    if (m_doc == 0 || scale <= 0) {
        return;
    }
    const int scroll = verticalScrollBar()->value();
    const int width = viewport()->width();
    for (int part = 0; part < int(m_parts.size()); ++part) {
        const int top = partTop(part) - scroll;
        const int height = qRound(m_parts[size_t(part)].height() * scale);
        const QRect onScreen = QRect(0, top, width, height).intersected(viewport()->rect());
        if (onScreen.isEmpty()) {
            continue;
        }
        const qsizetype bytes = qsizetype(onScreen.width()) * onScreen.height() * 4;
        if (!m_memory || m_memory->size() < bytes) {
            m_memory = std::make_unique<QSharedMemory>();
            m_memory->setNativeKey(QStringLiteral("kelvastra-tile-%1-%2")
                                       .arg(QCoreApplication::applicationPid())
                                       .arg(quintptr(this), 0, 16) +
                                   QString::number(bytes));
            if (!m_memory->create(bytes)) {
                m_memory.reset();
                return;
            }
        }
        QString problem;
        const bool painted =
            OfficeHelper::shared()
                .call({{QStringLiteral("op"), QStringLiteral("paint")},
                       {QStringLiteral("doc"), m_doc},
                       {QStringLiteral("part"), part},
                       {QStringLiteral("shm"), m_memory->nativeKey()},
                       {QStringLiteral("pw"), onScreen.width()},
                       {QStringLiteral("ph"), onScreen.height()},
                       {QStringLiteral("x"), 0},
                       {QStringLiteral("y"), qRound((onScreen.top() - top) / scale)},
                       {QStringLiteral("w"), qRound(onScreen.width() / scale)},
                       {QStringLiteral("h"), qRound(onScreen.height() / scale)}},
                      &problem)
                .has_value();
        if (!painted || m_doc == 0) {
            return;
        }
        m_memory->lock();
        const QImage tile(static_cast<const uchar*>(m_memory->constData()), onScreen.width(),
                          onScreen.height(), QImage::Format_ARGB32_Premultiplied);
        painter.drawImage(onScreen.topLeft(), tile);
        m_memory->unlock();
    }
    paintCaret(painter);
}

namespace {

// LibreOffice's rectangles: "x, y, width, height" in twips, several separated by "; ".
QList<QRect> rectangles(const QString& text)
{
    QList<QRect> found;
    for (const QString& one : text.split(u';', Qt::SkipEmptyParts)) {
        const QStringList n = one.split(u',');
        if (n.size() >= 4) {
            found.append(QRect(n[0].trimmed().toInt(), n[1].trimmed().toInt(),
                               n[2].trimmed().toInt(), n[3].trimmed().toInt()));
        }
    }
    return found;
}

} // namespace

void OfficeDocumentView::paintCaret(QPainter& painter)
{
    QString problem;
    const auto caret = OfficeHelper::shared().call(
        {{QStringLiteral("op"), QStringLiteral("caret")}, {QStringLiteral("doc"), m_doc}},
        &problem);
    if (!caret) {
        return;
    }
    const int part = caret->value(QStringLiteral("part")).toInt();
    const double scale = pixelsPerTwip();
    const int top = partTop(m_parts.size() > 1 ? qBound(0, part, int(m_parts.size()) - 1) : 0) -
                    verticalScrollBar()->value();
    const auto onScreen = [&](const QRect& twips) {
        return QRect(qRound(twips.x() * scale), top + qRound(twips.y() * scale),
                     qMax(1, qRound(twips.width() * scale)),
                     qMax(1, qRound(twips.height() * scale)));
    };
    for (const QRect& r : rectangles(caret->value(QStringLiteral("selection")).toString())) {
        painter.fillRect(onScreen(r), QColor(60, 120, 230, 90));
    }
    for (const QRect& r : rectangles(caret->value(QStringLiteral("cursor")).toString())) {
        const QRect cursor = onScreen(r);
        if (cursor.width() <= 3) {
            painter.fillRect(QRect(cursor.topLeft(), QSize(2, cursor.height())), Qt::black);
        } else {
            // A cell cursor.
            painter.setPen(QPen(Qt::black, 2));
            painter.drawRect(cursor);
        }
    }
}

void OfficeDocumentView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
}

void OfficeDocumentView::post(const QJsonObject& request)
{
    if (m_doc == 0) {
        return;
    }
    QJsonObject message = request;
    message.insert(QStringLiteral("doc"), m_doc);
    QString problem;
    OfficeHelper::shared().call(message, &problem);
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
    if ((modifiers & kMod1) == 0 && !text.isEmpty() && text.at(0).isPrint()) {
        post({{QStringLiteral("op"), QStringLiteral("text")}, {QStringLiteral("text"), text}});
    } else if (key != 0) {
        post({{QStringLiteral("op"), QStringLiteral("key")},
              {QStringLiteral("type"), kKeyInput},
              {QStringLiteral("char"), 0},
              {QStringLiteral("key"), key | modifiers}});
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
    event->accept();
}

void OfficeDocumentView::inputMethodEvent(QInputMethodEvent* event)
{
    if (!event->commitString().isEmpty()) {
        post({{QStringLiteral("op"), QStringLiteral("text")},
              {QStringLiteral("text"), event->commitString()}});
    }
    event->accept();
}

QVariant OfficeDocumentView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (query == Qt::ImEnabled) {
        return true;
    }
    return QAbstractScrollArea::inputMethodQuery(query);
}

void OfficeDocumentView::mouse(int type, QMouseEvent* event, int count)
{
    QPoint twips;
    const int part = partAt(event->position().toPoint(), &twips);
    if (part < 0) {
        return;
    }
    int buttons = 0;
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
    mouse(kMouseDown, event, 2);
    mouse(kMouseUp, event, 2);
}
