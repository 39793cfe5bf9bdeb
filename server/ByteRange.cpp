/*
 * Turns a Range header and a file size into a single ByteRange. parse goes through the
 * comma-separated specs, reading numbers with Digits: a spec it cannot read, or no spec at all,
 * gives Whole, the first span that overlaps the file gives Part, and readable specs that all miss
 * the file give Unsatisfiable.
 */
#include "server/ByteRange.h"

#include <QByteArrayList>
#include <limits>
#include <optional>

namespace {

// A run of digits as a number; one too large for 64 bits counts as the largest, which no file
// holds. No value when it is not digits only.
std::optional<qint64> Digits(const QByteArray& text)
{
    if (text.isEmpty()) {
        return std::nullopt;
    }
    qint64 n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        // The bound stops before n * 10 + 9 could overflow. Once n is the maximum it stays there,
        // while the remaining characters are still checked for being digits.
        if (n > (std::numeric_limits<qint64>::max() - 9) / 10) {
            n = std::numeric_limits<qint64>::max();
        } else {
            n = n * 10 + (c - '0');
        }
    }
    return n;
}

} // namespace

ByteRange ByteRange::parse(const QByteArray& header, qint64 fileSize)
{
    const QByteArray text = header.trimmed();
    const int equals = text.indexOf('=');
    if (equals < 0 || text.left(equals).trimmed().toLower() != "bytes") {
        return {};
    }
    std::optional<ByteRange> satisfiable;
    bool any = false;
    for (const QByteArray& raw : text.mid(equals + 1).split(',')) {
        const QByteArray spec = raw.trimmed();
        if (spec.isEmpty()) {
            continue; // "bytes=0-1, ,5-" is still read
        }
        const int dash = spec.indexOf('-');
        if (dash < 0) {
            return {};
        }
        const QByteArray a = spec.left(dash).trimmed();
        const QByteArray b = spec.mid(dash + 1).trimmed();
        ByteRange r;
        r.kind = Kind::Part;
        if (a.isEmpty()) {
            const auto suffix = Digits(b);
            if (!suffix) {
                return {};
            }
            if (*suffix == 0 || fileSize == 0) {
                any = true;
                continue;
            }
            // With 1000 bytes, "-200" gives 800 to 999, and "-5000" is held at 0.
            r.first = qMax<qint64>(0, fileSize - *suffix);
            r.last = fileSize - 1;
        } else {
            const auto first = Digits(a);
            const auto last = b.isEmpty() ? std::optional<qint64>(fileSize - 1) : Digits(b);
            // The order is checked only for a written end: "5-" on a 3-byte file has last 2, yet
            // must count as unsatisfiable below, not as unreadable.
            if (!first || !last || (!b.isEmpty() && *last < *first)) {
                return {};
            }
            if (*first >= fileSize) {
                any = true;
                continue;
            }
            r.first = *first;
            r.last = qMin(*last, fileSize - 1);
        }
        any = true;
        // The loop goes on after a match, since "bytes=0-1,x" must still be ignored as a whole.
        if (!satisfiable) {
            satisfiable = r;
        }
    }
    if (satisfiable) {
        return *satisfiable;
    }
    if (!any) {
        return {};
    }
    ByteRange none;
    none.kind = Kind::Unsatisfiable;
    return none;
}
