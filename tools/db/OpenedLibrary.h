#pragma once

// The library a kelvastra-db command works on, opened once before the command does anything:
// its connection, its library folder and, for a command that records in a user's name, the
// user. The command hands it to the rules as it is.

#include "storage/DatabaseConnection.h"
#include "storage/LibraryContext.h"

#include <QString>
#include <memory>
#include <optional>

class OpenedLibrary
{
public:
    // Opens the database at path (a file that must exist, or a server address) with its
    // library folder (may be empty for commands that need none). No value after telling on
    // standard error why it cannot be opened, behind failure ("无法打开数据库").
    static std::optional<OpenedLibrary> open(const QString& path, const QString& folder,
                                             const QString& failure = {});

    DatabaseConnection& db() const { return *m_db; }
    // The library as the rules take it, in the name of user (of the level given).
    LibraryContext context(const QString& user = {}, const QString& level = {}) const;

private:
    std::shared_ptr<DatabaseConnection> m_db;
    QString m_folder;
};

// The library folder of a command's LIBRARY, from its option or beside a file database. Empty,
// after telling on standard error, for a server database whose folder the option does not name.
QString RequiredLibraryFolder(const QString& folder, const QString& optionName);

// The library folder of a command that reads or writes its files, which must exist. Empty, after
// telling on standard error, when it does not or (a server database) the option does not name it.
QString ExistingLibraryFolder(const QString& folder);
