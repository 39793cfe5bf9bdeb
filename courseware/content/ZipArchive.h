#pragma once

// Reads the members of a zip file (an office document is one), enough to take the text out
// of one: the stored and the deflated members of a zip of one part, read whole, found through
// its directory (ZipDirectory). A member
// that would inflate beyond a limit is refused, so that a crafted file cannot fill memory.

#include "core/ZipDirectory.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

class ZipArchive
{
public:
    // Reads the archive's directory; isValid() tells whether it could.
    explicit ZipArchive(const QString& path);

    bool isValid() const { return m_valid; }
    // Why the archive could not be read, for the user.
    QString problem() const { return m_problem; }
    QStringList names() const { return m_order; }
    bool contains(const QString& name) const { return m_entries.contains(name); }
    // A member's contents; empty (and ok false) when it is missing or cannot be inflated.
    QByteArray read(const QString& name, bool* ok = nullptr) const;

    // The largest member read.
    static constexpr qint64 kMemberLimit = 64 * 1024 * 1024;

private:
    bool readDirectory();

    QByteArray m_data;
    QHash<QString, ZipDirectory::Member> m_entries;
    QStringList m_order;
    bool m_valid = false;
    QString m_problem;
};
