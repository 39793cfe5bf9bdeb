#pragma once

#include <QByteArray>

// The script every page of ours that plays a Flash movie runs before Ruffle: Ruffle's settings
// and window.kelvastraRufflePlayer(stage), which makes the player on the stage. A movie in a
// lesson just plays: at once, with sound, without Ruffle's splash, menus or notes, and without
// reaching the network or the page. publicPath is where Ruffle's own files are (ending in "/"),
// renderer a JavaScript value: null for Ruffle's choice, "\"canvas\"" for one that can be read
// back. Header-only: the viewer module, which links no library of ours, and the server share it.
inline QByteArray RuffleConfigScript(const QByteArray& publicPath, const QByteArray& renderer)
{
    return QByteArray(R"(window.RufflePlayer = window.RufflePlayer || {};
window.RufflePlayer.config = {
  autoplay: "on", unmuteOverlay: "hidden", splashScreen: false, letterbox: "on",
  contextMenu: "off", warnOnUnsupportedContent: false, showSwfDownload: false,
  allowNetworking: "none", allowScriptAccess: false, openUrlMode: "deny",
  publicPath: "@PUBLIC@", preferredRenderer: @RENDERER@
};
// Without a graphics card Ruffle shows, at the first mouse-over, an English note with a link to
// a web page on hardware acceleration, over the movie: nothing a class needs. It is kept hidden.
window.kelvastraRufflePlayer = (stage) => {
  const player = window.RufflePlayer.newest().createPlayer();
  const note = player.shadowRoot && player.shadowRoot.getElementById("hardware-acceleration-modal");
  if (note) { note.style.setProperty("display", "none", "important"); }
  stage.appendChild(player);
  return player;
};
)")
        .replace("@PUBLIC@", publicPath)
        .replace("@RENDERER@", renderer);
}
