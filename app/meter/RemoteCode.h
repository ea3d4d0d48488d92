// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

// Payload bytes of the meter's requests: the poll and the remote-control keys.
namespace RemoteCode {
constexpr quint8 MaxMin = 0x41;     // enter MAX/MIN mode
constexpr quint8 ExitMaxMin = 0x42; // leave MAX/MIN mode
constexpr quint8 RangeManual = 0x46;
constexpr quint8 RangeAuto = 0x47;
constexpr quint8 Rel = 0x48;
constexpr quint8 Hz = 0x49; // Hz / duty cycle
constexpr quint8 Hold = 0x4A;
constexpr quint8 Light = 0x4B;
constexpr quint8 Select = 0x4C;
constexpr quint8 Peak = 0x4D;     // enter peak MAX/MIN mode
constexpr quint8 ExitPeak = 0x4E; // leave peak MAX/MIN mode
constexpr quint8 Poll = 0x5E;     // one measurement reply, sent by the loop pool only

// The remote-control commands by the names a command line gives them ("maxmin", "exit-peak"),
// in a fixed order.
QStringList names();
// The code of a command name in any letter case, or -1 for no command.
int fromName(const QString &name);
} // namespace RemoteCode
