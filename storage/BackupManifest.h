#pragma once

// The list of checksums that makes a backup folder trustworthy: one line per file, its
// SHA-256 and its path inside the folder, in the format of sha256sum (so that
// `sha256sum -c MANIFEST.sha256` checks a backup without this program). Written last: a
// backup without it was never finished.

#include "core/Result.h"

#include <QString>
#include <QStringList>

QString BackupManifestName();

// Writes the manifest of every file below folder, or says what failed.
Result<> WriteBackupManifest(const QString& folder);

// What is wrong with the backup in folder: files missing, changed or not part of the
// backup, or no manifest at all. Empty when the backup is sound. files receives the paths
// the manifest lists, relative to folder.
QStringList VerifyBackupManifest(const QString& folder, QStringList* files = nullptr);

// The SHA-256 of a file as hexadecimal text (empty when it cannot be read).
QString FileSha256(const QString& path);
