/*
 * Turns down the permissions, file access and protocol handlers a page asks for, and puts its
 * navigation to the request filter. The filter is used unchecked and not owned, so it must be
 * non-null and outlast the page's navigation.
 */
#include "courseware/viewers/LibraryPage.h"

#include "courseware/viewers/PageRequestFilter.h"

#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineRegisterProtocolHandlerRequest>

LibraryPage::LibraryPage(QWebEngineProfile* profile, PageRequestFilter* filter, QObject* parent)
    : QWebEnginePage(profile, parent), m_filter(filter)
{
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl& origin, Feature feature) {
                setFeaturePermission(origin, feature, PermissionDeniedByUser);
            });
    connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
            [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
            [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
}

// The frame flag is ignored, so main page and inner frames follow one rule.
bool LibraryPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool)
{
    // The blank page between two files, and a frame's own inline document.
    if (url.scheme() == u"about") {
        // Other about: addresses are refused here without navigationRefused, which reports only
        // the filter's refusals.
        return url.path() == u"blank" || url.path() == u"srcdoc";
    }
    if (m_filter->allows(url, true)) {
        return true;
    }
    Q_EMIT navigationRefused(url);
    return false;
}
