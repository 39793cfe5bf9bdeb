#pragma once

// The date column's texts for a long list of items: the same text as ItemDateText, made at
// a small cost per row however many distinct dates the rows carry. A list keeps a date as a
// number (a code) and makes its text when a row is shown or sorted.

#include <QDate>
#include <QHash>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariant>
#include <QVector>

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

    // A date value as a code whose text is ItemDateText(value): 0 for none.
    qint64 code(const QVariant& value);
    // The same code for a value in the stored forms, made without a text, on any thread:
    // -1 for a value of another form, whose code code() gives.
    static qint64 storedCode(const QVariant& value);
    // A text kept as it is (a row added with its date text).
    qint64 codeOfText(const QString& text);
    QString textOf(qint64 code);
    // Forgets the texts kept as they are (the list was emptied).
    void clearKeptTexts() { m_kept.clear(); }

private:
    static qint64 codeOf(const QDate& day, const QTime& time);
    QString textOf(const QDate& day, int msecs);
    // The text of a time of day. The texts of one minute differ only in the seconds' digits:
    // the minute's text is made once by the locale and the seconds are written into it.
    QString timeText(int seconds);

    struct MinuteText
    {
        bool made = false;
        bool spliced = false; // else each second's text comes from the locale
        bool padded = true;   // seconds below ten with a leading zero
        QString before, after;
    };

    QLocale m_locale;
    QString m_timeFormat;
    QHash<qint64, QString> m_days;
    QVector<MinuteText> m_minutes;
    QHash<int, QString> m_times; // for minutes whose texts could not be spliced
    QStringList m_kept;
};
