// SPDX-License-Identifier: MIT
#pragma once

#include <QDateTime>

#include <limits>

// One plotted sample. Only what the picture needs is kept per point; the hover label is built
// by the line when it is shown (see ChartLine::label). The time is kept as milliseconds since
// the epoch: a QDateTime with an offset from UTC, as a file's local times are read, would
// allocate a private part for every point.
struct ChartPoint
{
    // A point without a time.
    static constexpr qint64 noTime = std::numeric_limits<qint64>::min();

    ChartPoint() = default;
    ChartPoint(qint64 msecs, double value) : msecs(msecs), value(value) {}
    ChartPoint(const QDateTime &time, double value)
        : msecs(time.isValid() ? time.toMSecsSinceEpoch() : noTime), value(value)
    {}

    // The local time, which the axis and the hover texts show; invalid without a time.
    QDateTime time() const
    {
        return msecs == noTime ? QDateTime() : QDateTime::fromMSecsSinceEpoch(msecs);
    }

    qint64 msecs = noTime;
    double value = 0.0;
};
