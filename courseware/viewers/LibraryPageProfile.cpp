/*
 * Sets up a web engine profile for one of two uses, all of it in the constructor. The request
 * filter and the script that removes WebRTC go into both; plugins, file access and the program's
 * scheme depend on the use argument. Requests of the pages then pass the filter, and addresses of
 * the scheme are answered by the scheme handler. The destructor unhooks both helpers before they
 * are deleted as children.
 */
#include "courseware/viewers/LibraryPageProfile.h"

#include "courseware/viewers/LibraryPageScheme.h"
#include "courseware/viewers/PageRequestFilter.h"

#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

namespace {

// Run in every frame before the page's own script.
const char kNoWebRtc[] = R"((() => {
  for (const name of Object.getOwnPropertyNames(window)) {
    if (/^(webkit)?RTC/.test(name)) {
      try { delete window[name]; } catch (e) {}
      try { Object.defineProperty(window, name, { value: undefined }); } catch (e) {}
    }
  }
  try { Object.defineProperty(Navigator.prototype, "mediaDevices", { get() { return undefined; } }); } catch (e) {}
})();)";

} // namespace

LibraryPageProfile::LibraryPageProfile(Use use, QObject* parent)
    : QWebEngineProfile(parent), m_filter(new PageRequestFilter(this))
{
    setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    setSpellCheckEnabled(false);
    setUrlRequestInterceptor(m_filter);

    QWebEngineSettings* s = settings();
    // PDF is shown by the engine's viewer, a plugin.
    s->setAttribute(QWebEngineSettings::PluginsEnabled, use == Use::Pages);
    s->setAttribute(QWebEngineSettings::PdfViewerEnabled, use == Use::Pages);
    // A movie in a lesson plays with its sound without a click first.
    s->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    // Only the players' pages work with file addresses; the other profile gets its content through
    // the scheme handler.
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, use == Use::Players);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    s->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    s->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
    s->setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);
    s->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
    s->setAttribute(QWebEngineSettings::AllowGeolocationOnInsecureOrigins, false);
    s->setAttribute(QWebEngineSettings::AllowWindowActivationFromJavaScript, false);
    s->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    s->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
    s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    s->setAttribute(QWebEngineSettings::TouchIconsEnabled, false);
    // A file dropped on the view would be opened in it, outside every rule here.
    s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    s->setAttribute(QWebEngineSettings::XSSAuditingEnabled, true);

    QWebEngineScript noWebRtc;
    noWebRtc.setName(QStringLiteral("kelvastra-no-webrtc"));
    noWebRtc.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // The main world is where the page's own scripts run; from another world the deletions would
    // leave the page's window object as it was. Each frame has a window of its own, hence the
    // sub-frames as well.
    noWebRtc.setWorldId(QWebEngineScript::MainWorld);
    noWebRtc.setRunsOnSubFrames(true);
    noWebRtc.setSourceCode(QString::fromLatin1(kNoWebRtc));
    scripts()->insert(noWebRtc);

    // The handler belongs to this profile alone, so in a players' profile nothing answers
    // addresses of the scheme.
    if (use == Use::Pages) {
        m_scheme = new LibraryPageScheme(this);
        installUrlSchemeHandler(LibraryPageScheme::kName, m_scheme);
    }
}

LibraryPageProfile::~LibraryPageProfile()
{
    // Filter and scheme handler are children, deleted in QObject's destructor, which runs after
    // the web engine's part of the profile is gone. Unhooked here, they are still whole.
    removeAllUrlSchemeHandlers();
    setUrlRequestInterceptor(nullptr);
}
