// SPDX-License-Identifier: MIT
#include "ReadingKinds.h"

#include "DmmData.h"

#include <utility>

namespace {

bool isShared(int column)
{
    return recordColumnTable[column].kind == RecordColumnKind::SharedText;
}

} // namespace

ReadingKinds::ReadingKinds(Decode decode, Complete complete)
    : m_decode(decode), m_complete(std::move(complete))
{}

const RecordStore::Shared &ReadingKinds::of(const Fields &fields)
{
    bool same = m_last != nullptr;
    for (int column = 0; same && column < recordColumnCount; ++column)
        same = !isShared(column) || m_lastFields[column] == fields[column];
    if (same)
        return *m_last;

    // Each field behind its length, so that no bytes inside one can pass for a boundary.
    std::string key;
    for (int column = 0; column < recordColumnCount; ++column) {
        if (!isShared(column))
            continue;
        m_lastFields[column] = std::string(fields[column]);
        key += std::to_string(fields[column].size());
        key += ':';
        key += fields[column];
    }
    auto [at, added] = m_kinds.try_emplace(std::move(key));
    if (added) {
        // The texts are interned for the process, so the reading need not outlive this.
        DmmData reading;
        for (const RecordColumnInfo &column : recordColumnTable) {
            if (column.kind == RecordColumnKind::SharedText)
                (reading.*column.setText)(m_decode(fields[int(column.id)]));
        }
        if (m_complete)
            m_complete(reading);
        at->second = RecordStore::Shared::of(reading);
    }
    m_last = &at->second;
    return *m_last;
}
