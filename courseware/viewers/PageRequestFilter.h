#pragma once

// What the pages of one web profile may load, checked for every request the engine makes
// (documents, frames, scripts, pictures, XMLHttpRequest, WebSocket and the rest): either the
// origin of the file shown under the program's scheme (LibraryPageScheme decides which of its
// files exist), or a list of local files and folders (the Flash player's page, Ruffle and the
// movie). Everything else is refused: other files, folder listings, every network address.
// Inline data (data:, blob:) stays allowed inside a page, never as a document of its own.
// Each refusal is logged under "kelvastra.pages".

#include <QSet>
#include <QStringList>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

class PageRequestFilter final : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT

public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    // Requests to scheme://host/ only (the scheme's handler decides what exists there).
    void allowOrigin(const QString& scheme, const QString& host);
    // file: requests for these files (full paths), and for the files within these folders.
    void allowFiles(const QStringList& files, const QStringList& folders);
    // Nothing at all.
    void clear();

    // Whether a request of this type for url may go through; document says whether it loads
    // a document (a page, a frame, an object).
    bool allows(const QUrl& url, bool document) const;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

Q_SIGNALS:
    void refused(const QUrl& url, int resourceType);

private:
    QString m_scheme;
    QString m_host;
    QSet<QString> m_files;
    QStringList m_folders; // each ending in "/"
};
