// SPDX-License-Identifier: MIT
#include "ReadingKinds.h"

#include "DmmData.h"

#include <utility>

ReadingKinds::ReadingKinds(Decode decode, Complete complete)
    : m_decode(decode), m_complete(std::move(complete))
{}

namespace {

// The fields are a few bytes long, which a loop compares faster than a call of memcmp.
bool sameBytes(const std::string &kept, std::string_view field)
{
    if (kept.size() != field.size())
        return false;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (kept[i] != field[i])
            return false;
    }
    return true;
}

} // namespace

const RecordStore::Shared &ReadingKinds::of(const Fields &fields)
{
    const bool same = m_last && everyRecordColumn([&](auto id) {
                          constexpr const RecordColumnInfo &column =
                              recordColumn(decltype(id)::value);
                          if constexpr (column.kind == RecordColumnKind::SharedText)
                              return sameBytes(m_lastFields[std::size_t(column.id)],
                                               fields[std::size_t(column.id)]);
                          return true;
                      });
    if (same)
        return *m_last;

    // Each field behind its length, so that no bytes inside one can pass for a boundary.
    std::string key;
    for (const RecordColumnInfo &column : recordColumnTable) {
        if (column.kind != RecordColumnKind::SharedText)
            continue;
        const std::string_view field = fields[std::size_t(column.id)];
        m_lastFields[std::size_t(column.id)] = std::string(field);
        key += std::to_string(field.size());
        key += ':';
        key += field;
    }
    auto [at, added] = m_kinds.try_emplace(std::move(key));
    if (added) {
        // The texts are interned for the process, so the reading need not outlive this.
        DmmData reading;
        for (const RecordColumnInfo &column : recordColumnTable) {
            if (column.kind == RecordColumnKind::SharedText)
                (reading.*column.setText)(m_decode(fields[std::size_t(column.id)]));
        }
        if (m_complete)
            m_complete(reading);
        at->second = RecordStore::Shared::of(reading);
    }
    m_last = &at->second;
    return *m_last;
}
