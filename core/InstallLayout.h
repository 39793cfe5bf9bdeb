#pragma once

#include <QDir>
#include <QString>

// An installed program keeps what only it uses (the viewer module, the office helper, the
// Flash player) in a private folder of its own, the same way above its program folder in
// every installation (for example /usr/bin and /usr/lib/kelvastra). Header-only: the viewer
// module, which links no library of ours, finds its companions with it too.
inline QString PrivateFolderOf(const QString& programFolder)
{
#ifdef KELVASTRA_PRIVATE_DIR
    return QDir::cleanPath(QDir(programFolder).filePath(QStringLiteral(KELVASTRA_PRIVATE_DIR)));
#else
    return QDir::cleanPath(QDir(programFolder).filePath(QStringLiteral("../lib/kelvastra")));
#endif
}
