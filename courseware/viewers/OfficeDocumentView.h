#pragma once

// An office document shown and edited in place through kelvastra-office: its pages (or
// slides, one below another) painted, keys, typed and composed text and
// the mouse passed to LibreOffice, and saved back to the file it was opened from in that
// file's own format. The pages are painted from strips that LibreOffice renders on request and
// the view keeps: painting never waits for LibreOffice, a strip shows as it was until its new
// picture arrives, and scrolling back to a page that has not changed renders nothing.
//
// A text document opens at its first page, fitted to the view's width; each slide is shown
// whole, centred; a sheet opens at its active sheet from A1, at the size it has on paper (at
// the screen's resolution), so that cell text stays readable on a projector, and scrolls both
// ways. Opening or closing a document clears the view at once: nothing of the one before
// stays on the screen.

#include "core/Result.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QJsonObject>
#include <QSharedMemory>
#include <QSize>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class QPainter;

class OfficeDocumentView final : public QAbstractScrollArea
{
    Q_OBJECT
    // How many strips LibreOffice has rendered for this view, and whether it is rendering one:
    // what scrolling and typing cost, for the suites that measure it.
    Q_PROPERTY(int renderedStrips READ renderedStrips)
    Q_PROPERTY(bool rendering READ rendering)

public:
    explicit OfficeDocumentView(QWidget* parent);
    ~OfficeDocumentView() override;

    // Opens path in its own time: opened() or notOpened() tells when it is done, unless
    // another open or close came first.
    void open(const QString& path);
    void close();
    bool isOpen() const { return m_doc != 0; }
    // Whether the document has been changed since it was opened or last saved.
    bool isModified() const { return m_modified; }
    // Saves the document shown; done is told whether it was saved, and if not, why. It is
    // called from the event loop, unless context has been deleted by then; a save under way
    // when the document is closed or the view deleted is finished all the same.
    void save(QObject* context, std::function<void(const Result<>& saved)> done);
    int renderedStrips() const { return m_rendered; }
    // Drops every strip kept and renders what the screen shows anew.
    Q_INVOKABLE void renderAgain();
    bool rendering() const { return m_stripAsked != 0; }

signals:
    void opened();
    void notOpened(const QString& problem);
    // The document went away with the helper (it crashed or hung).
    void lost(const QString& reason);
    // A new picture of part of the document has been painted on the screen.
    void repainted();
    void modifiedChanged(bool modified);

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
    // A strip of one part: its index from the part's top, each kStripHeight pixels high.
    using StripKey = std::pair<int, int>; // part, strip
    struct Strip
    {
        QImage picture;
        int left = 0;       // pixels from the part's left edge where the picture starts
        int width = 0;      // and how many it was asked to cover
        bool stale = false; // LibreOffice has painted some of it anew since
    };
    // What LibreOffice calls the kinds of document (LOK_DOCTYPE_*).
    enum class Kind
    {
        Text = 0,
        Sheet = 1,
        Slides = 2,
        Drawing = 3
    };

    double pixelsPerTwip() const;
    // The part under a point of the viewport and the point in that part's twips.
    int partAt(const QPoint& point, QPoint* twips) const;
    int partTop(int part) const;
    int partHeight(int part) const;
    int partWidth(int part) const;
    // Pixels from the viewport's left edge to the part's, scrolled sideways as it is now.
    int partLeft(int part) const;
    // The part's pixels on the screen across: the first, and how many.
    std::pair<int, int> visibleColumns(int part) const;
    void setModified(bool modified);
    void updateScrollRange();
    void forget();
    void post(const QJsonObject& request);
    void mouse(int type, QMouseEvent* event, int count);
    void paintCaret(QPainter& painter);
    // The strips on the screen now, the top first.
    std::vector<StripKey> visibleStrips() const;
    // Asks for the first strip on the screen that is missing or out of date, one at a time.
    void requestStrip();
    void stripArrived(StripKey key, int left, QSize size, double scale, bool ok);
    // Marks the strips under an area that LibreOffice painted anew ("x, y, width, height[,
    // part]" in twips, "EMPTY" for everything).
    void invalidate(const QString& area);
    // The text cursor's rectangles, or where there is none a sheet's cell cursor's.
    QString cursorShown() const;
    void followCursor(const QString& previous);
    void requestCaret();
    void documentChanged(const QJsonObject& event);
    void keepNearbyStrips();

    int m_doc = 0;
    Kind m_kind = Kind::Text;
    quint64 m_opening = 0;      // the open on its way, 0 for none
    int m_limitMs = 0;          // how long LibreOffice may work on the document without progress
    std::vector<QSize> m_parts; // twips
    std::unique_ptr<QSharedMemory> m_memory;
    std::map<StripKey, Strip> m_strips;
    double m_stripScale = 0;   // the pixels per twip the strips were rendered at
    quint64 m_change = 1;      // counts what LibreOffice said it changed
    bool m_unshown = false;    // a new picture or cursor came since the screen was last whole
    StripKey m_stripKey;       // the strip asked for
    int m_stripLeft = 0;       // and the pixel of its part it starts at
    bool m_askedStale = false; // and painted anew while on its way
    // The requests on their way (none when 0): one strip and one caret at a time.
    quint64 m_stripAsked = 0;
    quint64 m_caretAsked = 0;
    quint64 m_lastAsked = 0;
    int m_rendered = 0;
    int m_memoryNames = 0; // shared memory names tried
    QJsonObject m_caret;   // where LibreOffice last said the cursor and selection are
    bool m_modified = false;
};
