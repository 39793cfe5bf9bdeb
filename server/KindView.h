#pragma once

// How a browser is to show an item: the players' choice of engine (courseware/viewers
// FileEngine) in the words of the server's pages, so that a file is shown in the browser the
// way the desktop's players show it.

#include <QString>

// "pdf", "office", "picture", "video", "audio", "text", "html", "flash" or "other", for the
// stored file at path.
QString KindViewOf(const QString& path);
