// SPDX-License-Identifier: MIT
#pragma once

#include "DmmData.h"
#include "ReadingMarks.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

class ModeEntry;
class RecordRow;

// The readings of a recording, 32 bytes each: the time stamp, the value, the value text when
// it is short Latin-1 (nearly all are) and the index of what the row shares with others: its
// texts, mode entry and marks. A recording holds a handful of those. Rows live in chunks of
// a fixed size, so appending never copies what is there and clearing frees a few blocks.
class RecordStore
{
public:
    // What a reading has in common with others of its kind.
    struct Shared
    {
        const DmmData::Texts *texts = nullptr;
        const ModeEntry *modeEntry = nullptr;
        // The overload and the meter's annunciators, and the excursion the recording saw.
        ReadingMarks marks;
        // Its time is known to the second only (a file's without milliseconds): it is shown
        // and written without them, whatever the setting.
        bool wholeSeconds = false;

        static Shared of(const DmmData &reading);
        bool operator==(const Shared &other) const;
    };

    // A time stamp that is no time (the reading had none).
    static constexpr qint64 noTime = std::numeric_limits<qint64>::min();
    // Rows in one chunk.
    static constexpr int chunkRows = 16384;

    RecordStore();
    ~RecordStore();
    RecordStore(RecordStore &&other) noexcept;
    RecordStore &operator=(RecordStore &&other) noexcept;
    RecordStore(const RecordStore &) = delete;
    RecordStore &operator=(const RecordStore &) = delete;
    void swap(RecordStore &other) noexcept;

    // Copies what the row needs; the reading stays the caller's.
    void append(const DmmData &reading);
    // The same from its parts; `msecs` since the epoch, or noTime.
    void append(qint64 msecs, double value, const QString &valueText, const Shared &shared);
    // Adds marks to a row that is there (the limits judge a reading once it is recorded).
    void addMarks(int index, ReadingMarks marks);
    // The same with the value text in UTF-8, as a file holds it.
    void append(qint64 msecs, double value, std::string_view valueText, const Shared &shared);
    int size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    void clear();

    // A view of a row, valid while the store is not cleared, moved or destroyed.
    inline RecordRow row(int index) const;
    // A new measurement equal to the one appended as that row.
    std::unique_ptr<DmmData> reading(int index) const;

    // One row as it is kept.
    struct Row
    {
        qint64 msecs;
        double value;
        // Up to 12 Latin-1 characters without a zero, zero-padded; or, with longText set in
        // `shared`, the index of the text in the table of long ones.
        char text[12];
        quint32 shared;
    };
    static constexpr quint32 longText = 0x80000000u;

private:
    friend class RecordRow;

    struct SharedHash
    {
        std::size_t operator()(const Shared &shared) const;
    };

    const Row &at(int index) const
    {
        return m_chunks[std::size_t(index / chunkRows)][index % chunkRows];
    }
    Row &at(int index) { return m_chunks[std::size_t(index / chunkRows)][index % chunkRows]; }
    // A new row without its value text.
    Row &appendRow(qint64 msecs, double value, const Shared &shared);
    // Keeps a value text that does not fit in the row in the table of long ones.
    void putLong(Row &row, const QString &valueText);
    quint32 sharedIndex(const Shared &shared);
    quint32 longTextIndex(const QString &text);

    std::vector<std::unique_ptr<Row[]>> m_chunks;
    int m_size = 0;
    std::vector<Shared> m_shared;
    std::unordered_map<Shared, quint32, SharedHash> m_sharedIndex;
    quint32 m_lastShared = 0;
    std::vector<QString> m_longTexts;
    QHash<QString, quint32> m_longTextIndex;
};

// One row of a RecordStore, read where it lies; cheap to copy.
class RecordRow
{
public:
    RecordRow(const RecordStore &store, const RecordStore::Row &row) : m_store(&store), m_row(&row)
    {}

    // Milliseconds since the epoch, RecordStore::noTime without a time.
    qint64 msecs() const { return m_row->msecs; }
    // Local time, as the meter connection and the importer make it; invalid without one.
    QDateTime time() const
    {
        return m_row->msecs == RecordStore::noTime ? QDateTime()
                                                   : QDateTime::fromMSecsSinceEpoch(m_row->msecs);
    }
    double value() const { return m_row->value; }
    QString valueText() const;
    // The value text when it is kept in the row (Latin-1, `length` characters), else null.
    const char *shortValueText(int *length) const
    {
        if (m_row->shared & RecordStore::longText)
            return nullptr;
        // The first zero byte ends it; found eight bytes at a time, as the export asks for
        // every row's.
        quint64 low = 0;
        quint32 high = 0;
        memcpy(&low, m_row->text, sizeof low);
        memcpy(&high, m_row->text + sizeof low, sizeof high);
        const auto zeros = [](quint64 bytes) {
            return (bytes - 0x0101010101010101ull) & ~bytes & 0x8080808080808080ull;
        };
        if (const quint64 inLow = zeros(low))
            *length = __builtin_ctzll(inLow) / 8;
        else if (const quint64 inHigh = zeros(high | 0xFFFFFFFF00000000ull))
            *length = 8 + __builtin_ctzll(inHigh) / 8;
        else
            *length = int(sizeof m_row->text);
        return m_row->text;
    }

    const RecordStore::Shared &shared() const
    {
        return m_store->m_shared[m_row->shared & ~RecordStore::longText];
    }
    const DmmData::Texts &texts() const { return *shared().texts; }
    const QString &functionText() const { return texts().function; }
    const QString &rangeText() const { return texts().range; }
    const QString &unitText() const { return texts().unit; }
    const QString &maxMinText() const { return texts().maxMin; }
    const QString &peakText() const { return texts().peak; }
    const QString &acdcText() const { return texts().acdc; }
    const ModeEntry *modeEntry() const { return shared().modeEntry; }
    ReadingMarks marks() const { return shared().marks; }
    int overload() const { return marks().overload(); }
    bool hold() const { return marks().has(ReadingMark::Hold); }
    bool rel() const { return marks().has(ReadingMark::Rel); }
    bool manualRange() const { return marks().has(ReadingMark::Manual); }
    bool batteryLow() const { return marks().has(ReadingMark::LowBattery); }

    // Where the row lies, to fetch it ahead.
    const void *address() const { return m_row; }

private:
    const RecordStore *m_store;
    const RecordStore::Row *m_row;
};

RecordRow RecordStore::row(int index) const
{
    return RecordRow(*this, at(index));
}
