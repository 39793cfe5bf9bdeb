#include "courseware/viewers/WebEngineStart.h"

#include "courseware/viewers/LibraryPageScheme.h"

#include <QByteArray>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

// Exported by the engine's library, declared only inside Qt.
namespace QtWebEngineCore {
void initialize();
}

namespace {

bool g_engineStarted = false;

} // namespace

// The engine's sandbox cannot run as root; ordinary users keep it. And the engine arrives with
// this module, after the application object: a program linked with it gets, before that, an
// OpenGL context the engine shares, made by the engine's initialize(); here it is made now, or
// the first view crashes. The scheme is registered here too: the engine takes schemes of its
// own only before it starts, and nothing starts it before the first web page.
void StartWebEngine()
{
    if (g_engineStarted) {
        return;
    }
    g_engineStarted = true;
#ifdef Q_OS_UNIX
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
#endif
    LibraryPageScheme::registerScheme();
    // WebRTC goes past the request filter and every page policy; without a proxy this
    // leaves it no way out at all. No viewer here needs it.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("force-webrtc-ip-handling-policy")) {
        flags += " --force-webrtc-ip-handling-policy=disable_non_proxied_udp";
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
    }
    QtWebEngineCore::initialize();
}

bool WebEngineStarted()
{
    return g_engineStarted;
}
