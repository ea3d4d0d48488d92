// SPDX-License-Identifier: MIT
#pragma once

#include <QDateTime>

// One plotted sample. Only what the picture needs is kept per point; the hover label is built
// by the line when it is shown (see ChartLine::label).
struct ChartPoint
{
    QDateTime time;
    double value = 0.0;
};
