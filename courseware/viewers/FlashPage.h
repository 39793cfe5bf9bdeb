#pragma once

// Flash movies play in a small page of ours that loads the Ruffle player (a WebAssembly
// build of a Flash player). The page and Ruffle are local files: the web engine fetches
// Ruffle's WebAssembly from file addresses only. The page tells how the movie fares through
// its title: kFlashPlaying once the movie runs, kFlashFailed when Ruffle gives up on it.

#include "core/Result.h"

#include <QString>
#include <QUrl>

inline constexpr char16_t kFlashPlaying[] = u"flash:playing";
inline constexpr char16_t kFlashFailed[] = u"flash:failed";

enum class FlashPageUse
{
    Play,  // in a player, drawn as Ruffle draws best
    Still, // for a picture of it: drawn on a canvas that scripts can read back
};

// The address that plays movie (a full path), writing the page into the cache folder when
// it is missing or out of date; a failure when that cannot be done.
Result<QUrl> FlashPageAddress(const QString& movie, FlashPageUse use = FlashPageUse::Play);
