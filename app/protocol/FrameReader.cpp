// SPDX-License-Identifier: MIT
#include "FrameReader.h"

#include <cstring>

// Off unless asked for: QT_LOGGING_RULES="meterdesk.frames.debug=true".
Q_LOGGING_CATEGORY(lcMeterFrames, "meterdesk.frames", QtWarningMsg)

namespace {
constexpr unsigned char frameStart = 0xAB;
constexpr unsigned char frameSecond = 0xCD;

quint16 sum16(const unsigned char *bytes, int count)
{
    quint16 sum = 0;
    for (int i = 0; i < count; ++i)
        sum = quint16(sum + bytes[i]);
    return sum;
}

// Where a complete frame with a good sum begins among `count` bytes, or -1.
int findVerifiedFrame(const unsigned char *bytes, int count)
{
    for (int i = 0; i + 3 <= count; ++i) {
        const unsigned char *p = bytes + i;
        if (p[0] != frameStart || p[1] != frameSecond)
            continue;
        const int length = p[2] + 3;
        if (i + length > count)
            continue;
        if (sum16(p, length - 2) == quint16((p[length - 2] << 8) | p[length - 1]))
            return i;
    }
    return -1;
}
} // namespace

QByteArray buildRequestFrame(const QByteArray &payload)
{
    QByteArray frame;
    frame.reserve(payload.size() + 5);
    frame.append(char(frameStart));
    frame.append(char(frameSecond));
    frame.append(char((payload.size() + 2) & 0xFF));
    frame.append(payload);
    const quint16 sum =
        sum16(reinterpret_cast<const unsigned char *>(frame.constData()), frame.size());
    frame.append(char(sum >> 8));
    frame.append(char(sum & 0xFF));
    return frame;
}

QByteArray buildReplyFrame(int function, char range, const QByteArray &display, int status1,
                           int status2, int status3)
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

QString hexDump(const QByteArray &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    QString text;
    text.reserve(bytes.size() * 3);
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        text.append(QLatin1Char(digits[b >> 4]));
        text.append(QLatin1Char(digits[b & 0x0F]));
        text.append(QLatin1Char(' '));
    }
    return text;
}

bool FrameReader::extractFrame()
{
    const auto *data = reinterpret_cast<const unsigned char *>(m_receiveBuffer.constData());
    const int size = m_receiveBuffer.size();
    while (m_readOffset < size) {
        const unsigned char *p = data + m_readOffset;
        const int available = size - m_readOffset;
        if (p[0] != frameStart) {
            const void *next = std::memchr(p + 1, frameStart, size_t(available - 1));
            m_readOffset = next ? int(static_cast<const unsigned char *>(next) - data) : size;
            continue;
        }
        if (available < 2)
            return false; // a lone 0xAB may be the start of the next chunk's frame
        if (p[1] != frameSecond) {
            ++m_readOffset;
            continue;
        }
        if (available < 3)
            return false;
        const int length = p[2] + 3; // no wrap-around: at most 258
        if (available < length) {
            // A length byte promising more than a reply holds (corrupted, or a fragment in
            // front of a reply) would hold up every later reply until the promise is met. A
            // verified frame further on wins; its sum keeps a real long frame safe.
            const int later = findVerifiedFrame(p + 1, available - 1);
            if (later < 0)
                return false;
            m_readOffset += 1 + later;
            continue;
        }
        const quint16 expected = quint16((p[length - 2] << 8) | p[length - 1]);
        if (sum16(p, length - 2) != expected) {
            ++m_readOffset; // the next good frame may start inside this one
            continue;
        }
        m_currentFrame = QByteArray(reinterpret_cast<const char *>(p), length);
        m_readOffset += length;
        return true;
    }
    return false;
}

void FrameReader::feed(const char *data, int len, const FrameHandler &onFrame)
{
    if (data && len > 0)
        m_receiveBuffer.append(data, len);
    while (extractFrame()) {
        qCDebug(lcMeterFrames).noquote() << hexDump(m_currentFrame);
        if (onFrame)
            onFrame(m_currentFrame);
    }
    compact();
}

void FrameReader::clear()
{
    m_receiveBuffer.clear();
    m_readOffset = 0;
}

void FrameReader::compact()
{
    if (m_readOffset == 0)
        return;
    if (m_readOffset >= m_receiveBuffer.size())
        m_receiveBuffer.clear();
    else
        m_receiveBuffer.remove(0, m_readOffset);
    m_readOffset = 0;
}
