#pragma once

// The outcome of an operation that can fail: its value, or why it failed, in words for the
// user (Chinese, naming what failed and why). It is [[nodiscard]], so a caller cannot drop a
// failure unseen, and a failure is never an empty text that reads like a success. The model is
// Qt Creator's Utils::Result, an expected<T, QString>.
//
//     Result<> r = BackupLibrary(...);
//     if (!r) { tell(r.error()); }
//     Result<int> n = CountItems(...);   // *n when n.ok()

#include <QString>
#include <optional>
#include <utility>

// Why an operation failed; made with Fail(text).
struct Failure
{
    QString text;
};

inline Failure Fail(QString text)
{
    return Failure{std::move(text)};
}

template <typename T = void> class [[nodiscard]] Result
{
public:
    Result(T value) : m_value(std::move(value)) {}
    Result(Failure failure) : m_error(std::move(failure.text)) {}

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }

    // Only when ok().
    const T& value() const& { return *m_value; }
    T& value() & { return *m_value; }
    T&& value() && { return std::move(*m_value); }
    const T& operator*() const& { return *m_value; }
    const T* operator->() const { return &*m_value; }

    // Why it failed; empty when ok().
    const QString& error() const { return m_error; }

private:
    std::optional<T> m_value;
    QString m_error;
};

template <> class [[nodiscard]] Result<void>
{
public:
    Result() = default; // success
    Result(Failure failure) : m_error(std::move(failure.text)), m_failed(true) {}

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const QString& error() const { return m_error; }

private:
    QString m_error;
    bool m_failed = false;
};

inline Result<> Ok()
{
    return {};
}
