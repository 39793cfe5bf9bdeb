#pragma once

// Keeps libmdb's own lines away from the user. libmdb writes its warnings ("offset ... is
// beyond EOF", "Unable to read table ...") straight to the standard error; while an object
// of this class lives, whatever reaches the standard error is held back, and when it ends
// the lines go to the logging category kelvastra.access at debug level, where a developer
// turns them on (QT_LOGGING_RULES="kelvastra.access.debug=true"). The user sees only the
// program's own Chinese line for what went wrong.

#include <QString>

class LibmdbChatter
{
public:
    explicit LibmdbChatter(const QString& about);
    ~LibmdbChatter();
    LibmdbChatter(const LibmdbChatter&) = delete;
    LibmdbChatter& operator=(const LibmdbChatter&) = delete;

private:
    QString m_about;
    bool m_outermost = false;
};
