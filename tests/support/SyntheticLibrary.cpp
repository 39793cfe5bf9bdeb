/*
 * Fills the attachment table with generated rows, sent as multi-row INSERT statements inside one
 * transaction. One seeded generator feeds the random choices, so the order of the draws is part of
 * the result: adding, dropping or moving a draw changes the rows that a seed gives. Topic, path
 * and owner all follow from one drawn folder number, which keeps the items of a folder with one
 * user. A statement that fails rolls the whole fill back and hands the engine's text to the
 * caller.
 */
#include "support/SyntheticLibrary.h"

#include "storage/DatabaseConnection.h"
#include "storage/Schema.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariantList>

namespace {

// Some entries hold % and _, which are wildcards in an SQL LIKE pattern, so a search that does not
// escape them finds too much in this data.
const QStringList kWords = {
    QStringLiteral("凸透镜成像"),   QStringLiteral("平面镜"),     QStringLiteral("电路图"),
    QStringLiteral("杠杆原理"),     QStringLiteral("浮力实验"),   QStringLiteral("欧姆定律"),
    QStringLiteral("牛顿第一定律"), QStringLiteral("lens"),       QStringLiteral("Circuit"),
    QStringLiteral("Lab Report"),   QStringLiteral("声音的传播"), QStringLiteral("光的折射"),
    QStringLiteral("电磁感应"),     QStringLiteral("压强"),       QStringLiteral("密度测量"),
    QStringLiteral("slide_%02"),    QStringLiteral("100%完成"),   QStringLiteral("物态变化"),
    QStringLiteral("Motion"),       QStringLiteral("热机效率"),
};
const QStringList kExtensions = {
    QStringLiteral(".txt"), QStringLiteral(".png"), QStringLiteral(".JPG"), QStringLiteral(".avi"),
    QStringLiteral(".mp3"), QStringLiteral(".ppt"), QStringLiteral(".doc"), QStringLiteral(".swf"),
};
const QStringList kTopics = {
    QStringLiteral("力学"), QStringLiteral("光学"),  QStringLiteral("电学"),
    QStringLiteral("热学"), QStringLiteral("Sound"), QStringLiteral("期末复习"),
};
// The spellings differ in letter case only: a case-sensitive search for one of them misses the
// other two.
const QStringList kRareCases = {QStringLiteral("Quark"), QStringLiteral("QUARK"),
                                QStringLiteral("quark")};

constexpr int kUsers = 50;
// With seven values a row, a full statement binds 1,400 parameters; a larger number here has to
// stay within the parameter limit of each engine.
constexpr int kRowsPerStatement = 200;

} // namespace

// Odd numbers give the ASCII form and even ones the Chinese form, padded to two digits: 7 becomes
// teacher07 and 10 becomes 王老师10.
QString SyntheticLibrary::userName(int number)
{
    // Chinese and ASCII names, as a district's teachers have them.
    return number % 2 ? QStringLiteral("teacher%1").arg(number, 2, 10, QChar(u'0'))
                      : QStringLiteral("王老师%1").arg(number, 2, 10, QChar(u'0'));
}

bool SyntheticLibrary::fill(DatabaseConnection& db, int items, QString& error, unsigned seed)
{
    const SqlDialect& d = db.dialect();
    QRandomGenerator random(seed);
    const QStringList titles = Schema::itemTitles();
    QSqlDatabase conn = db.conn();
    if (!conn.transaction()) {
        error = conn.lastError().text();
        return false;
    }
    const QString head =
        QStringLiteral("INSERT INTO %1 (%2, %3, %4, %5, %6, %7, %8) VALUES ")
            .arg(d.quote(Schema::tblAttachment), d.quote(QStringLiteral("FileName")),
                 d.quote(QStringLiteral("SaveFileName")), d.quote(QStringLiteral("FolderName")),
                 d.quote(QStringLiteral("tblFileKind")), d.quote(QStringLiteral("title")),
                 d.quote(QStringLiteral("CurrentUser")), d.quote(QStringLiteral("Date")));
    const QDateTime base(QDate(2005, 9, 1), QTime(8, 0));
    // About one folder per hundred items, each belonging to one user.
    const int folders = items / 100 + 1;
    QSqlQuery q(conn);
    QString preparedFor;
    // The last statement takes what is left: 450 items go in as 200, 200 and 50 rows.
    for (int start = 0; start < items; start += kRowsPerStatement) {
        const int count = std::min(kRowsPerStatement, items - start);
        QStringList rows;
        QVariantList values;
        for (int i = start; i < start + count; ++i) {
            QString name = kWords.at(int(random.bounded(qsizetype(kWords.size()))));
            if (random.bounded(1000) == 0) {
                name = rareShortTerm() + (random.bounded(2) ? QStringLiteral("复习") : QString()) +
                       name;
            }
            if (random.bounded(10000) == 0) {
                name += u' ' + kRareCases.at(int(random.bounded(qsizetype(kRareCases.size()))));
            }
            // The number and extension are formatted on their own and then appended, so the % in a
            // word such as "slide_%02" is not taken for a placeholder of arg().
            name += QStringLiteral("%1%2")
                        .arg(random.bounded(100000))
                        .arg(kExtensions.at(int(random.bounded(qsizetype(kExtensions.size())))));
            // Folder 10 belongs to user 10 and, as a multiple of 5, becomes D:/课件/Sound/第10单元;
            // folder 57 belongs to user 7 and becomes /home/teacher07/素材/热学/57.
            const int folder = int(random.bounded(folders));
            const int user = folder % kUsers;
            const QString folderName =
                folder % 5 == 0 ? QStringLiteral("D:/课件/%1/第%2单元")
                                      .arg(kTopics.at(folder % kTopics.size()))
                                      .arg(folder)
                                : QStringLiteral("/home/%1/素材/%2/%3")
                                      .arg(userName(user), kTopics.at(folder % kTopics.size()))
                                      .arg(folder);
            // Distinct moments, minutes apart, over the years.
            const QDateTime when = base.addSecs(qint64(i) * 97 + random.bounded(60));
            // The values stand in the column order of head, because they are bound by position.
            // Items are 97 seconds apart with less than 60 added, so neighbours differ by at least
            // 38 seconds.
            values << name
                   << QStringLiteral("%1%2")
                          .arg(when.toString(QStringLiteral("yyyyMMddHHmmss")))
                          .arg(i)
                   << folderName << int(random.bounded(1, 7))
                   << titles.at(int(random.bounded(qsizetype(titles.size())))) << userName(user)
                   << when;
            rows << QStringLiteral("(?, ?, ?, ?, ?, ?, ?)");
        }
        const QString sql = head + rows.join(QStringLiteral(", "));
        // The text depends only on the number of rows, so it is prepared once for the full batches
        // and once more for a shorter last one.
        if (sql != preparedFor) {
            if (!q.prepare(sql)) {
                error = q.lastError().text();
                conn.rollback();
                return false;
            }
            preparedFor = sql;
        }
        for (int v = 0; v < values.size(); ++v) {
            q.bindValue(v, values.at(v));
        }
        if (!q.exec()) {
            error = q.lastError().text();
            conn.rollback();
            return false;
        }
    }
    if (!conn.commit()) {
        error = conn.lastError().text();
        return false;
    }
    return true;
}
