#pragma once

// Row numbers by key for a list of up to millions of rows: open addressing over one flat
// array of (hash, row) pairs. A hash of strings spends dozens of bytes and an allocation per
// row; this spends at most 16 bytes and none, and the rows keep their keys themselves: a
// look-up compares a candidate through the caller's `same(row)`.

#include <QHashFunctions>
#include <QStringView>
#include <QVector>

class KeyIndex
{
public:
    // A key's hash; `whole` tells a key kept whole from one kept without the list's folder.
    static quint32 hashOf(QStringView name, bool whole)
    {
        return quint32(qHash(name, whole ? 0x9e3779b9u : 0u));
    }

    void clear()
    {
        m_slots.clear();
        m_count = 0;
    }
    void reserve(qsizetype rows)
    {
        if (rows * 2 > m_slots.size()) {
            grow(rows);
        }
    }
    qsizetype size() const { return m_count; }

    // The row under the key whose hash is given, -1 for none.
    template <typename Same> int find(quint32 hash, Same same) const
    {
        if (m_slots.isEmpty()) {
            return -1;
        }
        const qsizetype mask = m_slots.size() - 1;
        for (qsizetype i = hash & mask;; i = (i + 1) & mask) {
            const Slot& s = m_slots.at(i);
            if (s.row < 0) {
                return -1;
            }
            if (s.hash == hash && same(s.row)) {
                return s.row;
            }
        }
    }

    // Records `row` under the key, unless a row is listed under it already: then that row.
    // -1 when `row` was recorded.
    template <typename Same> int insert(quint32 hash, int row, Same same)
    {
        if ((m_count + 1) * 2 > m_slots.size()) {
            grow(m_count + 1);
        }
        const qsizetype mask = m_slots.size() - 1;
        for (qsizetype i = hash & mask;; i = (i + 1) & mask) {
            Slot& s = m_slots[i];
            if (s.row < 0) {
                s = {hash, row};
                ++m_count;
                return -1;
            }
            if (s.hash == hash && same(s.row)) {
                return s.row;
            }
        }
    }

private:
    struct Slot
    {
        quint32 hash = 0;
        qint32 row = -1; // -1: empty
    };

    // Room for `rows` at half load at most; the slots keep their hashes, so nothing is
    // hashed again.
    void grow(qsizetype rows)
    {
        qsizetype size = 16;
        while (size < rows * 2) {
            size *= 2;
        }
        QVector<Slot> old(size);
        old.swap(m_slots);
        const qsizetype mask = size - 1;
        for (const Slot& s : std::as_const(old)) {
            if (s.row >= 0) {
                qsizetype i = s.hash & mask;
                while (m_slots.at(i).row >= 0) {
                    i = (i + 1) & mask;
                }
                m_slots[i] = s;
            }
        }
    }

    QVector<Slot> m_slots; // a power of two long
    qsizetype m_count = 0;
};
