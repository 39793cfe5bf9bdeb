/*
 * Turns date-times into text in the default locale's short format and reads such text back.
 * Writing and reading share GeneralTimeFormat(), so a change to the format there reaches both.
 */
#include "core/DateText.h"

#include <QLocale>

// The short time format of most locales drops the seconds; the general form keeps them.
QString GeneralTimeFormat(const QLocale& locale)
{
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    if (!timeFormat.contains(u's')) {
        const qsizetype m = timeFormat.lastIndexOf(QStringLiteral("mm"));
        if (m >= 0) {
            // Right after the minutes, so that a marker behind them stays last: "h:mm AP" becomes
            // "h:mm:ss AP".
            timeFormat.insert(m + 2, QStringLiteral(":ss"));
        }
    }
    return timeFormat;
}

QString GeneralDateText(const QDateTime& when)
{
    if (!when.isValid()) {
        return {};
    }
    const QLocale locale;
    const QString date = locale.toString(when.date(), QLocale::ShortFormat);
    if (when.time() == QTime(0, 0)) {
        return date;
    }
    return date + u' ' + locale.toString(when.time(), GeneralTimeFormat(locale));
}

QDateTime ParseGeneralDateText(const QString& text)
{
    const QLocale locale;
    const QString dateFormat = locale.dateFormat(QLocale::ShortFormat);
    QDateTime parsed = locale.toDateTime(text, dateFormat + u' ' + GeneralTimeFormat(locale));
    if (!parsed.isValid()) {
        // Text written for midnight carries no time, so the date alone is tried next.
        const QDate day = locale.toDate(text, dateFormat);
        if (day.isValid()) {
            parsed = QDateTime(day, QTime(0, 0));
        }
    }
    if (!parsed.isValid()) {
        parsed = QDateTime::fromString(text, Qt::ISODate);
    }
    // Qt reads a two-digit year as 19xx: 24 comes back as 1924 and becomes 2024, while 50 stays
    // 1950.
    if (parsed.isValid() && parsed.date().year() < 1950 && dateFormat.count(u'y') == 2) {
        parsed = parsed.addYears(100); // two-digit years of this century
    }
    return parsed;
}
