/*
 * Lists a folder and sorts its entries into plain files, subfolders, hidden and special ones. On
 * Unix it works on the raw bytes of the names and decodes them only for display; elsewhere Qt
 * lists the folder and the names are encoded afterwards.
 */
#include "core/NativeFolder.h"

#include "core/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <sys/stat.h>
#endif

NativeFolderListing ListNativeFolder(const QByteArray& folder)
{
    NativeFolderListing out;
#ifdef Q_OS_UNIX
    DIR* dir = ::opendir(folder.constData());
    if (!dir) {
        // A folder that cannot be opened gives the same empty listing as one with nothing in it.
        return out;
    }
    QByteArray base = folder;
    if (!base.endsWith('/')) {
        base += '/';
    }
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..") {
            continue;
        }
        NativeFile f;
        f.native = base + name;
        f.name = DecodeNativeName(name, &f.legacyName);
        struct stat st;
        // stat() follows links: a link to a folder counts as a subfolder, and one whose target is
        // gone fails here and ends up in special.
        const bool known = ::stat(f.native.constData(), &st) == 0;
        // Tested before the kind, so a folder named ".cache" is listed as hidden and not as a
        // subfolder.
        if (name.startsWith('.')) {
            out.hidden << f.name;
        } else if (known && S_ISDIR(st.st_mode)) {
            out.subfolders << f.name;
        } else if (!known || !S_ISREG(st.st_mode)) {
            out.special << f.name;
        } else {
            out.files << f;
        }
    }
    ::closedir(dir);
#else
    const QDir dir(QFile::decodeName(folder));
    for (const QFileInfo& info :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (info.isHidden()) {
            out.hidden << info.fileName();
        } else if (info.isDir()) {
            out.subfolders << info.fileName();
        } else if (!info.isFile()) {
            out.special << info.fileName();
        } else {
            out.files << NativeFile{QFile::encodeName(info.absoluteFilePath()), info.fileName()};
        }
    }
#endif
    // readdir() promises no order, so the sorting makes the result repeatable.
    std::sort(out.files.begin(), out.files.end(),
              [](const NativeFile& a, const NativeFile& b) { return a.name < b.name; });
    for (QStringList* names : {&out.subfolders, &out.hidden, &out.special}) {
        names->sort();
    }
    return out;
}

qint64 NativeFileSize(const QByteArray& path)
{
#ifdef Q_OS_UNIX
    struct stat st;
    // An empty file gives 0, so only -1 means failure.
    return ::stat(path.constData(), &st) == 0 ? qint64(st.st_size) : -1;
#else
    const QFileInfo info(QFile::decodeName(path));
    return info.exists() ? info.size() : -1;
#endif
}
