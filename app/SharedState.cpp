/*
 * Keeps the one state object and the helpers built on it. The connection comes into being through
 * CurrentDb() and goes through ResetSharedState(), after which the next CurrentDb() makes a fresh
 * one. Boxes go through Dialogs::instance(), the program folder and the ending through
 * Platform::instance(). The two date functions share one time format, so a text reads back only
 * under the locale that wrote it, ISO texts aside.
 */
#include "app/SharedState.h"

#include "app/Seams.h"
#include "storage/DatabaseConnection.h"

#include <QDateTime>
#include <QLocale>

// Defaulted here rather than in the header, where DatabaseConnection is only declared: destroying
// the unique_ptr needs the complete type.
SharedState::SharedState() = default;
SharedState::~SharedState() = default;
SharedState::SharedState(SharedState&&) noexcept = default;
SharedState& SharedState::operator=(SharedState&&) noexcept = default;

namespace {
SharedState g_state;
}

SharedState& Shared()
{
    return g_state;
}

DatabaseConnection& CurrentDb()
{
    if (!g_state.currentDb) {
        g_state.currentDb = std::make_unique<DatabaseConnection>();
    }
    return *g_state.currentDb;
}

bool HasCurrentDb()
{
    // Asks without making a connection, which CurrentDb() would do.
    return g_state.currentDb != nullptr;
}

void ResetSharedState()
{
    g_state.LoginSucceeded = false;
    g_state.CurrentUserLevel.clear();
    g_state.CurrentUserName.clear();
    g_state.PendingPattern.clear();
    g_state.PendingTitle.clear();
    // References taken earlier from CurrentDb() dangle from here on.
    g_state.currentDb.reset();
}

QString WithTrailingSeparator(const QString& folder)
{
    // An empty folder stays empty; adding a separator would turn it into the root "/".
    if (folder.isEmpty() || folder.endsWith(u'/') || folder.endsWith(u'\\')) {
        return folder;
    }
    return folder + u'/';
}

QString ProgramFolder()
{
    return WithTrailingSeparator(Platform::instance().programFolder());
}

QString BannerText()
{
    return QStringLiteral("Kelvastra-中学物理积件库 开发组制作");
}

QString VersionText()
{
    return QStringLiteral(KELVASTRA_VERSION);
}

int MsgBox(const QString& prompt, int buttons, const QString& title)
{
    return Dialogs::instance().message(title, prompt, buttons);
}

int ShowMessage(const QString& prompt, int buttons)
{
    return MsgBox(prompt, buttons, QStringLiteral("Varnelo-") + BannerText());
}

QString InputBox(const QString& prompt, const QString& defaultText)
{
    return Dialogs::instance().inputBox(prompt, QStringLiteral("Varnelo-") + BannerText(),
                                        defaultText);
}

void EndProgram(const QString& reason)
{
    Platform::instance().endProgram(0, reason);
}

namespace {
// The short time format of most locales drops the seconds; the general form keeps them.
QString generalTimeFormat(const QLocale& locale)
{
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    if (!timeFormat.contains(u's')) {
        const qsizetype m = timeFormat.lastIndexOf(QStringLiteral("mm"));
        if (m >= 0) {
            // "h:mm AP" has its last "mm" at 2, so the insertion at 4 gives "h:mm:ss AP". A format
            // without "mm" stays as it is.
            timeFormat.insert(m + 2, QStringLiteral(":ss"));
        }
    }
    return timeFormat;
}
} // namespace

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
    return date + u' ' + locale.toString(when.time(), generalTimeFormat(locale));
}

QDateTime ParseGeneralDateText(const QString& text)
{
    const QLocale locale;
    const QString dateFormat = locale.dateFormat(QLocale::ShortFormat);
    QDateTime parsed = locale.toDateTime(text, dateFormat + u' ' + generalTimeFormat(locale));
    if (!parsed.isValid()) {
        // A midnight text carries no time and fails the full format, so the date alone is tried
        // and midnight put back.
        const QDate day = locale.toDate(text, dateFormat);
        if (day.isValid()) {
            parsed = QDateTime(day, QTime(0, 0));
        }
    }
    if (!parsed.isValid()) {
        parsed = QDateTime::fromString(text, Qt::ISODate);
    }
    // Qt reads a two-digit year into the 1900s: "49" comes as 1949 and becomes 2049, while "50"
    // stays 1950.
    if (parsed.isValid() && parsed.date().year() < 1950 && dateFormat.count(u'y') == 2) {
        parsed = parsed.addYears(100); // two-digit years of this century
    }
    return parsed;
}
