#pragma once

// The PDF the server draws an office document's pages from: LibreOffice saves the document as
// PDF once per version of the item (OfficeFileConversion: the warm kelvastra-office, else a
// headless LibreOffice), into the item's folder of the page cache. Requests for the same
// version that come while it converts wait for that one conversion instead of starting their
// own; a version LibreOffice cannot convert is not tried again (its reason is kept), since it
// would fail the same way. Every call blocks: from the worker pool only.

#include "core/Result.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <memory>

class OfficePdf
{
public:
    // Converts in folders of its own made in workFolder, on the same disk as the page cache
    // (the PDF then moves into place in one step).
    explicit OfficePdf(const QString& workFolder);

    // Whether the file is an office document this converts, by its suffix.
    static bool handles(const QString& path);

    // The PDF of the document at path, kept in folder (made when missing) as "document.pdf";
    // converted now when it is not there yet.
    Result<QString> pdfOf(const QString& path, const QString& folder);

private:
    struct Conversion
    {
        QMutex lock; // held while it converts
        QString failure;
    };

    QString m_workFolder;
    QMutex m_lock; // guards m_conversions
    QHash<QString, std::shared_ptr<Conversion>> m_conversions;
};
