/*
 * Assembles a PDF in memory: first the bodies of all objects, then the file around them, with the
 * byte offset of each object noted as it is appended for the cross-reference table at the end. An
 * object's number is its place in the list plus one, so the order of appending must match the
 * references.
 */
#include "support/TextPdf.h"

#include <QList>

namespace TextPdf {

QByteArray of(const QStringList& pages)
{
    QList<QByteArray> objects;
    QByteArray kids;
    const int first = 4; // 1 catalog, 2 pages, 3 font, then page and contents pairs
    for (int i = 0; i < pages.size(); ++i) {
        // Page i is object 4 + 2i and its contents 5 + 2i: three pages are 4, 6 and 8.
        kids += QByteArray::number(first + 2 * i) + " 0 R ";
    }
    objects << "<< /Type /Catalog /Pages 2 0 R >>";
    objects << "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages.size()) +
                   " >>";
    objects << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    for (int i = 0; i < pages.size(); ++i) {
        const QByteArray stream = "BT /F1 12 Tf 72 720 Td (" + pages.at(i).toLatin1() + ") Tj ET";
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font "
                   "<< /F1 3 0 R >> >> /Contents " +
                       QByteArray::number(first + 2 * i + 1) + " 0 R >>";
        objects << "<< /Length " + QByteArray::number(stream.size()) + " >>\nstream\n" + stream +
                       "\nendstream";
    }
    QByteArray out = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets << out.size();
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    // The count includes entry 0, the head of the free list. Each entry must be exactly 20 bytes
    // long, hence the ten padded digits and the space before the line's end.
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets) {
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    }
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

} // namespace TextPdf
