#pragma once

// How an import puts what it wrote on the disk before it records it: the data of its copies,
// then the entries of the folder that holds them, for a file's flush need not carry the names
// a folder got. Goes through one process-wide instance, so that a test can stand in for the
// disk and see in which order the steps come; the disk's own is DiskSync.

#include <QList>
#include <QString>
#include <QStringList>

class DurableSync
{
public:
    // A file to flush: its path, and where the caller still holds it open the handle (a file
    // descriptor on Unix; -1 when it is to be opened by its path).
    struct File
    {
        QString path;
        int handle = -1;
    };

    virtual ~DurableSync() = default;

    // Puts the data of the files on the disk. For each file in order: empty text, or why it
    // failed.
    virtual QStringList syncFiles(const QList<File>& files) = 0;
    // Puts the names made in the folder on the disk; empty text, or why it failed.
    virtual QString syncFolder(const QString& folder) = 0;

    static DurableSync& instance();
    // Installs the implementation to use from now on (not owned); nullptr restores the disk's.
    static void install(DurableSync* sync);
};
