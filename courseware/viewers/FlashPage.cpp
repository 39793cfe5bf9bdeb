#include "courseware/viewers/FlashPage.h"

#include "core/RuffleConfig.h"
#include "core/RuffleFolder.h"
#include "courseware/viewers/PlayerPage.h"

#include <QDir>
#include <QFile>

namespace {

// Autoplay with sound and no overlay asking for a click: a movie in a lesson just plays.
// A movie reaches no network, no other file and no script of the page. The page reports
// "playing" once Ruffle has read the movie, and "failed" as soon as Ruffle gives up on it
// (it panics, and shows an English page of its own), drops it again after an error, or never
// gets it going. The player is window.flashPlayer, for the program's own scripts.
const char kPage[] = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8">
<style>html,body{margin:0;width:100%;height:100%;background:#000;overflow:hidden}
#stage,#stage>*{width:100%;height:100%;display:block}</style>
<script>
@CONFIG@
window.addEventListener("DOMContentLoaded", () => {
  const movie = new URLSearchParams(location.search).get("movie");
  const player = window.kelvastraRufflePlayer(document.getElementById("stage"));
  window.flashPlayer = player;
  let started = false, settled = false, waited = 0;
  const report = (state) => { if (!settled) { settled = true; document.title = state; } };
  // Ruffle's panic puts its error page (#panic) into the player's shadow tree.
  const panicked = () => !!(player.shadowRoot && player.shadowRoot.getElementById("panic"));
  if (player.shadowRoot) {
    new MutationObserver(() => { if (panicked()) { report("flash:failed"); } })
      .observe(player.shadowRoot, { childList: true, subtree: true });
  }
  player.addEventListener("loadedmetadata", () => report("flash:playing"));
  player.ruffle().load({ url: movie }).catch(() => report("flash:failed"));
  const watch = setInterval(() => {
    const state = player.ruffle().readyState;
    waited += 250;
    if (panicked()) { report("flash:failed"); }
    else if (state === 2) { report("flash:playing"); }
    else if (state === 1) { started = true; }
    else if (started || waited > 10000) { report("flash:failed"); }
    if (settled) { clearInterval(watch); }
  }, 250);
});
</script>
<script src="@RUFFLE@/ruffle.js"></script>
</head><body><div id="stage"></div></body></html>
)";

} // namespace

Result<QUrl> FlashPageAddress(const QString& movie, FlashPageUse use)
{
    const QString ruffle = RuffleFolder();
    if (ruffle.isEmpty()) {
        return Fail(QStringLiteral("找不到Flash播放器(Ruffle)"));
    }
    QString ruffleAddress = QUrl::fromLocalFile(ruffle).toString(QUrl::FullyEncoded);
    while (ruffleAddress.endsWith(u'/')) {
        ruffleAddress.chop(1);
    }
    const bool still = use == FlashPageUse::Still;
    // Ruffle's own choice (WebGL where there is one) keeps nothing of a frame once it is on the
    // screen; its 2D canvas can be read back at any time.
    const QByteArray page =
        QByteArray(kPage)
            .replace("@CONFIG@", RuffleConfigScript(ruffleAddress.toUtf8() + '/',
                                                    still ? "\"canvas\"" : "null"))
            .replace("@RUFFLE@", ruffleAddress.toUtf8());
    return PlayerPageAddress(still ? QStringLiteral("flash-still.html")
                                   : QStringLiteral("flash-player.html"),
                             page, QStringLiteral("movie"), movie);
}
