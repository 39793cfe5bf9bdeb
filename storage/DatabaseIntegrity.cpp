#include "storage/DatabaseIntegrity.h"

#include "storage/DatabaseConnection.h"
#include "storage/ServerIntegrity.h"
#include "storage/SqlDialect.h"

#include <QHash>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// SQLite's result codes as its driver gives them.
const QString kSqliteCorrupt = QStringLiteral("11");

QString sqliteObjectOfPage(QSqlDatabase db, int page)
{
    // dbstat walks the b-trees itself and may stop at the damage: then the page stays
    // unnamed.
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT name FROM dbstat WHERE pageno = ? LIMIT 1"));
    q.addBindValue(page);
    return q.exec() && q.next() ? q.value(0).toString() : QString();
}

QString sqliteObjectOfRoot(QSqlDatabase db, int root)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE rootpage = ?"));
    q.addBindValue(root);
    return q.exec() && q.next() ? q.value(0).toString() : QString();
}

QString sqliteKindOf(QSqlDatabase db, const QString& name)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT type FROM sqlite_master WHERE name = ?"));
    q.addBindValue(name);
    if (q.exec() && q.next()) {
        return q.value(0).toString() == QStringLiteral("index") ? QStringLiteral("索引")
                                                                : QStringLiteral("表");
    }
    return QStringLiteral("表或索引");
}

// The engine's findings, one a line, turned into what is damaged: its lines name pages,
// trees and indexes in English, and a hundred lines often tell of one damaged page.
QStringList sqliteDamage(QSqlDatabase db, const QStringList& findings, bool stopped)
{
    static const QRegularExpression inIndex(
        QStringLiteral("(?:missing from|entries in|entry in) index (\\S+)"));
    static const QRegularExpression inTable(QStringLiteral("(?:value in|failed in) (\\S+?)[.\\s]"));
    static const QRegularExpression tree(QStringLiteral("^Tree (\\d+) page"));
    static const QRegularExpression page(QStringLiteral("\\bpage (\\d+)\\b"));
    static const QRegularExpression pageFirst(QStringLiteral("^Page (\\d+)\\b"));

    QHash<int, QString> pageOwner; // each page is looked up once: dbstat reads every tree
    auto ownerOf = [&](int number) {
        if (!pageOwner.contains(number)) {
            pageOwner.insert(number, sqliteObjectOfPage(db, number));
        }
        return pageOwner.value(number);
    };
    QStringList order;                 // objects and pages as first found
    QHash<QString, int> count;         // how many findings each has
    QHash<QString, QString> described; // its line
    auto add = [&](const QString& key, const QString& line) {
        if (!count.contains(key)) {
            order << key;
            described.insert(key, line);
        }
        ++count[key];
    };
    auto addObject = [&](const QString& name, const QString& what) {
        add(name, QStringLiteral("%1“%2”%3").arg(sqliteKindOf(db, name), name, what));
    };
    for (const QString& finding : findings) {
        QRegularExpressionMatch m;
        QString root;
        if ((m = inIndex.match(finding)).hasMatch()) {
            addObject(m.captured(1), QStringLiteral("与表里的记录不一致"));
        } else if ((m = tree.match(finding)).hasMatch() &&
                   !(root = sqliteObjectOfRoot(db, m.captured(1).toInt())).isEmpty()) {
            addObject(root, QStringLiteral("的数据页损坏"));
        } else if ((m = pageFirst.match(finding)).hasMatch() ||
                   (m = page.match(finding)).hasMatch()) {
            const int number = m.captured(1).toInt();
            const QString name = ownerOf(number);
            if (name.isEmpty()) {
                add(QStringLiteral("page %1").arg(number),
                    QStringLiteral("数据库文件的第 %1 页损坏").arg(number));
            } else {
                addObject(name, QStringLiteral("的数据页损坏"));
            }
        } else if ((m = inTable.match(finding)).hasMatch()) {
            addObject(m.captured(1), QStringLiteral("里有违反约束的记录"));
        } else {
            add(QStringLiteral("other"), QStringLiteral("数据库文件的结构损坏"));
        }
    }
    QStringList out;
    for (const QString& key : order) {
        out << QStringLiteral("数据库已损坏:%1(完整性检查发现 %2 处错误)")
                   .arg(described.value(key))
                   .arg(count.value(key));
    }
    if (stopped) {
        out << QStringLiteral("数据库已损坏:完整性检查读到损坏的地方无法继续,其余部分没有检查");
    }
    return out;
}

Result<> checkSqlite(DatabaseConnection& db, DatabaseIntegrity& out)
{
    QSqlQuery q(db.conn());
    q.setForwardOnly(true);
    QStringList findings;
    // The check itself may run into the damage, at its start or half way: it then ends with
    // the engine's word for a damaged file, as a finding or as its error.
    bool stopped = false;
    if (q.exec(QStringLiteral("PRAGMA integrity_check"))) {
        while (q.next()) {
            for (const QString& line : q.value(0).toString().split(u'\n')) {
                if (line == QStringLiteral("database disk image is malformed")) {
                    stopped = true;
                } else if (line != QStringLiteral("ok") &&
                           !line.startsWith(QStringLiteral("*** ")) && !line.isEmpty()) {
                    findings << line;
                }
            }
        }
    }
    const QSqlError error = q.lastError();
    q.finish();
    if (error.isValid() && error.nativeErrorCode() != kSqliteCorrupt) {
        return Fail(QStringLiteral("无法运行数据库的完整性检查(SQLite 错误代码 %1):%2")
                        .arg(error.nativeErrorCode(), error.text()));
    }
    stopped = stopped || error.isValid();
    out.damage = sqliteDamage(db.conn(), findings, stopped);
    return Ok();
}

} // namespace

Result<> CheckDatabaseIntegrity(DatabaseConnection& db, DatabaseIntegrity& out)
{
    out = DatabaseIntegrity();
    return db.dialect().engine() == SqlDialect::PostgreSQL ? CheckServerIntegrity(db.conn(), out)
                                                           : checkSqlite(db, out);
}
