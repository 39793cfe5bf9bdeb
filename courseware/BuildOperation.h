#pragma once

// The build behind the two builders: a new folder on the desktop that receives a copy of
// every ticked item under the name it was imported with, and the question whether to look
// at it now. Nothing of it is recorded in the database: the folder is an ordinary folder.

#include "core/Result.h"
#include "storage/LibraryContext.h"

#include <QString>
#include <QVector>
#include <functional>

// The fixed text in the name of each kind of folder.
inline const QString kCoursewareFolderText = QStringLiteral("生成的积件文件夹");
inline const QString kExercisesFolderText = QStringLiteral("能力测验");

// The folder that receives the builds: the user's desktop, or the home folder when there is
// no desktop folder (a system without a desktop, or one whose desktop folder was removed).
QString BuildDesktopFolder();

// The path of a build folder in desktop: the user name, the fixed text and the suffix,
// without separators between them. Suffix 0 is none; 1, 2, ... are written as numbers.
QString BuildFolderCandidate(const QString& desktop, const QString& userName,
                             const QString& fixedText, int suffix);

// Makes the first build folder whose name is free (no suffix, then 1, 2, ...: a gap is
// filled). Returns its path; a failure names the folder (native separators) and gives the
// system's reason.
Result<QString> MakeFreeBuildFolder(const QString& desktop, const QString& userName,
                                    const QString& fixedText);

// The name of a copy inside the build folder: the item's file name with every separator
// and every "." or ".." part taken out, so that no row can place a copy outside the folder.
// A name left empty by that becomes fallback.
QString BuildCopyName(const QString& fileName, const QString& fallback);

// One ticked row: its key (the stored path) and its text (the name it was imported with).
struct BuildItem
{
    QString key;
    QString fileName;
};

// What the window watching a build is told, and how it stops one. Any of them may be empty.
struct BuildWatcher
{
    // Before each ticked row: its position (0-based), the number of rows and its name.
    std::function<void(int index, int count, const QString& fileName)> rowStarted;
    // Bytes copied so far, of all the stored files that are there.
    std::function<void(qint64 done, qint64 total)> progress;
    // Asked after each row; true ends the build there, keeping what was copied.
    std::function<bool()> stopRequested;
    // Once, before the user is told how the build went: after the last copy, or at once when
    // there was nothing to copy or nowhere to copy it to.
    std::function<void()> copyingDone;
};

struct BuildOutcome
{
    enum Result
    {
        Built,         // at least one file copied; the folder is kept
        NothingTicked, // no folder is left
        NoneCopied,    // no file could be copied (or the user stopped first); no folder is left
        FolderFailed,  // the folder could not be made; nothing else happened
    };
    Result result = NothingTicked;
    bool stopped = false; // the user stopped the build before its last row
    QString folder;       // the folder kept (Built), without a trailing separator
    int copied = 0;       // rows whose file was copied (two of the same name count twice)
    QStringList missing;  // the name of each row whose stored file is not there
    QStringList failures; // "name:reason" of each row whose copy failed for another reason
    bool showNow = false; // the user wants to look at the folder now
};

// Builds a folder named with fixedText for the library's user from the ticked rows, in the
// order given (a later row replaces the copy of an earlier one of the same name), and
// tells the user how it went through the program's message boxes. lastBuildFolder holds
// the folder from the moment it is made until it is removed again.
BuildOutcome BuildFolder(const LibraryContext& library, const QString& fixedText,
                         const QVector<BuildItem>& ticked, QString& lastBuildFolder,
                         const BuildWatcher& watcher = {});
