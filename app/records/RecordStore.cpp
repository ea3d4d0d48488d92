// SPDX-License-Identifier: MIT
#include "RecordStore.h"

#include <cstring>
#include <functional>

// Packs readings into rows of a fixed size and builds full measurements from them again. An append
// writes the time and value, finds or adds the index of what the row shares with others, and puts
// the value text in the row or, when it does not fit, in a table of long texts, with the top bit
// of `shared` telling which. Both tables hand out plain indexes and only grow until the store is
// cleared or swapped, so an index in a row stays good as long as the row.
static_assert(sizeof(RecordStore::Row) == 32, "a row is meant to take 32 bytes");

namespace {

constexpr int shortTextLength = int(sizeof(RecordStore::Row::text));

// Fills `text` when `value` fits there: at most 12 Latin-1 characters, none of them a zero
// (which marks the end of a shorter one).
bool putShort(const QString &value, char *text)
{
    const int length = value.size();
    if (length > shortTextLength)
        return false;
    const QChar *chars = value.constData();
    for (int i = 0; i < length; ++i) {
        const ushort c = chars[i].unicode();
        if (c == 0 || c > 0xFF)
            return false;
        text[i] = char(c);
    }
    // The chunk's rows start uninitialised, so the rest must be zeroed: shortValueText() takes the
    // first zero byte as the end. A text of exactly 12 has none and is read as 12 long.
    if (length < shortTextLength)
        memset(text + length, 0, size_t(shortTextLength - length));
    return true;
}

// The same for a text in UTF-8: at most 12 ASCII characters, none of them a zero.
bool putShort(std::string_view value, char *text)
{
    if (value.size() > std::size_t(shortTextLength))
        return false;
    // Padded first and filled byte by byte: a copy of a length known only now would be a call.
    memset(text, 0, shortTextLength);
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Below 0x80 a byte means the same in UTF-8 and in Latin-1, as which the row is read back.
        // A two-byte character would come back as two, so such a text goes to the long ones. A
        // refusal may leave `text` partly filled; putLong() then sets the index.
        if (value[i] == 0 || uchar(value[i]) >= 0x80)
            return false;
        text[i] = value[i];
    }
    return true;
}

} // namespace

// Takes the address of the reading's texts, not a copy. Rows read their texts through it later, so
// they must outlive the store's use of them.
RecordStore::Shared RecordStore::Shared::of(const DmmData &reading)
{
    Shared shared;
    shared.texts = &reading.texts();
    shared.modeEntry = reading.modeEntry();
    shared.marks = ReadingMarks::of(reading);
    return shared;
}

// Texts count as equal by address only; the same words at two addresses merely make two entries.
bool RecordStore::Shared::operator==(const Shared &other) const
{
    return texts == other.texts && modeEntry == other.modeEntry && marks == other.marks &&
           wholeSeconds == other.wholeSeconds;
}

std::size_t RecordStore::SharedHash::operator()(const Shared &shared) const
{
    // wholeSeconds goes into the bit above those of the marks, so it does not mix with one of
    // them.
    const std::size_t flags = std::size_t(shared.marks.bits()) | std::size_t(shared.wholeSeconds)
                                                                     << readingMarkCount;
    return std::hash<const void *>()(shared.texts) * 31 +
           std::hash<const void *>()(shared.modeEntry) * 7 + flags;
}

RecordStore::RecordStore() = default;
RecordStore::~RecordStore() = default;
RecordStore::RecordStore(RecordStore &&other) noexcept
{
    swap(other);
}

RecordStore &RecordStore::operator=(RecordStore &&other) noexcept
{
    // The old rows end up in `gone` and are freed with it; `other` is left empty, and a move onto
    // itself keeps the rows.
    RecordStore gone(std::move(other));
    swap(gone);
    return *this;
}

// All members have to go together: a row's indexes mean something only with the tables they were
// made for.
void RecordStore::swap(RecordStore &other) noexcept
{
    m_chunks.swap(other.m_chunks);
    std::swap(m_size, other.m_size);
    m_shared.swap(other.m_shared);
    m_sharedIndex.swap(other.m_sharedIndex);
    std::swap(m_lastShared, other.m_lastShared);
    m_longTexts.swap(other.m_longTexts);
    m_longTextIndex.swap(other.m_longTextIndex);
}

void RecordStore::append(const DmmData &reading)
{
    const QDateTime &time = reading.time();
    append(time.isValid() ? time.toMSecsSinceEpoch() : noTime, reading.value(), reading.valueText(),
           Shared::of(reading));
}

void RecordStore::append(qint64 msecs, double value, const QString &valueText, const Shared &shared)
{
    Row &row = appendRow(msecs, value, shared);
    if (!putShort(valueText, row.text))
        putLong(row, valueText);
}

