#pragma once

#include "core/Result.h"

#include <QString>

// Reads one line from the terminal without showing what is typed. Returns false when the
// input ended before a line was read.
bool ReadHiddenLine(const QString& prompt, QString& line);

// Reads one line from standard input as it is (for --password-stdin).
bool ReadStdinLine(QString& line);

// Asks for a new password twice without showing it: the password when both agree, else what
// went wrong, to be told to the person.
Result<QString> ReadNewPassword(const QString& prompt);
