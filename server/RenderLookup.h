#pragma once

// The item a route of this part takes by its id, and how the browser shows it: what the pages,
// thumbnails, texts and frames need of it until the library's routes give the server its one
// lookup. An id reaches a file only when it is a plain stored name and the library records it.

#include "storage/LibraryContext.h"

#include <QString>
#include <optional>

struct RenderItem
{
    QString id;       // the stored name
    QString path;     // the library folder + id
    qint64 size = -1; // of the stored file; -1 when there is none
};

std::optional<RenderItem> FindRenderItem(const LibraryContext& library, const QString& id);

// "text", "html", "flash" or "other" for the stored file at path.
QString RenderKindOf(const QString& path);
