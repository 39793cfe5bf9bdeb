// The helpers that take names apart: stored names and keys of listed items, the folder part
// of a path, a name's extension, and names in the bytes other systems write. Whatever the
// text, no helper leads outside the library folder, and each gives a part of what it got.

#include "FuzzSupport.h"
#include "core/Paths.h"
#include "courseware/ViewerChoice.h"
#include "library/ImportFile.h"
#include "library/ItemOperations.h"
#include "storage/SharedState.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzWorld();
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const QStringList parts = FuzzParts(input, 3);
    const QString& text = parts.at(0);

    Shared().AttachmentFolder = QStringLiteral("/srv/积件/Attachment/");
    const QString stored = StoredNameOfKey(Shared().AttachmentFolder, text);
    const QString path = StoredPathOfKey(Shared().AttachmentFolder, text);
    if (!path.isEmpty()) {
        const QString name = path.mid(Shared().AttachmentFolder.size());
        if (!path.startsWith(Shared().AttachmentFolder) || !IsPlainStoredName(name) ||
            name != stored) {
            FuzzFailure("a key leads outside the library folder", path);
        }
    }
    if (IsPlainStoredName(stored) &&
        (stored.contains(u'/') || stored.contains(u'\\') || stored == QStringLiteral(".."))) {
        FuzzFailure("a name with a separator counts as plain", stored);
    }

    // The root folder is its own folder; any other folder part is shorter than the path.
    const QString parent = ParentFolderOf(text);
    if (!text.startsWith(parent) ||
        (parent.size() >= text.size() && !text.isEmpty() && parent != QStringLiteral("/"))) {
        FuzzFailure("the folder part is not a beginning of the path", parent);
    }

    const QString& separator = parts.at(1);
    const QString extension = GetExtension(text, separator);
    if (!extension.isEmpty()) {
        if (!text.endsWith(extension) || !extension.startsWith(separator) ||
            extension.indexOf(separator, 1) >= 0) {
            FuzzFailure("the extension is not the last separator's part", extension);
        }
    } else if (!separator.isEmpty() && text.contains(separator)) {
        FuzzFailure("no extension although the separator occurs", text);
    }

    bool legacy = false;
    const QString decoded = DecodeNativeName(input, &legacy);
    if (!legacy && decoded != QString::fromUtf8(input)) {
        FuzzFailure("a UTF-8 name reads otherwise", decoded);
    }
    return 0;
}
