#pragma once

// The uploads on their way into the library: each one a part file of its own in the server's
// state folder (uploads/<random id>.part, readable by the server alone) and what the page said
// about it when it began (who, the file's name, its size, kind and title). The page sends the
// file in chunks, each appended only at the offset where the part ends; a chunk sent again
// because its answer was lost is taken once more without being written, when its bytes are
// those already there. Nothing is appended past the size declared, no upload may be larger
// than the server's limit, and a user's unfinished uploads are bounded in number and bytes, so
// that no session can fill the disk. The disk's free space is looked at before each upload and
// each chunk is taken, for the part and for the library's copy of it.
//
// An upload nobody has sent to for a day is abandoned and removed, and so is everything the
// folder holds at start: an upload is known only to the server that began it.
//
// The store is used from the worker threads: every call takes its lock, and a chunk's write or
// an upload's import marks the upload busy, so that nothing else touches its part meanwhile.

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QString>

struct UploadInfo
{
    QString id;
    QString user;
    QString name; // the file's own name
    qint64 size = 0;
    int kind = 0;
    QString title;
    QDateTime created;
    qint64 received = 0; // bytes in the part
};

struct UploadLimits
{
    qint64 uploadBytes = 2048ll << 20;            // one upload at most
    qint64 chunkBytes = 8ll << 20;                // one chunk at most
    int unfinishedPerUser = 8;                    // a user's unfinished uploads at most
    qint64 unfinishedBytesPerUser = 4096ll << 20; // their declared sizes together at most
    qint64 diskReserve = 64ll << 20;              // left free on the disk at least
    qint64 abandonedAfterSeconds = 24 * 3600;
};

class UploadStore
{
public:
    enum class Refusal
    {
        None,
        Invalid,  // the request makes no sense: a bad name, size or offset
        NotFound, // no such upload of this user
        TooLarge, // a chunk, the upload or a user's unfinished uploads too large
        Conflict, // a chunk not where the part ends, or an upload not yet complete
        Busy,     // another request works on the upload
        NoSpace,  // the disk is too full
        Failed,   // the part could not be written
    };
    struct Answer
    {
        Refusal refusal = Refusal::None;
        QString message; // Chinese, for a refusal
        UploadInfo info; // the upload as it is now
        bool ok() const { return refusal == Refusal::None; }
    };

    // Parts in folder (made, readable by the server alone, when missing); libraryFolder is
    // where the finished uploads are copied to, whose disk must hold them too.
    UploadStore(const QString& folder, const QString& libraryFolder, UploadLimits limits);

    QString folder() const { return m_folder; }
    const UploadLimits& limits() const { return m_limits; }

    // Removes every part in the folder: those of a server that ended without finishing them.
    void removeLeftovers();
    // Removes the uploads nobody has sent to for longer than the limit; how many went.
    int removeAbandoned();

    Answer begin(const QString& user, const QString& name, qint64 size, int kind,
                 const QString& title);
    // Appends data at offset of upload id of user.
    Answer append(const QString& id, const QString& user, qint64 offset, const QByteArray& data);
    // The complete upload id of user, now busy until finished() is called.
    Answer claimForImport(const QString& id, const QString& user);
    // Ends a claim: the upload and its part go when it was imported, else it waits again.
    void finished(const QString& id, bool imported);
    // Removes upload id of user and its part: the teacher chose not to import it after all.
    Answer cancel(const QString& id, const QString& user);

    QString partPath(const QString& id) const;

    // Why name cannot be a file's name in the library (a separator, "..", a control character,
    // more than 255 bytes), or empty when it can.
    static QString nameProblem(const QString& name);
    // The uploads not yet finished, of every user.
    int count() const;

private:
    struct Entry
    {
        UploadInfo info;
        QDateTime touched;
        bool busy = false;
    };
    Answer refuse(Refusal why, const QString& message, const UploadInfo& info = {}) const;
    // The entry of upload id if it is user's and no other request works on it, else the
    // refusal saying there is none, or that it is busy.
    QHash<QString, Entry>::iterator findIdle(const QString& id, const QString& user,
                                             Answer& refused);
    // Free space for `bytes` more in folder, keeping the reserve; else why not.
    QString spaceShortage(const QString& folder, qint64 bytes, const QString& name) const;
    void removeEntry(const QString& id);

    QString m_folder;
    QString m_libraryFolder;
    UploadLimits m_limits;
    mutable QMutex m_mutex;
    QHash<QString, Entry> m_entries;
};
