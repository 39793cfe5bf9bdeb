#pragma once

// The date column's texts for a long list of items: the same text as ItemDateText, made at
// a small cost per row however many distinct dates the rows carry.

#include <QDate>
#include <QHash>
#include <QLocale>
#include <QString>
#include <QTime>
#include <QVariant>

// "yyyy-MM-dd" or "yyyy-MM-dd HH:mm:ss" (also with a "T"), as the file database stores
// dates; false for any other text.
bool ParseStoredDate(const QString& text, QDate& day, QTime& time);

class ItemDateTexts
{
public:
    // Texts in the locale in use now.
    ItemDateTexts();

    // The text of a row's date value: ItemDateText(value).
    QString text(const QVariant& value);

private:
    // A date-time built from a day and a time of the local zone costs a look at the system's
    // time zone rules; the text needs neither, only the day's and the time's own texts,
    // which many rows share.
    QString textOf(const QDate& day, const QTime& time);

    QLocale m_locale;
    QString m_timeFormat;
    QHash<qint64, QString> m_days;
    QHash<int, QString> m_times;
};
