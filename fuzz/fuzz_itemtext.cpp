// The readers of the items' texts on files as anyone may have made them: whatever bytes a
// Flash movie, a web page or an office document holds, reading its text ends, reads nothing
// outside the file and gives a text no longer than what the file can hold.

#include "FuzzSupport.h"
#include "courseware/content/HtmlText.h"
#include "courseware/content/OfficeXmlText.h"
#include "courseware/content/SwfText.h"

#include <QFile>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const ExtractedText movie = SwfText::fromBytes(bytes);
    if (movie.read == !movie.problem.isEmpty()) {
        FuzzFailure("a movie both read and not", movie.problem);
    }
    const QString page = QString::fromUtf8(bytes);
    if (HtmlText::fromMarkup(page).size() > page.size()) {
        FuzzFailure("a page's text longer than the page", page.left(200));
    }
    // The same bytes as each kind of office package.
    for (const char* suffix : {"docx", "pptx", "xlsx", "odt"}) {
        const QString file = FuzzWorld() + QStringLiteral("/document.") + QLatin1String(suffix);
        {
            QFile f(file);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                FuzzFailure("cannot write the document", file);
            }
            f.write(bytes);
        }
        const ExtractedText document = OfficeXmlText::read(file, QLatin1String(suffix));
        if (document.read == !document.problem.isEmpty()) {
            FuzzFailure("a document both read and not", document.problem);
        }
    }
    return 0;
}
