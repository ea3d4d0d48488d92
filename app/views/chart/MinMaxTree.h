// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <limits>
#include <vector>

// Minimum and maximum of any index range of an append-only series, answered from block
// summaries: a query visits at most about 2 * Fanout entries per level instead of every value.
// The leaf values stay with the owner and are read through an accessor.
class MinMaxTree
{
public:
    struct Extremes
    {
        double min = std::numeric_limits<double>::infinity();
        double max = -std::numeric_limits<double>::infinity();

        void add(double value)
        {
            if (value < min)
                min = value;
            if (value > max)
                max = value;
        }
        void add(const Extremes &other)
        {
            if (other.min < min)
                min = other.min;
            if (other.max > max)
                max = other.max;
        }
    };

    static constexpr std::size_t Fanout = 16;

    MinMaxTree() { clear(); }

    void append(double value);
    void clear();
    std::size_t size() const { return m_count; }

    // Extremes of the values first..last (inclusive, 0 <= first <= last < size()).
    template <typename ValueAt>
    Extremes extremes(std::size_t first, std::size_t last, ValueAt valueAt) const;
    // First index of first..last whose value `fits` (a test on Extremes, which a block passes
    // when some value in it does), or npos. Values that are no number fit nothing. Descends through
    // the blocks instead of walking.
    template <typename ValueAt, typename Fits>
    std::size_t findFirst(std::size_t first, std::size_t last, Fits fits, ValueAt valueAt) const;

    static constexpr std::size_t npos = std::size_t(-1);

private:
    // m_levels[L][j] summarises the values j * Fanout^(L+1) .. (j+1) * Fanout^(L+1) - 1; the top
    // level has at most one entry.
    std::vector<std::vector<Extremes>> m_levels;
    std::size_t m_count = 0;
};

template <typename ValueAt>
MinMaxTree::Extremes MinMaxTree::extremes(std::size_t first, std::size_t last,
                                          ValueAt valueAt) const
{
    Extremes result;
    std::size_t lo = first;
    std::size_t hi = last + 1;
    if (hi - lo <= 2 * Fanout) {
        for (std::size_t i = lo; i < hi; ++i)
            result.add(valueAt(i));
        return result;
    }
    while (lo % Fanout != 0)
        result.add(valueAt(lo++));
    while (hi % Fanout != 0)
        result.add(valueAt(--hi));
    lo /= Fanout;
    hi /= Fanout;
    for (std::size_t level = 0; lo < hi; ++level) {
        const std::vector<Extremes> &entries = m_levels[level];
        if (hi - lo <= 2 * Fanout || level + 1 == m_levels.size()) {
            for (std::size_t j = lo; j < hi; ++j)
                result.add(entries[j]);
            break;
        }
        while (lo % Fanout != 0)
            result.add(entries[lo++]);
        while (hi % Fanout != 0)
            result.add(entries[--hi]);
        lo /= Fanout;
        hi /= Fanout;
    }
    return result;
}

template <typename ValueAt, typename Fits>
std::size_t MinMaxTree::findFirst(std::size_t first, std::size_t last, Fits fits,
                                  ValueAt valueAt) const
{
    std::size_t i = first;
    std::size_t end = last + 1;
    std::size_t levels = m_levels.size();
    while (i < end) {
        // The largest whole block that starts at i and ends by `end`.
        std::size_t level = 0;
        std::size_t size = 1;
        while (level < levels && i % (size * Fanout) == 0 && i + size * Fanout <= end) {
            size *= Fanout;
            ++level;
        }
        if (level == 0) {
            Extremes leaf;
            leaf.add(valueAt(i));
            if (leaf.min <= leaf.max && fits(leaf))
                return i;
            ++i;
        } else if (const Extremes &block = m_levels[level - 1][i / size];
                   block.min <= block.max && fits(block)) {
            // The answer lies in this block: go down into it.
            end = i + size;
            levels = level - 1;
        } else {
            i += size;
        }
    }
    return npos;
}
