#include "support/FakeDialogs.h"

FakeDialogs::FakeDialogs()
{
    Dialogs::install(this);
}

FakeDialogs::~FakeDialogs()
{
    Dialogs::install(nullptr);
}

QStringList FakeDialogs::prompts() const
{
    QStringList out;
    for (const Shown& s : shown) {
        out << s.prompt;
    }
    return out;
}

QVariant FakeDialogs::take()
{
    if (m_answers.isEmpty()) {
        ++unexpected;
        return {};
    }
    return m_answers.takeFirst();
}

int FakeDialogs::message(const QString& title, const QString& prompt, int buttons)
{
    shown.append({QStringLiteral("message"), title, prompt, buttons, {}});
    // Plain OK boxes need no script: they have only one answer.
    if ((buttons & 7) == Msg::OKOnly &&
        (m_answers.isEmpty() || m_answers.first().typeId() != QMetaType::Int)) {
        return Msg::OK;
    }
    const QVariant a = take();
    if (!a.isValid()) {
        return (buttons & 7) == Msg::YesNo ? Msg::No : Msg::Cancel;
    }
    return a.toInt();
}

QString FakeDialogs::inputBox(const QString& prompt, const QString& title,
                              const QString& defaultText)
{
    shown.append({QStringLiteral("input"), title, prompt, 0, defaultText});
    return take().toString();
}

QString FakeDialogs::passwordBox(const QString& prompt, const QString& title)
{
    shown.append({QStringLiteral("password"), title, prompt, 0, {}});
    return take().toString();
}

QString FakeDialogs::saveFileName(const QString& title, const QString& proposedPath, const QString&)
{
    shown.append({QStringLiteral("save"), title, {}, 0, proposedPath});
    return take().toString();
}
