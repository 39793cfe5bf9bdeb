#pragma once

// The database role the program uses on a server. Every computer of a school holds its
// password, so it may do what the program does and no more: read and write the rows of the
// library's tables. The tables belong to another role (the one that made the library), so
// the program's role cannot drop them, change them or add any of its own.

#include "core/Result.h"

#include <QString>

// Whether a name is one we make or grant to: plain lower-case letters, digits and "_".
bool IsPlainRoleName(const QString& role);

// The library's address with the program's role as its user.
QString AddressForRole(const QString& address, const QString& role);

// Whether the role exists on the server of address (connected as the address says), or why
// the server could not be asked.
Result<bool> FindRole(const QString& address, const QString& role);

// Whether the role that address connects as may make role, should role not exist yet: only
// a superuser or a role with CREATEROLE may make roles. Succeeds when it may or need not;
// otherwise says what stands in the way and what to run, for a person (or why the server
// could not be asked).
Result<> CheckRoleCanBeMade(const QString& address, const QString& role);

// Gives role exactly the program's rights on the library at address, connected as the
// library's owner. A role that does not exist is made with password (which must then not be
// empty), which reaches the server only as its SCRAM-SHA-256 verifier; a role that exists
// keeps its password unless one is given. A superuser, the owner itself, or a role that may
// act as the owner is refused: it could drop the tables whatever it is granted. On failure
// nothing is changed.
Result<> GrantProgramRole(const QString& address, const QString& role, const QString& password);
