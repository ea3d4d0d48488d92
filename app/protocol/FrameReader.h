// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>

#include <functional>

Q_DECLARE_LOGGING_CATEGORY(lcMeterFrames)

// A complete request frame around `payload`: AB CD, length, payload, 16-bit sum (big-endian).
QByteArray buildRequestFrame(const QByteArray &payload);

// A 19-byte measurement reply as the meter sends it, in the same envelope: function code,
// range character, the seven display characters (cut or padded with blanks to seven), two
// unread bytes and the three status bytes.
QByteArray buildReplyFrame(int function, char range, const QByteArray &display, int status1 = 0,
                           int status2 = 0, int status3 = 0);

// Every byte as two upper-case hex digits followed by a blank.
QString hexDump(const QByteArray &bytes);

// Cuts verified reply frames out of the byte stream the bridge delivers in arbitrary chunks.
//
// Consumed bytes are skipped with a read offset and the buffer is compacted once per chunk, so
// a large chunk of many frames costs linear time.
class FrameReader
{
public:
    using FrameHandler = std::function<void(const QByteArray &frame)>;

    // Appends a chunk, then hands every frame it completes to `onFrame`, in order. Each
    // accepted frame is logged as a hex dump first.
    void feed(const char *data, int len, const FrameHandler &onFrame);
    void feed(const QByteArray &chunk, const FrameHandler &onFrame)
    {
        feed(chunk.constData(), chunk.size(), onFrame);
    }

    // Tries to cut the next frame into currentFrame(). Bytes that cannot begin a frame are
    // skipped up to the next 0xAB; a frame failing its sum is dropped by its first byte only,
    // so a good frame behind it is still found. While a frame is incomplete, a complete frame
    // with a good sum starting later is taken and the bytes before it dropped. False when
    // more bytes are needed.
    bool extractFrame();

    // The last frame cut, checksum included; never shorter than 4 bytes (length byte 1).
    const QByteArray &currentFrame() const { return m_currentFrame; }
    // The bytes received and not yet consumed.
    QByteArray receiveBuffer() const { return m_receiveBuffer.mid(m_readOffset); }
    void clear();

private:
    void compact();

    QByteArray m_receiveBuffer;
    int m_readOffset = 0; // bytes before it are consumed
    QByteArray m_currentFrame;
};
