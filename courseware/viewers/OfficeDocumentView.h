#pragma once

// An office document shown and edited in place through kelvastra-office: its pages (or
// slides, one below another) painted at the view's width, keys, typed and composed text and
// the mouse passed to LibreOffice, and saved back to the file it was opened from in that
// file's own format.

#include <QAbstractScrollArea>
#include <QSharedMemory>
#include <QSize>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

class OfficeDocumentView final : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit OfficeDocumentView(QWidget* parent);
    ~OfficeDocumentView() override;

    // Opens path; false and why in *problem when it cannot.
    bool open(const QString& path, QString* problem);
    void close();
    bool isOpen() const { return m_doc != 0; }
    // No value when saved; otherwise why not.
    std::optional<QString> save();

signals:
    // The document went away with the helper (it crashed or hung).
    void lost(const QString& reason);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    double pixelsPerTwip() const;
    // The part under a point of the viewport and the point in that part's twips.
    int partAt(const QPoint& point, QPoint* twips) const;
    int partTop(int part) const;
    void updateScrollRange();
    void post(const QJsonObject& request);
    void mouse(int type, QMouseEvent* event, int count);
    void paintCaret(QPainter& painter);

    int m_doc = 0;
    std::vector<QSize> m_parts; // twips
    std::unique_ptr<QSharedMemory> m_memory;
};
