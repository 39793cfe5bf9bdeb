/*
 * Turns database values into rows: append decodes the names, codes the date and swaps folder and
 * user for numbers, and takeBatch hands out what has gathered. The hashes and the count outlive
 * the batches, so a number keeps its meaning for the whole reading, and batches must be taken over
 * in order, as each text travels only with the batch that first numbered it.
 */
#include "library/RowPreparer.h"

#include "library/ItemDateTexts.h"

RowPreparer::RowPreparer(qsizetype batchRows) : m_batchRows(batchRows)
{
    m_batch.rows.reserve(m_batchRows);
}

const QByteArray* RowPreparer::bytesIn(const QVariant& value)
{
    return value.typeId() == QMetaType::QByteArray
               ? static_cast<const QByteArray*>(value.constData())
               : nullptr;
}

QString RowPreparer::textIn(const QVariant& value)
{
    const QByteArray* bytes = bytesIn(value);
    return bytes ? QString::fromUtf8(*bytes) : value.toString();
}

void RowPreparer::append(const QVariant& storedName, const QVariant& fileName,
                         const QVariant& folder, const QVariant& user, const QVariant& date)
{
    Row row{textIn(storedName), textIn(fileName), ItemDateTexts::storedCode(date), {},
            number(folder),     number(user)};
    // A negative code means the date has no stored form; the value itself then goes along in
    // otherDate.
    if (row.date < 0) {
        row.date = 0;
        row.otherDate = date;
    }
    m_batch.rows.append(std::move(row));
}

int RowPreparer::number(const QVariant& value)
{
    const QByteArray* bytes = bytesIn(value);
    if (bytes) {
        if (bytes->isEmpty()) {
            return 0;
        }
        if (auto it = m_byBytes.constFind(*bytes); it != m_byBytes.constEnd()) {
            return *it;
        }
    }
    const QString text = bytes ? QString::fromUtf8(*bytes) : value.toString();
    if (text.isEmpty()) {
        return 0;
    }
    // The same text may arrive as bytes or as a string; this lookup gives both one number.
    auto it = m_byText.constFind(text);
    int at;
    if (it != m_byText.constEnd()) {
        at = *it;
    } else {
        at = ++m_count;
        m_byText.insert(text, at);
        m_batch.texts.append(text);
    }
    if (bytes) {
        m_byBytes.insert(*bytes, at);
    }
    return at;
}

RowPreparer::Batch RowPreparer::takeBatch()
{
    Batch batch = std::move(m_batch);
    m_batch = Batch();
    m_batch.rows.reserve(m_batchRows);
    return batch;
}
