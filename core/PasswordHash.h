#pragma once

// Stored passwords. New ones are Argon2id hashes; a stored value that is not a hash is
// a clear-text password from an older library, compared exactly.

#include <QString>

// A new stored form of password (a salted Argon2id hash); empty text if hashing failed.
QString HashPassword(const QString& password);
// Whether typed matches the stored value. An empty stored value never matches.
bool VerifyPassword(const QString& stored, const QString& typed);
// Whether a password is empty once its blanks are taken off: refused for a super
// administrator, who holds the whole library.
bool IsBlankPassword(const QString& password);
// What the user is told when such a password is refused.
QString BlankSuperAdminPasswordRefusal();
// Whether a stored value is one of our hashes rather than legacy clear text.
bool IsPasswordHash(const QString& stored);
