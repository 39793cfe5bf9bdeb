/*
 * Makes up one text per library item and stores the texts through ContentTable. A text depends
 * only on its index and the wanted size, because the random generator is seeded from the index; a
 * test can therefore work out again what fill() stored for a given index. The rare terms are
 * placed by the index too, not by chance, which makes their share exact.
 */
#include "support/SyntheticTexts.h"

#include "storage/ContentTable.h"
#include "storage/DatabaseConnection.h"
#include "storage/Schema.h"

#include <QRandomGenerator>
#include <QSqlQuery>
#include <QVector>

namespace {

const QStringList kWords = {
    QStringLiteral("凸透镜成像"),   QStringLiteral("平面镜"),     QStringLiteral("电路图"),
    QStringLiteral("杠杆原理"),     QStringLiteral("浮力"),       QStringLiteral("欧姆定律"),
    QStringLiteral("牛顿第一定律"), QStringLiteral("声音的传播"), QStringLiteral("光的折射"),
    QStringLiteral("电磁感应"),     QStringLiteral("压强"),       QStringLiteral("密度"),
    QStringLiteral("物态变化"),     QStringLiteral("热机效率"),   QStringLiteral("实验"),
    QStringLiteral("学生"),         QStringLiteral("观察"),       QStringLiteral("测量"),
    QStringLiteral("lens"),         QStringLiteral("Circuit"),    QStringLiteral("force"),
    QStringLiteral("Energy"),       QStringLiteral("the"),        QStringLiteral("of"),
    QStringLiteral("50%"),          QStringLiteral("a_b"),        QStringLiteral("Motion"),
};
// Characters of everyday Chinese, for words drawn at random.
const QString kCharacters = QStringLiteral(
    "的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过"
    "子说产种面而方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体"
    "制机当使点从业本去把性好应开它合还因由其些然前外天政四日那社义事平形相全表间样与关各重新线内"
    "数正心反你明看原又么利比或但质气第向道命此变条只没结解问意建月公无系军很情者最立代想已通并提"
    "直题党程展五果料象员革位入常文总次品式活设及管特件长求老头基资边流路级少图山统接知较将组见计");
const QStringList kMarks = {QStringLiteral(","),  QStringLiteral("。"), QStringLiteral(" "),
                            QStringLiteral(", "), QStringLiteral(". "), QStringLiteral("\n")};

} // namespace

QString SyntheticTexts::text(int index, int bytes)
{
    // The product wraps at 32 bits; as the multiplier is odd, different indexes still get
    // different seeds.
    QRandomGenerator random(quint32(index) * 2654435761u + 7);
    QString out;
    qsizetype size = 0;
    // Keeps count in UTF-8 bytes, since QString's own size counts UTF-16 units: "浮力" is 2 there
    // but 6 bytes.
    const auto add = [&out, &size](const QString& piece) {
        out += piece;
        size += piece.toUtf8().size();
    };
    // Stops only after a whole word and its mark, so a text can run a little over bytes.
    while (size < bytes) {
        const int pick = int(random.bounded(10));
        if (pick < 6) {
            add(kWords.at(int(random.bounded(int(kWords.size())))));
        } else {
            // Two to four characters, as bounded(3) gives 0 to 2.
            const int length = 2 + int(random.bounded(3));
            QString word;
            for (int i = 0; i < length; ++i) {
                word += kCharacters.at(int(random.bounded(int(kCharacters.size()))));
            }
            add(word);
        }
        add(kMarks.at(int(random.bounded(int(kMarks.size())))));
    }
    // The rare terms, each in one text of a thousand, somewhere in the middle.
    const qsizetype middle = out.size() / 2;
    // The three remainders differ, so a text gets at most one rare term: the indexes 17, 1017 and
    // 2017 get this one.
    if (index % 1000 == 17) {
        out.insert(middle, rareShortTerm());
    }
    if (index % 1000 == 503) {
        out.insert(middle, rareLongTerm());
    }
    if (index % 1000 == 911) {
        // The thousands of the index choose the spelling: 911 has "Quasar", 1911 "QUASAR", 2911
        // "quasar" and 3911 "Quasar" again. The spaces around it keep it a word of its own.
        static const QStringList cases = {QStringLiteral("Quasar"), QStringLiteral("QUASAR"),
                                          QStringLiteral("quasar")};
        out.insert(middle, u' ' + cases.at((index / 1000) % 3) + u' ');
    }
    return out;
}

bool SyntheticTexts::fill(DatabaseConnection& db, int bytes, QString& error)
{
    const SqlDialect& d = db.dialect();
    QSqlQuery q(db.conn());
    if (!q.exec(
            QStringLiteral("SELECT %1 FROM %2")
                .arg(d.quote(QStringLiteral("SaveFileName")), d.quote(Schema::tblAttachment)))) {
        error = QStringLiteral("cannot list the items");
        return false;
    }
    QStringList names;
    while (q.next()) {
        names << q.value(0).toString();
    }
    // The names are all in memory by now; this ends the read before the same connection is used
    // for writing.
    q.finish();
    QVector<ContentTable::Entry> batch;
    for (int i = 0; i < names.size(); ++i) {
        batch.push_back({names.at(i), ContentTable::Done, QString(), text(i, bytes)});
        // The second condition writes the last, shorter batch: 2,500 items go in as 1,000, 1,000
        // and 500. Without items nothing is stored and the result is true.
        if (batch.size() == 1000 || i + 1 == names.size()) {
            if (const Result<> stored = ContentTable::store(db.conn(), d, batch); !stored) {
                error = stored.error();
                return false;
            }
            batch.clear();
        }
    }
    return true;
}
