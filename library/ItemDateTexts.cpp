#include "library/ItemDateTexts.h"

#include "core/DateText.h"
#include "library/ResultListModel.h"

#include <QDateTime>

namespace {

// Codes: 0 none; above 0 a day and a time of day; below 0 a text kept as it is.
constexpr qint64 kMsecsPerDay = 86400000;

} // namespace

namespace {

char16_t unitAt(const QString& text, qsizetype i)
{
    return text.at(i).unicode();
}

char16_t unitAt(const QByteArray& text, qsizetype i)
{
    return char16_t(uchar(text.at(i)));
}

// The same reading of a text as it came from the database, as UTF-16 or as UTF-8 bytes: the
// stored form is plain ASCII, where both agree character by character.
template <typename Text> bool parseStoredDate(const Text& text, QDate& day, QTime& time)
{
    if (text.size() < 10) {
        return false;
    }
    auto digits = [&](int from, int count, int& out) {
        out = 0;
        for (int i = from; i < from + count; ++i) {
            const char16_t c = unitAt(text, i);
            if (c < u'0' || c > u'9') {
                return false;
            }
            out = out * 10 + (c - u'0');
        }
        return true;
    };
    int y, mo, d, h = 0, mi = 0, se = 0;
    if (!digits(0, 4, y) || unitAt(text, 4) != u'-' || !digits(5, 2, mo) ||
        unitAt(text, 7) != u'-' || !digits(8, 2, d)) {
        return false;
    }
    if (text.size() >= 19 && (unitAt(text, 10) == u' ' || unitAt(text, 10) == u'T')) {
        if (!digits(11, 2, h) || unitAt(text, 13) != u':' || !digits(14, 2, mi) ||
            unitAt(text, 16) != u':' || !digits(17, 2, se)) {
            return false;
        }
    } else if (text.size() != 10) {
        return false;
    }
    day = QDate(y, mo, d);
    time = QTime(h, mi, se);
    return day.isValid() && time.isValid();
}

} // namespace

bool ParseStoredDate(const QString& text, QDate& day, QTime& time)
{
    return parseStoredDate(text, day, time);
}

ItemDateTexts::ItemDateTexts() : m_timeFormat(GeneralTimeFormat(m_locale)), m_minutes(24 * 60) {}

QString ItemDateTexts::text(const QVariant& value)
{
    return textOf(code(value));
}

qint64 ItemDateTexts::code(const QVariant& value)
{
    const qint64 c = storedCode(value);
    return c >= 0 ? c : codeOfText(ItemDateText(value)); // other forms are rare: the general way
}

qint64 ItemDateTexts::storedCode(const QVariant& value)
{
    if (value.isNull() || !value.isValid()) {
        return 0;
    }
    QDate day;
    QTime time;
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime when = value.toDateTime();
        if (!when.isValid()) {
            return 0;
        }
        day = when.date();
        time = when.time();
    } else if (value.typeId() == QMetaType::QByteArray) {
        // A text column read as its bytes, as the lists read them from a file database.
        if (!parseStoredDate(*static_cast<const QByteArray*>(value.constData()), day, time)) {
            return -1;
        }
    } else if (!ParseStoredDate(value.toString(), day, time)) {
        return -1;
    }
    return codeOf(day, time);
}

qint64 ItemDateTexts::codeOf(const QDate& day, const QTime& time)
{
    // Julian days of any real date are positive. The milliseconds never show, but a time
    // just after midnight is not midnight.
    return day.toJulianDay() * kMsecsPerDay + time.msecsSinceStartOfDay() + 1;
}

qint64 ItemDateTexts::codeOfText(const QString& text)
{
    if (text.isEmpty()) {
        return 0;
    }
    m_kept.append(text);
    return -qint64(m_kept.size());
}

QString ItemDateTexts::textOf(qint64 code)
{
    if (code == 0) {
        return {};
    }
    if (code < 0) {
        return m_kept.value(int(-code - 1));
    }
    const qint64 c = code - 1;
    return textOf(QDate::fromJulianDay(c / kMsecsPerDay), int(c % kMsecsPerDay));
}

QString ItemDateTexts::textOf(const QDate& day, int msecs)
{
    QString& dayText = m_days[day.toJulianDay()];
    if (dayText.isNull()) {
        dayText = m_locale.toString(day, QLocale::ShortFormat);
    }
    if (msecs == 0) {
        return dayText;
    }
    return dayText + u' ' + timeText(msecs / 1000);
}

QString ItemDateTexts::timeText(int seconds)
{
    const int minute = seconds / 60;
    const int second = seconds % 60;
    MinuteText& m = m_minutes[minute];
    const QTime start(minute / 60, minute % 60);
    auto own = [&](int s) { return m_locale.toString(start.addSecs(s), m_timeFormat); };
    if (!m.made) {
        m.made = true;
        // Where the texts of :10 and :59 differ stand the seconds' digits.
        const QString ten = own(10), late = own(59);
        qsizetype front = 0;
        while (front < ten.size() && front < late.size() && ten.at(front) == late.at(front)) {
            ++front;
        }
        qsizetype back = 0;
        while (back < ten.size() - front && back < late.size() - front &&
               ten.at(ten.size() - 1 - back) == late.at(late.size() - 1 - back)) {
            ++back;
        }
        if (ten.size() - front - back == 2 && late.size() - front - back == 2) {
            m.before = ten.left(front);
            m.after = ten.right(back);
            m.padded = own(5).size() == ten.size();
            m.spliced = true;
        }
        auto splice = [&m](int s) {
            return m.before +
                   (m.padded ? QString::number(s).rightJustified(2, u'0') : QString::number(s)) +
                   m.after;
        };
        // Locales that write seconds in other digits, or not at all, are left to the locale.
        for (int s : {0, 5, 10, 37, 59}) {
            if (m.spliced && splice(s) != own(s)) {
                m.spliced = false;
            }
        }
    }
    if (m.spliced) {
        QString out;
        out.reserve(m.before.size() + 2 + m.after.size());
        out += m.before;
        if (second >= 10 || m.padded) {
            out += QChar(u'0' + second / 10);
        }
        out += QChar(u'0' + second % 10);
        out += m.after;
        return out;
    }
    QString& timeText = m_times[seconds];
    if (timeText.isNull()) {
        timeText = own(second);
    }
    return timeText;
}
