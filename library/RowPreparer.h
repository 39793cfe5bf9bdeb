#pragma once

// Makes a result's rows ready for a result list on the thread that reads them, so that the
// window's thread only files them: the texts decoded from the engine's bytes, the date a
// number, and the folders and users, which many rows share, numbered once each in the order
// first seen. The rows come out in batches; each batch carries the texts first numbered in
// it, so that the list learns every folder and user once however many rows name it.

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

class RowPreparer
{
public:
    struct Row
    {
        QString storedName; // SaveFileName: the key without the library folder
        QString fileName;
        qint64 date = 0;    // ItemDateTexts::storedCode
        QVariant otherDate; // a date in no stored form, for the list to make a code of
        int folder = 0;     // a number of the reading's texts; 0 for none
        int user = 0;
    };
    struct Batch
    {
        QVector<Row> rows;
        QStringList texts; // the texts numbered in this batch, in the order of their numbers
    };

    // Batches of about `batchRows` rows: each batch's room is made once.
    explicit RowPreparer(qsizetype batchRows = 0);

    // Adds a row from its values as the database gave them.
    void append(const QVariant& storedName, const QVariant& fileName, const QVariant& folder,
                const QVariant& user, const QVariant& date);
    qsizetype size() const { return m_batch.rows.size(); }
    // The rows since the last batch; the numbering goes on.
    Batch takeBatch();

    // The UTF-8 bytes a value holds, or nullptr when it holds something else.
    static const QByteArray* bytesIn(const QVariant& value);
    // A fetched value's text, decoded straight from its bytes where it has them.
    static QString textIn(const QVariant& value);

private:
    int number(const QVariant& value);

    qsizetype m_batchRows;
    Batch m_batch;
    QHash<QByteArray, int> m_byBytes;
    QHash<QString, int> m_byText;
    int m_count = 0; // texts numbered so far; 0 is the empty text
};

// A row moves as its bytes (its texts and value are moved the same way): a growing batch is
// reallocated, never moved row by row.
Q_DECLARE_TYPEINFO(RowPreparer::Row, Q_RELOCATABLE_TYPE);
