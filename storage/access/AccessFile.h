#pragma once

// A Microsoft Access (Jet) database file, read through libmdb: the files the first program
// kept its library in. Read only: the file is opened for reading and never written. A table
// is read to its true end or not at all: a page that cannot be read, a row that cannot be
// taken apart or a count that does not agree refuses the table with the reason. A file that
// is no regular file, or one Access locked with a password or encrypted, is never opened.

#include "core/Result.h"
#include "storage/TableRows.h"

#include <QString>
#include <QStringList>

class AccessFile
{
public:
    explicit AccessFile(const QString& path);
    ~AccessFile();
    AccessFile(const AccessFile&) = delete;
    AccessFile& operator=(const AccessFile&) = delete;

    bool isOpen() const { return m_mdb != nullptr; }
    // Why the file could not be opened.
    QString error() const { return m_error; }
    // Whether the file was not opened because Access locked it with a password or encrypted
    // it; error() is then the one line for that.
    bool isLocked() const { return m_locked; }

    // The user tables, in the order the file lists them (system tables left out).
    QStringList tableNames() const;
    // A whole table: text as Unicode, numbers as integers or doubles, yes/no as bool, dates as
    // QDateTime (local, as Access keeps them); a long binary (OLE) value, which no table of
    // the first program holds, as an empty byte array. Or why the table cannot be read.
    Result<TableRows> readTable(const QString& name);

    // Whether a file begins like a Jet database ("Standard Jet DB" or "Standard ACE DB" at
    // byte 4), whatever it is named. Never waits: a named pipe or a device is none.
    static bool HasJetSignature(const QString& path);

private:
    QString m_path;
    void* m_mdb = nullptr;
    QString m_error;
    bool m_locked = false;
};
