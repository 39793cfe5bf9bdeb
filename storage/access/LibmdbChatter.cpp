#include "storage/access/LibmdbChatter.h"

#include <QLoggingCategory>
#include <QRecursiveMutex>
#include <cstdio>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcAccess, "kelvastra.access", QtInfoMsg)

namespace {

// The standard error is one for the whole process: one capture at a time, the outermost
// of nested ones doing the work.
QRecursiveMutex& captureLock()
{
    static QRecursiveMutex lock;
    return lock;
}

int g_depth = 0;
int g_savedError = -1;
FILE* g_held = nullptr;

} // namespace

LibmdbChatter::LibmdbChatter(const QString& about) : m_about(about)
{
    captureLock().lock();
    if (g_depth++ > 0) {
        return;
    }
    m_outermost = true;
    std::fflush(stderr);
    g_held = std::tmpfile();
    g_savedError = g_held ? ::dup(STDERR_FILENO) : -1;
    if (g_savedError < 0 || ::dup2(::fileno(g_held), STDERR_FILENO) < 0) {
        // Nothing to hold the lines in: they reach the standard error as they always did.
        if (g_savedError >= 0) {
            ::close(g_savedError);
            g_savedError = -1;
        }
        if (g_held) {
            std::fclose(g_held);
            g_held = nullptr;
        }
    }
}

LibmdbChatter::~LibmdbChatter()
{
    if (m_outermost && g_held) {
        std::fflush(stderr);
        ::dup2(g_savedError, STDERR_FILENO);
        ::close(g_savedError);
        g_savedError = -1;
        std::rewind(g_held);
        QByteArray said;
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, g_held)) > 0) {
            said.append(buffer, qsizetype(n));
        }
        std::fclose(g_held);
        g_held = nullptr;
        for (const QByteArray& line : said.split('\n')) {
            if (!line.trimmed().isEmpty()) {
                qCDebug(lcAccess).noquote() << QStringLiteral("%1: %2").arg(
                    m_about, QString::fromLocal8Bit(line.trimmed()));
            }
        }
    }
    --g_depth;
    captureLock().unlock();
}
