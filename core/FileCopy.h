#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

// Copies a whole file at the speed of the disk (in large chunks, in the kernel where the
// system can), reporting the bytes copied so far between chunks. Returns empty text on
// success, else the reason it failed; the target is then removed. The target must not
// exist yet.
QString CopyWholeFile(const QString& source, const QString& target,
                      const std::function<void(qint64 done, qint64 total)>& progress = {});

// The same for a source named by the bytes the system holds, which need not be UTF-8.
QString CopyWholeFile(const QByteArray& nativeSource, const QString& target,
                      const std::function<void(qint64 done, qint64 total)>& progress = {});

// Moves a complete file into place, replacing what stands there (a name reserved for it).
QString ReplaceFile(const QString& from, const QString& to);
