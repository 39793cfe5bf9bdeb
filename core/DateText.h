#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// The system's general date-time text: short date and time with seconds, no time at midnight.
QString GeneralDateText(const QDateTime& when);
// The time part's format of that text in a locale: its short time format, with seconds.
QString GeneralTimeFormat(const QLocale& locale);
// Reads a text made by GeneralDateText back (also an ISO date-time); invalid when it is neither.
QDateTime ParseGeneralDateText(const QString& text);
