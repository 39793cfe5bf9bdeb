#pragma once

// A Microsoft Access (Jet) database file, read through libmdb: the files the first program
// kept its library in. Read only: the file is opened for reading and never written.

#include "storage/TableRows.h"

#include <QString>
#include <QStringList>
#include <optional>

class AccessFile
{
public:
    explicit AccessFile(const QString& path);
    ~AccessFile();
    AccessFile(const AccessFile&) = delete;
    AccessFile& operator=(const AccessFile&) = delete;

    bool isOpen() const { return m_mdb != nullptr; }
    // Why the file could not be opened or a table read.
    QString error() const { return m_error; }

    // The user tables, in the order the file lists them (system tables left out).
    QStringList tableNames() const;
    // A whole table: text as Unicode, numbers as integers or doubles, yes/no as bool, dates as
    // QDateTime (local, as Access keeps them); a long binary (OLE) value, which no table of
    // the first program holds, as an empty byte array. Nothing when the table cannot be read.
    std::optional<TableRows> readTable(const QString& name);

    // Whether a file begins like a Jet database ("Standard Jet DB" or "Standard ACE DB" at
    // byte 4), whatever it is named.
    static bool HasJetSignature(const QString& path);

private:
    void* m_mdb = nullptr;
    QString m_error;
};
