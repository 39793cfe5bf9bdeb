/*
 * Reads passwords, typed at a terminal or piped in. ReadNewPassword asks twice through
 * ReadHiddenLine, which turns echo off and then reads with ReadStdinLine, so typed and piped lines
 * take the same path. Prompts go to standard error and leave standard output to the results.
 */
#include "tools/db/TerminalPassword.h"

#include <cstdio>
#include <iostream>
#include <string>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace {

// Turns echo off for as long as it lives; restores the terminal however we leave.
class EchoOff
{
public:
    EchoOff()
    {
#ifdef Q_OS_WIN
        m_handle = GetStdHandle(STD_INPUT_HANDLE);
        if (GetConsoleMode(m_handle, &m_mode)) {
            // Set only when the mode was really changed. With piped input there is no console mode
            // to read, and the destructor then restores nothing.
            m_active = SetConsoleMode(m_handle, m_mode & ~ENABLE_ECHO_INPUT);
        }
#else
        if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &m_saved) == 0) {
            termios quiet = m_saved;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            // Still shows the line break of the Enter key, so the next message starts on a new
            // line; on Windows the destructor writes it.
            quiet.c_lflag |= ECHONL;
            m_active = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        }
#endif
    }
    ~EchoOff()
    {
        if (!m_active) {
            return;
        }
#ifdef Q_OS_WIN
        SetConsoleMode(m_handle, m_mode);
        std::fputs("\n", stderr);
#else
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &m_saved);
#endif
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    bool m_active = false;
#ifdef Q_OS_WIN
    HANDLE m_handle = nullptr;
    DWORD m_mode = 0;
#else
    termios m_saved{};
#endif
};

} // namespace

bool ReadStdinLine(QString& line)
{
    std::string raw;
    if (!std::getline(std::cin, raw)) {
        return false;
    }
    // Input with Windows line ends leaves a carriage return: "abc\r" becomes "abc".
    if (!raw.empty() && raw.back() == '\r') {
        raw.pop_back();
    }
    line = QString::fromStdString(raw);
    return true;
}

bool ReadHiddenLine(const QString& prompt, QString& line)
{
    std::fputs(prompt.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    EchoOff quiet;
    return ReadStdinLine(line);
}

Result<QString> ReadNewPassword(const QString& prompt)
{
    QString password;
    QString again;
    if (!ReadHiddenLine(prompt, password) ||
        !ReadHiddenLine(QStringLiteral("再输入一次密码:"), again)) {
        return Fail(QStringLiteral("没有读到密码。"));
    }
    if (again != password) {
        return Fail(QStringLiteral("两次输入的密码不一致。"));
    }
    return password;
}
