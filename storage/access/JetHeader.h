#pragma once

// What a file's first pages tell about it before libmdb is given it: whether it is a
// regular file at all (opening a named pipe for reading waits for a writer that may never
// come), whether it begins like a Jet database, and whether Access locked it with a database
// password or encrypted it. libmdb reads a Jet 4 file with a password as if it had none and
// takes an encrypted .accdb for a damaged one; neither is a library to convert as it is.

#include <QString>

class JetHeader
{
public:
    enum Kind
    {
        NotRegular, // a named pipe, a device, a folder, a socket
        Unreadable, // missing, or not ours to read
        NotJet,     // no "Standard Jet DB" or "Standard ACE DB" at byte 4
        Locked,     // a database password, or pages libmdb cannot decrypt
        Plain,      // a Jet or ACE database libmdb can read
    };

    // Never blocks: the file is opened without waiting and looked at before it is read.
    static JetHeader Read(const QString& path);

    Kind kind() const { return m_kind; }
    bool hasSignature() const { return m_kind == Locked || m_kind == Plain; }
    // Why the file is not a plain Access database, in words for the user; empty for Plain.
    QString problem() const { return m_problem; }

    // The line every locked file gets, whatever locked it.
    static QString LockedMessage();

private:
    Kind m_kind = Unreadable;
    QString m_problem;
};
