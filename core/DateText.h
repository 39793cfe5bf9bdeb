#pragma once

#include <QDateTime>
#include <QString>

// The system's general date-time text: short date and time with seconds, no time at midnight.
QString GeneralDateText(const QDateTime& when);
// Reads a text made by GeneralDateText back (also an ISO date-time); invalid when it is neither.
QDateTime ParseGeneralDateText(const QString& text);
