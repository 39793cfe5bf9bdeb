#pragma once

// Saving an office document in another format through LibreOffice, for whoever needs a
// document in a form it can read itself: the content readers (the older binary formats as
// zip-and-XML, whose text they read) and the server (any office document as PDF, whose pages
// it draws). A kelvastra-office kept warm does it (WarmOfficeConverter); where there is none,
// a headless LibreOffice started for the document in a profile of this process's own, one at
// a time (a profile serves one LibreOffice at a time). Each is stopped after a time limit and
// ends with the program.

#include <QString>

namespace OfficeFileConversion {

// Saves the document at input (a plain name in a folder of the caller's own: a headless
// LibreOffice writes its result beside it, named after it) as format ("docx", "xlsx", "pptx"
// or "pdf") into output, which must be that folder's file of input's base name and format's
// suffix. Empty when output is there, else why not, in Chinese. Blocks: from a worker thread.
QString convert(const QString& input, const QString& output, const QString& format, int limitMs);

// Ends the conversions that run now, if any, from any thread: for a program that is closing
// and must not wait for LibreOffice.
void stopRunning();

} // namespace OfficeFileConversion
