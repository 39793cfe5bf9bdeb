#pragma once

// The part of a file that a Range header asks for: the whole file, one span of bytes, or
// nothing it holds (416). Only "bytes" ranges count; a header that cannot be read, or names
// another unit, is ignored as if absent. Of several ranges the first that the file holds is
// answered (a multipart answer is more than a video player or a download ever needs).

#include <QByteArray>
#include <QtGlobal>

struct ByteRange
{
    enum class Kind
    {
        Whole,
        Part,
        Unsatisfiable
    };
    Kind kind = Kind::Whole;
    qint64 first = 0; // inclusive, within the file for Part
    qint64 last = -1; // inclusive

    qint64 length() const { return last - first + 1; }

    static ByteRange parse(const QByteArray& header, qint64 fileSize);
};
