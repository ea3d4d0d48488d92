// SPDX-License-Identifier: MIT
#pragma once

#include <QDateTime>
#include <QtGlobal>

// Local time without asking the time zone for every time stamp: the C library looks at the
// zone file at each conversion, which costs more than decoding a reading. The offset is asked
// once for an hour of times when the hour ends with the offset it starts with (the clocks
// never change twice within an hour), and again for every time inside an hour with a change.
// The cache is per thread.

// The local time's offset from UTC in ms at a time in ms since the epoch; false for a time the
// zone cannot place.
bool localOffsetMs(qint64 msecs, qint64 *offset);

// The local time at a time in ms since the epoch as a time with a fixed offset from UTC: the
// same instant and clock as QDateTime::fromMSecsSinceEpoch gives. What that gives for a time
// without an offset.
QDateTime localTimeAt(qint64 msecs);

// Now, as localTimeAt gives it.
QDateTime currentLocalTime();
