#pragma once

// The table of contents of a zip file (an office document is one), read from the central
// directory at the file's end without reading any member: each member's name, how it is
// stored, its sizes packed and unpacked and where its local header is. A package of more than
// 65535 members or of 4 GB keeps its true figures in zip64 records, which are read too. Both
// the readers of the items' texts and the viewers' check of what a package unpacks to read
// their packages through it.

#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>

class QIODevice;

namespace ZipDirectory {

struct Member
{
    QString name;
    quint16 method = 0; // 0 stored, 8 deflated
    quint64 packedSize = 0;
    quint64 size = 0;
    quint64 localOffset = 0;
};

// The largest directory read: far more than an office document's.
constexpr qint64 kMostDirectory = 64LL * 1024 * 1024;

// The members of the zip on device (open and seekable), in the directory's order; no value
// when it has no directory that can be read (not a zip, a damaged one, or a directory too
// large).
std::optional<QList<Member>> read(QIODevice& device);

} // namespace ZipDirectory
