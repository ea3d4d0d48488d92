// SPDX-License-Identifier: MIT
#include "MinMaxTree.h"

void MinMaxTree::append(double value)
{
    std::size_t index = m_count++;
    for (std::vector<Extremes> &entries : m_levels) {
        index /= Fanout;
        if (index == entries.size())
            entries.emplace_back();
        entries[index].add(value);
    }
    // A second entry on the top level needs a level above it.
    while (m_levels.back().size() > 1) {
        const std::vector<Extremes> &below = m_levels.back();
        std::vector<Extremes> above((below.size() + Fanout - 1) / Fanout);
        for (std::size_t j = 0; j < below.size(); ++j)
            above[j / Fanout].add(below[j]);
        m_levels.push_back(std::move(above));
    }
}

void MinMaxTree::clear()
{
    m_levels.assign(1, {});
    m_count = 0;
}
