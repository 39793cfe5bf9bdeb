#include "library/ItemDateTexts.h"

#include "core/DateText.h"
#include "library/ResultListModel.h"

#include <QDateTime>

bool ParseStoredDate(const QString& text, QDate& day, QTime& time)
{
    if (text.size() < 10) {
        return false;
    }
    auto digits = [&](int from, int count, int& out) {
        out = 0;
        for (int i = from; i < from + count; ++i) {
            const QChar c = text.at(i);
            if (!c.isDigit()) {
                return false;
            }
            out = out * 10 + c.digitValue();
        }
        return true;
    };
    int y, mo, d, h = 0, mi = 0, se = 0;
    if (!digits(0, 4, y) || text.at(4) != u'-' || !digits(5, 2, mo) || text.at(7) != u'-' ||
        !digits(8, 2, d)) {
        return false;
    }
    if (text.size() >= 19 && (text.at(10) == u' ' || text.at(10) == u'T')) {
        if (!digits(11, 2, h) || !digits(14, 2, mi) || !digits(17, 2, se)) {
            return false;
        }
    } else if (text.size() != 10) {
        return false;
    }
    day = QDate(y, mo, d);
    time = QTime(h, mi, se);
    return day.isValid() && time.isValid();
}

ItemDateTexts::ItemDateTexts() : m_timeFormat(GeneralTimeFormat(m_locale)) {}

QString ItemDateTexts::text(const QVariant& value)
{
    if (value.isNull() || !value.isValid()) {
        return {};
    }
    QDate day;
    QTime time;
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime when = value.toDateTime();
        if (!when.isValid()) {
            return {};
        }
        day = when.date();
        time = when.time();
    } else if (!ParseStoredDate(value.toString(), day, time)) {
        return ItemDateText(value); // other forms are rare: the general way
    }
    return textOf(day, time);
}

QString ItemDateTexts::textOf(const QDate& day, const QTime& time)
{
    QString& dayText = m_days[day.toJulianDay()];
    if (dayText.isNull()) {
        dayText = m_locale.toString(day, QLocale::ShortFormat);
    }
    if (time == QTime(0, 0)) {
        return dayText;
    }
    QString& timeText = m_times[time.msecsSinceStartOfDay()];
    if (timeText.isNull()) {
        timeText = m_locale.toString(time, m_timeFormat);
    }
    return dayText + u' ' + timeText;
}
