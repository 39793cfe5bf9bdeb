#pragma once

// A PDF shown page by page with Qt's PDF module: a document (or the preview LibreOffice made
// of one) one page below another at the width of the view, a slide presentation a whole slide
// at a time. Page Up/Down, Home/End and the arrows move through it while it has the focus;
// Ctrl+plus/minus and Ctrl+wheel zoom, Ctrl+0 fits the width and Ctrl+1 the whole page. A fit or
// zoom the teacher chose stays for the next document shown here. painted() tells when a page of the
// document is first on the screen.

#include "core/Result.h"

#include <QPdfView>
#include <optional>

class QPdfDocument;

class PdfPane final : public QPdfView
{
    Q_OBJECT
    // The page at the top of the view, from 0.
    Q_PROPERTY(int currentPage READ currentPage)

public:
    explicit PdfPane(QWidget* parent = nullptr);
    ~PdfPane() override;

    // Opens the file; slides: it is a presentation, shown a whole slide at a time unless the
    // teacher chose otherwise. Fails with why it cannot be shown.
    Result<> open(const QString& path, bool slides);
    void close();
    int pageCount() const;
    int currentPage() const;

Q_SIGNALS:
    // The first page of the document opened last has been painted on the screen.
    void painted();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void goToPage(int page);
    void zoomBy(double factor);
    // Fit to width or to the page, as the teacher chose.
    void choose(ZoomMode mode);
    // What the view's zoom is now, in the view's own measure (1 = 72 dpi at 100 %).
    double effectiveZoom() const;

    QPdfDocument* m_document;
    bool m_pageArrived = false;
    bool m_reported = true;
    std::optional<ZoomMode> m_chosenMode;
    std::optional<double> m_chosenZoom;
};
