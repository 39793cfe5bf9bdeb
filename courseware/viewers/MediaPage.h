#pragma once

// Sound and video in the web view play in a small page of ours with the player's controls.
// The page reports through its title whether the file plays: kPageShown once its first
// frame or sound is there, kPageFailed when the engine cannot play it (a damaged file, a
// format it does not know).

#include "core/Result.h"

#include <QString>
#include <QUrl>

// Whether the web view plays the file (by its extension) as a sound or a video.
bool PlaysAsMedia(const QString& path);

// The address that plays media (a full path); a failure when the page cannot be written.
Result<QUrl> MediaPageAddress(const QString& media);
