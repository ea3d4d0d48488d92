// SPDX-License-Identifier: MIT
#include "LocalClock.h"

#include <limits>

// Answers from a window of times, from up to but not including to, while the time asked for lies
// in it; otherwise it asks Qt for the offset and starts a new window there. localTimeAt builds on
// it, and currentLocalTime on that.
bool localOffsetMs(qint64 msecs, qint64 *offset)
{
    constexpr qint64 hour = 3600 * 1000;
    // From 1 to 0 is an empty window, so a thread's first call misses it.
    thread_local qint64 from = 1;
    thread_local qint64 to = 0;
    thread_local qint64 known = 0;
    if (msecs < from || msecs >= to) {
        // Keeps msecs + hour below from overflowing.
        if (msecs < std::numeric_limits<qint64>::min() + hour ||
            msecs > std::numeric_limits<qint64>::max() - hour)
            return false;
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(msecs);
        if (!local.isValid())
            return false;
        known = qint64(local.offsetFromUtc()) * 1000;
        const bool steady =
            qint64(QDateTime::fromMSecsSinceEpoch(msecs + hour).offsetFromUtc()) * 1000 == known;
        from = msecs;
        to = msecs + (steady ? hour : 1);
    }
    *offset = known;
    return true;
}

QDateTime localTimeAt(qint64 msecs)
{
    qint64 offset = 0;
    if (!localOffsetMs(msecs, &offset))
        return QDateTime::fromMSecsSinceEpoch(msecs);
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::OffsetFromUTC, int(offset / 1000));
}

QDateTime currentLocalTime()
{
    return localTimeAt(QDateTime::currentMSecsSinceEpoch());
}
