#pragma once

#include "FrameReader.h"

#include <QByteArray>

// A measurement reply with a correct sum: function, range character, seven display
// characters, two unread bytes, the three status bytes.
inline QByteArray replyFrame(int function, char range, const QByteArray &display, int status1 = 0,
                             int status2 = 0, int status3 = 0)
{
    QByteArray payload;
    payload.append(char(function));
    payload.append(range);
    payload.append(display.leftJustified(7, ' ', true));
    payload.append(2, '\0');
    payload.append(char(status1));
    payload.append(char(status2));
    payload.append(char(status3));
    return buildRequestFrame(payload);
}

// The meter's own 19-byte DCV sample: range "1", " 12.34 ", HOLD.
inline QByteArray sampleDcvFrame()
{
    return QByteArray::fromHex("ABCD1002312031322E333420000002000002F5");
}
