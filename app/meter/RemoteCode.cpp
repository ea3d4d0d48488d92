// SPDX-License-Identifier: MIT
#include "RemoteCode.h"

namespace RemoteCode {
namespace {

struct Named
{
    const char *name;
    quint8 code;
};

// names() keeps this order. Poll is left out, so fromName("poll") gives -1 and cannot be chosen as
// a command.
const Named commands[] = {
    {"maxmin", MaxMin},
    {"exit-maxmin", ExitMaxMin},
    {"manual", RangeManual},
    {"auto", RangeAuto},
    {"rel", Rel},
    {"hz", Hz},
    {"hold", Hold},
    {"light", Light},
    {"select", Select},
    {"peak", Peak},
    {"exit-peak", ExitPeak},
};

} // namespace

QStringList names()
{
    QStringList names;
    for (const Named &command : commands)
        names << QString::fromLatin1(command.name);
    return names;
}

// Codes are quint8, 0 to 255, so -1 cannot clash with one; "HOLD" and "hold" both give 0x4A, which
// is 74.
int fromName(const QString &name)
{
    for (const Named &command : commands) {
        if (name.compare(QLatin1String(command.name), Qt::CaseInsensitive) == 0)
            return command.code;
    }
    return -1;
}

} // namespace RemoteCode
