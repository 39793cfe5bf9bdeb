#pragma once

// The pages of ours that play one local file (Ruffle's page for a Flash movie, the page for a
// sound or a video) live in the cache folder, written there when missing or out of date, and
// take the file's address from their own query. They are local files themselves: the web
// engine loads Ruffle's WebAssembly, and plays media with seeking, from file addresses only.

#include "core/Result.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

// The address of the page named name with the contents page, which plays file (a full path)
// given to it as the query item key; a failure when the page cannot be written.
Result<QUrl> PlayerPageAddress(const QString& name, const QByteArray& page, const QString& key,
                               const QString& file);
