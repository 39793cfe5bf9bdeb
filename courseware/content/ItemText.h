#pragma once

// Reads the text of one library item from its stored file, choosing the reader by the file's
// suffix: PDF, office documents, web pages, text files and Flash movies. Other kinds of file
// (pictures, sound, video, folders) have no text and are done at once. A file that cannot be
// read is marked so, with the reason. Safe to call from any thread.

#include "courseware/content/ExtractedText.h"
#include "storage/ContentTable.h"

namespace ItemText {

// The most of a text that is kept: a longer one is searched in its beginning.
constexpr qsizetype kTextLimit = 1024 * 1024;

ContentTable::Entry read(const ContentTable::Pending& item, const QString& attachmentFolder);

// The same for a file at a path.
ExtractedText readFile(const QString& path);

} // namespace ItemText
