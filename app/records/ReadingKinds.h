// SPDX-License-Identifier: MIT
#pragma once

#include "RecordFormat.h"
#include "RecordStore.h"

#include <array>
#include <functional>
#include <map>
#include <string>
#include <string_view>

// What the readings of a file share, by the fields of its SharedText columns (function, range
// and unit), made once for each kind: a file holds a handful of kinds, mostly in long runs.
class ReadingKinds
{
public:
    // A line's fields by column, as the file holds them; only the SharedText ones are read.
    using Fields = std::array<std::string_view, recordColumnCount>;
    // Turns a field as the file holds it into its text.
    using Decode = QString (*)(std::string_view field);
    // Completes the reading of a new kind once its texts are set (finds its mode entry, say).
    using Complete = std::function<void(DmmData &)>;

    explicit ReadingKinds(Decode decode, Complete complete = {});

    // What readings with these fields share; the reference stays valid while this lives.
    const RecordStore::Shared &of(const Fields &fields);

private:
    Decode m_decode;
    Complete m_complete;
    std::map<std::string, RecordStore::Shared> m_kinds;
    const RecordStore::Shared *m_last = nullptr;
    std::array<std::string, recordColumnCount> m_lastFields;
};