void RecordStore::append(qint64 msecs, double value, std::string_view valueText,
                         const Shared &shared)
{
    Row &row = appendRow(msecs, value, shared);
    if (!putShort(valueText, row.text))
        putLong(row, QString::fromUtf8(valueText.data(), int(valueText.size())));
}

RecordStore::Row &RecordStore::appendRow(qint64 msecs, double value, const Shared &shared)
{
    // With 16384 rows in the store this is 0 and row 16384 belongs to chunk 1, which is not there
    // yet, so it is added. Chunks never move, so the returned reference holds while others are
    // added.
    const int inChunk = m_size % chunkRows;
    if (inChunk == 0 && std::size_t(m_size / chunkRows) == m_chunks.size())
        m_chunks.emplace_back(new Row[chunkRows]);
    Row &row = m_chunks[std::size_t(m_size / chunkRows)][inChunk];
    row.msecs = msecs;
    row.value = value;
    row.shared = sharedIndex(shared);
    ++m_size;
    return row;
}

void RecordStore::putLong(Row &row, const QString &valueText)
{
    // The index takes the first 4 bytes of the text; the other 8 are not read once longText is
    // set.
    const quint32 index = longTextIndex(valueText);
    memcpy(row.text, &index, sizeof index);
    row.shared |= longText;
}

void RecordStore::addMarks(int index, ReadingMarks marks)
{
    Row &row = at(index);
    // A copy, as other rows use the same entry: marking it in place would mark them all. The row
    // then points to the entry with the added marks, and its longText bit is carried over.
    Shared shared = m_shared[row.shared & ~longText];
    shared.marks = shared.marks | marks;
    row.shared = sharedIndex(shared) | (row.shared & longText);
}

void RecordStore::clear()
{
    RecordStore gone;
    swap(gone);
}

quint32 RecordStore::sharedIndex(const Shared &shared)
{
    // Readings come in long runs of one kind.
    if (m_lastShared < m_shared.size() && m_shared[m_lastShared] == shared)
        return m_lastShared;
    auto found = m_sharedIndex.find(shared);
    if (found == m_sharedIndex.end()) {
        // The size before the push is the index the new entry gets. It must stay below longText,
        // whose bit shares the field.
        found = m_sharedIndex.emplace(shared, quint32(m_shared.size())).first;
        m_shared.push_back(shared);
    }
    m_lastShared = found->second;
    return m_lastShared;
}

quint32 RecordStore::longTextIndex(const QString &text)
{
    auto found = m_longTextIndex.constFind(text);
    if (found != m_longTextIndex.constEnd())
        return found.value();
    const quint32 index = quint32(m_longTexts.size());
    m_longTexts.push_back(text);
    m_longTextIndex.insert(text, index);
    return index;
}

std::unique_ptr<DmmData> RecordStore::reading(int index) const
{
    const RecordRow row = this->row(index);
    auto reading = std::make_unique<DmmData>();
    reading->setTime(row.time());
    reading->setValue(row.value());
    reading->setValueText(row.valueText());
    const Shared &shared = row.shared();
    reading->setFunctionText(shared.texts->function);
    reading->setRangeText(shared.texts->range);
    reading->setUnitText(shared.texts->unit);
    // The marks say, also of a row read from a file, which holds none of these texts.
    const ReadingMarks marks = shared.marks;
    // The first of the two marks that is set gives the text, so Max wins over Min; with neither it
    // is empty.
    const auto textOf = [&marks](ReadingMark one, ReadingMark other) {
        for (const ReadingMark mark : {one, other}) {
            if (marks.has(mark))
                return QString::fromLatin1(readingMarkTable[int(mark)].name);
        }
        return QString();
    };
    reading->setMaxMinText(textOf(ReadingMark::Max, ReadingMark::Min));
    reading->setPeakText(textOf(ReadingMark::PeakMax, ReadingMark::PeakMin));
    reading->setAcdcText(shared.texts->acdc);
    reading->setModeEntry(shared.modeEntry);
    reading->setOverload(marks.overload());
    reading->setHold(marks.has(ReadingMark::Hold));
    reading->setRel(marks.has(ReadingMark::Rel));
    reading->setManualRange(marks.has(ReadingMark::Manual));
    reading->setBatteryLow(marks.has(ReadingMark::LowBattery));
    return reading;
}

QString RecordRow::valueText() const
{
    int length = 0;
    if (const char *text = shortValueText(&length))
        return QString::fromLatin1(text, length);
    quint32 index = 0;
    memcpy(&index, m_row->text, sizeof index);
    return m_store->m_longTexts[index];
}
