#pragma once

#include "core/InstallLayout.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

// Where Ruffle, the Flash player that runs in a web page, is: in a folder "ruffle" beside the
// program or in its private folder (installed), else where the build put it (builtFolder,
// empty for none). Empty when none of them holds ruffle.js. Header-only: the viewer module,
// which links no library of ours, and the server both look for it so.
inline QString FindRuffleFolder(const QString& programFolder, const QString& builtFolder)
{
    QStringList folders{QDir(programFolder).filePath(QStringLiteral("ruffle")),
                        QDir(PrivateFolderOf(programFolder)).filePath(QStringLiteral("ruffle"))};
    if (!builtFolder.isEmpty()) {
        folders << builtFolder;
    }
    for (const QString& folder : std::as_const(folders)) {
        if (QFile::exists(QDir(folder).filePath(QStringLiteral("ruffle.js")))) {
            return folder;
        }
    }
    return {};
}

// The Ruffle this program plays with: beside it, in its private folder, or where the build put
// it (KELVASTRA_RUFFLE_DIR, defined for the viewer module and the server alike).
inline QString RuffleFolder()
{
#ifdef KELVASTRA_RUFFLE_DIR
    const QString built = QStringLiteral(KELVASTRA_RUFFLE_DIR);
#else
    const QString built;
#endif
    return FindRuffleFolder(QCoreApplication::applicationDirPath(), built);
}
