#pragma once

// The pictures the browser shows of an item: the pages of a PDF or of an office document
// (whose PDF LibreOffice makes, OfficePdf) as JPEG at the width the page asks for, and a
// thumbnail of a picture, a document's first page or a video's frame. Each is drawn once and
// kept in the state folder, under pages/<id>-<modification time>/, so an item overwritten in
// the library gets new pictures; widths go in steps, so the pictures of a window being
// resized are not each drawn anew. The kept pictures are bounded in size: past the bound the
// oldest go. A vector picture's text needs the fonts of a QGuiApplication (on the offscreen
// platform in the server). Every call may block (drawing, a conversion): from the worker pool only;
// any number of threads may call at once.

#include "core/Result.h"
#include "server/OfficePdf.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <atomic>

class PageImages
{
public:
    static constexpr int kMinWidth = 320;
    static constexpr int kMaxWidth = 2560;
    static constexpr int kWidthStep = 160;
    static constexpr int kThumbnailEdge = 256;

    // The pages' count and the first page's size in points (1/72 inch).
    struct Pages
    {
        int count = 0;
        int width = 0;
        int height = 0;
    };
    struct Picture
    {
        QByteArray jpeg;
        bool fromCache = false; // kept from an earlier request, not drawn now
    };

    // Keeps the pictures under stateFolder/pages, at most limitBytes of them; office documents
    // are converted in stateFolder/conversions (emptied here: one server to a state folder).
    PageImages(const QString& stateFolder, qint64 limitBytes);

    // The width a page is drawn at for an asked one: within kMinWidth..kMaxWidth, rounded up to
    // the next step (0 or less: the smallest).
    static int drawnWidth(int asked);
    // Whether the file has pages drawn here: a PDF or an office document.
    static bool hasPages(const QString& path);

    // The stored file at path of the item id.
    Result<Pages> pages(const QString& id, const QString& path);
    // Page n (from 1) at drawnWidth(width). noSuchPage, when given, tells whether it failed
    // because the document has no page n.
    Result<Picture> page(const QString& id, const QString& path, int n, int width,
                         bool* noSuchPage = nullptr);
    Result<Picture> thumbnail(const QString& id, const QString& path);

private:
    QString versionFolder(const QString& id, const QString& path) const;
    Result<QString> pdfOf(const QString& id, const QString& path);
    // Keeps jpeg as file; the cache is pruned when it grew past its bound.
    void keep(const QString& file, const QByteArray& jpeg);
    // Lets the oldest pictures go, never kept (the one just drawn).
    void prune(const QString& kept);

    QString m_folder;
    qint64 m_limit;
    std::atomic<qint64> m_bytes{0};
    QMutex m_pruning;
    OfficePdf m_office;
};
