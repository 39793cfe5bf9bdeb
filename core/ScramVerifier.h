#pragma once

// The form in which a PostgreSQL server keeps a password (SCRAM-SHA-256), computed on this
// computer: a role's password is then set without the password itself ever reaching the
// server, its log or its statistics.

#include <QByteArray>
#include <QString>

// "SCRAM-SHA-256$<iterations>:<salt>$<StoredKey>:<ServerKey>". An empty salt means a new
// random one (16 bytes).
QString ScramSha256Verifier(const QString& password, const QByteArray& salt = {},
                            int iterations = 4096);
