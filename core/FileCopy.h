#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

// Copies a whole file at the speed of the disk (in large chunks, in the kernel where the
// system can), reporting the bytes copied so far between chunks. On failure it says why, and
// the target is then removed. The target must not
// exist yet.
Result<> CopyWholeFile(const QString& source, const QString& target,
                       const std::function<void(qint64 done, qint64 total)>& progress = {});

// The same for a source named by the bytes the system holds, which need not be UTF-8.
Result<> CopyWholeFile(const QByteArray& nativeSource, const QString& target,
                       const std::function<void(qint64 done, qint64 total)>& progress = {});

// The same, and the copy is on the disk (not only in the system's memory) when it returns
// successfully: it outlives a power cut.
Result<> CopyWholeFileDurably(const QByteArray& nativeSource, const QString& target,
                              const std::function<void(qint64 done, qint64 total)>& progress = {});

// Moves a complete file into place, replacing what stands there (a name reserved for it).
Result<> ReplaceFile(const QString& from, const QString& to);

// A copy stored in a folder under the first free name of a sequence.
struct StoredCopy
{
    QString name;              // the name it got; empty when it failed
    int attempt = -1;          // the place of that name in the sequence
    QString error;             // when it failed: why
    bool folderFailed = false; // the folder took no file at all (else the copy failed)
};

// Copies a file into a folder under the first name from names(first), names(first + 1),
// ... that no file holds (a name is file name and extension; an empty one ends the
// sequence). A file that holds a name, whoever put it there, is never replaced: the copy
// is written in full under a temporary name, made durable, and then given the free name
// in one step that fails when the name is taken (a hard link). Where the folder's file
// system has no hard links, the name is first reserved by creating it exclusively.
StoredCopy StoreCopyUnderFreeName(const QByteArray& nativeSource, const QString& folder,
                                  const std::function<QString(int attempt)>& names, int first,
                                  const std::function<void(qint64 done, qint64 total)>& progress);

// The steps of StoreCopyUnderFreeName one by one, for an import that makes many copies
// durable together before it records any of them.

// A copy written in full in a folder under a temporary name that says which process wrote
// it, so that the library check knows it as unfinished while it has no other name.
struct StagedCopy
{
    QString temporary;         // its path; empty when it failed
    QString error;             // when it failed: why
    bool folderFailed = false; // the folder took no file at all (else the copy failed)
    int handle = -1;           // the copy, still open for its flush (Unix); see CloseStagedCopy
    qint64 size = 0;           // bytes copied
};
// The source's size may be known (sourceSize, from a look at the file just before), so that
// the file is not looked at again. The copy is left open, so that its flush does not open it
// again: the caller closes it with CloseStagedCopy.
StagedCopy StageCopy(const QByteArray& nativeSource, const QString& folder,
                     const std::function<void(qint64 done, qint64 total)>& progress,
                     qint64 sourceSize = -1);
void CloseStagedCopy(StagedCopy& copy);

// Gives a complete copy the first free name of the sequence, as StoreCopyUnderFreeName does.
// Where the file system has hard links the copy keeps its temporary name beside the new one
// (the caller removes it once the copy is recorded); elsewhere the copy is moved.
StoredCopy NameStagedCopy(const QString& temporary, const QString& folder,
                          const std::function<QString(int attempt)>& names, int first);
