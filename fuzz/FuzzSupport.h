#pragma once

// What every fuzz target shares: a Qt application, and the program's folder in a temporary
// folder of its own, through the platform seam.

#include <QByteArray>
#include <QString>
#include <QStringList>

// Makes the application and the folders once; returns the program folder.
QString FuzzWorld();

// The input cut into parts at each zero byte, each read as UTF-8.
QStringList FuzzParts(const QByteArray& input, int atMost);

// Stops the run with a message naming what went wrong; libFuzzer keeps the input.
[[noreturn]] void FuzzFailure(const char* what, const QString& detail);
