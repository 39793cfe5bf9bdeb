#pragma once

// A folder's entries read by the bytes the system holds for their names, so that names that
// are not UTF-8 (from a Chinese Windows computer: USB sticks, zip files) are found and can be
// opened too; Qt's own listing turns such bytes into replacement characters that name no file.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct NativeFile
{
    QByteArray native;       // the whole path, as the system holds it
    QString name;            // the last part as it reads (DecodeNativeName)
    bool legacyName = false; // the name was not UTF-8 and was read as GB18030
};

struct NativeFolderListing
{
    QList<NativeFile> files; // plain files that are not hidden, by name
    QStringList subfolders;  // the rest by name as it reads, each sorted
    QStringList hidden;
    QStringList special; // FIFOs, sockets, devices, links that lead nowhere
};

// The entries directly inside folder (given by its bytes).
NativeFolderListing ListNativeFolder(const QByteArray& folder);

// The size of the file at a path given by its bytes; -1 when it cannot be read.
qint64 NativeFileSize(const QByteArray& path);
