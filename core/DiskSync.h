#pragma once

// The disk's own DurableSync. The files of a batch are flushed from several threads at once,
// so that the file system commits them in a few journal transactions and the disk writes them
// in one go, instead of one device flush after another. The other way, one flush of the whole
// file system (syncfs), costs about the same on a quiet disk but also waits for every other
// program's unwritten data, which on a busy disk takes seconds; it stays for measuring.

#include "core/DurableSync.h"

class DiskSync : public DurableSync
{
public:
    enum class Way
    {
        FilesInParallel, // each file's data, from several threads (the default)
        WholeFileSystem, // one syncfs of the file system that holds the first file
    };

    explicit DiskSync(Way way = Way::FilesInParallel) : m_way(way) {}

    QStringList syncFiles(const QList<File>& files) override;
    QString syncFolder(const QString& folder) override;

private:
    Way m_way;
};
