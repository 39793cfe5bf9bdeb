/*
 * Decides, request by request, what a web page may load. One rule is in force at a time:
 * allowOrigin and allowFiles both start from clear(), so the later call replaces the earlier one,
 * and after clear() alone a page gets only its inline data. interceptRequest lets the engine's PDF
 * viewer through, puts every other request to allows(), and blocks, logs and reports what that
 * denies.
 */
#include "courseware/viewers/PageRequestFilter.h"

#include "courseware/viewers/LibraryPageScheme.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcPages, "kelvastra.pages", QtInfoMsg)

// The engine's PDF viewer.
const QString kPdfViewer = QStringLiteral("mhjfbmdgcfjbbpaeojofohoefgiehjai");

bool isDocument(QWebEngineUrlRequestInfo::ResourceType type)
{
    switch (type) {
    case QWebEngineUrlRequestInfo::ResourceTypeMainFrame:
    case QWebEngineUrlRequestInfo::ResourceTypeSubFrame:
    case QWebEngineUrlRequestInfo::ResourceTypeObject:
    case QWebEngineUrlRequestInfo::ResourceTypeNavigationPreloadMainFrame:
    case QWebEngineUrlRequestInfo::ResourceTypeNavigationPreloadSubFrame:
        return true;
    default:
        return false;
    }
}

} // namespace

void PageRequestFilter::allowOrigin(const QString& scheme, const QString& host)
{
    clear();
    m_scheme = scheme;
    m_host = host;
}

void PageRequestFilter::allowFiles(const QStringList& files, const QStringList& folders)
{
    clear();
    for (const QString& file : files) {
        m_files.insert(QDir::cleanPath(file));
    }
    for (const QString& folder : folders) {
        // The closing slash keeps the match to whole folder names: "/a/web/" matches "/a/web/x.js"
        // but not "/a/website/x.js".
        m_folders.append(QDir::cleanPath(folder) + u'/');
    }
}

void PageRequestFilter::clear()
{
    m_scheme.clear();
    m_host.clear();
    m_files.clear();
    m_folders.clear();
}

bool PageRequestFilter::allows(const QUrl& url, bool document) const
{
    const QString scheme = url.scheme();
    if (scheme == u"data" || scheme == u"blob") {
        return !document;
    }
    // An empty m_host means that no origin is allowed, so the comparison is skipped.
    if (!m_host.isEmpty() && scheme == m_scheme) {
        return url.host() == m_host && (!document || LibraryPageScheme::safeAsDocument(url));
    }
    // A file address with a host names another machine and falls through to the refusal at the
    // end.
    if (scheme == u"file" && url.host().isEmpty()) {
        // Cleaned as the stored paths were, so "/a/web/../b" is compared as "/a/b" and does not
        // pass for a file in "/a/web/".
        const QString path = QDir::cleanPath(url.toLocalFile());
        if (m_files.contains(path)) {
            return true;
        }
        for (const QString& folder : m_folders) {
            // isFile() turns away folders, which the engine would otherwise list.
            if (path.startsWith(folder) && QFileInfo(path).isFile()) {
                return true;
            }
        }
        return false;
    }
    return false;
}

void PageRequestFilter::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    const QUrl url = info.requestUrl();
    // The engine's PDF viewer is a part of the engine that loads its own resources; a page
    // gets none of them.
    const QString from = info.initiator().scheme();
    if ((url.scheme() == u"chrome-extension" && url.host() == kPdfViewer) ||
        (url.scheme() == u"chrome" && (from == u"chrome" || from == u"chrome-extension"))) {
        return;
    }
    if (!allows(url, isDocument(info.resourceType()))) {
        info.block(true);
        qCInfo(lcPages, "refused %s (type %d)", qPrintable(url.toDisplayString()),
               int(info.resourceType()));
        Q_EMIT refused(url, int(info.resourceType()));
    }
}
