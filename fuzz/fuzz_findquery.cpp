// The find command's statement for whatever a teacher types: it runs on a real library,
// and what was typed never becomes part of the statement's text, only bound values.

#include "FuzzSupport.h"
#include "core/PasswordHash.h"
#include "library/LibraryQueries.h"
#include "storage/DatabaseConnection.h"
#include "storage/NewLibrary.h"
#include "storage/SharedState.h"

#include <QFileInfo>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool made = [] {
        const QString library = FuzzWorld() + QStringLiteral("/Data.mdb");
        if (!QFileInfo::exists(library)) {
            const Result<> made =
                CreateLibrary(library, QStringLiteral("admin"), HashPassword(QStringLiteral("s")));
            if (!made) {
                FuzzFailure("cannot make the library", made.error());
            }
        }
        Shared().DatabasePath = library;
        // The connection goes before Qt's own list of connections does at exit.
        std::atexit([] { Shared().currentDb.reset(); });
        return true;
    }();
    Q_UNUSED(made);
    const QStringList parts =
        FuzzParts(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), 3);
    const bool byUser = size > 0 && data[0] % 2;
    const bool exercises = size > 0 && data[0] % 4 >= 2;
    const QString condition = byUser ? QStringLiteral("用户名") : QStringLiteral("文件名");
    const ItemQuery q = FindQuery(CurrentDb(), condition, parts.at(1), parts.at(2), exercises);
    // The same statement for any other text of the same shape: the index narrows a search by
    // how many characters stand between the wildcards, never by which ones they are.
    QString shape;
    for (const char32_t c : parts.at(1).toUcs4()) {
        shape += c == U'%' || c == U'_' ? QChar(c) : QChar(u'x');
    }
    const ItemQuery other = FindQuery(CurrentDb(), condition, shape, parts.at(2), exercises);
    if (q.sql != other.sql) {
        FuzzFailure("the typed text changed the statement", q.sql);
    }
    DatabaseConnection& db = CurrentDb();
    if (!db.ReadRows(q.sql, q.params, [](const auto&) {})) {
        FuzzFailure("the find statement failed", q.sql + u'\n' + db.lastError());
    }
    return 0;
}
