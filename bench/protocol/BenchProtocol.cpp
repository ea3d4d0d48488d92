// SPDX-License-Identifier: MIT
// Cost per frame of the frame loop plus decoding, for three ways the bridge may chunk the same
// stream. The 1 MiB chunk must cost about as much per frame as single-frame chunks.

#include "DmmData.h"
#include "FrameReader.h"
#include "MeasurementDecoder.h"
#include "ModeTables.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int streamBytes = 1 << 20;
constexpr int repetitions = 7;

QByteArray measurementFrame(int function, char range, int reading)
{
    const QByteArray display = QByteArray::number(reading / 100.0, 'f', 2).rightJustified(6, ' ');
    return buildReplyFrame(function, range, display, reading & 0x02); // HOLD now and then
}

struct Stream
{
    QByteArray bytes;
    QList<QByteArray> frames;
};

Stream makeStream()
{
    Stream s;
    const int functions[] = {2, 6, 9, 14, 4, 10};
    for (int i = 0; s.bytes.size() + 19 <= streamBytes; ++i) {
        const QByteArray frame = measurementFrame(functions[i % 6], char('0' + i % 2), i % 6000);
        s.frames.append(frame);
        s.bytes.append(frame);
    }
    return s;
}

// Runs one pass and returns its nanoseconds; `chunks` is how the stream is handed over.
qint64 runPass(const QList<QByteArray> &chunks, int expectedFrames, const ModeTables &tables)
{
    FrameReader reader;
    int decoded = 0;
    QElapsedTimer timer;
    timer.start();
    for (const QByteArray &chunk : chunks) {
        reader.feed(chunk, [&](const QByteArray &frame) {
            DmmData *data = decodeMeasurement(frame, tables);
            decoded += data != nullptr;
            delete data;
        });
    }
    const qint64 ns = timer.nsecsElapsed();
    if (decoded != expectedFrames) {
        std::fprintf(stderr, "decoded %d frames, expected %d\n", decoded, expectedFrames);
        std::exit(1);
    }
    return ns;
}

double nsPerFrame(const QList<QByteArray> &chunks, int frames, const ModeTables &tables)
{
    qint64 best = std::numeric_limits<qint64>::max();
    for (int i = 0; i < repetitions; ++i)
        best = std::min(best, runPass(chunks, frames, tables));
    return double(best) / frames;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Measures the loop, not the log.
    QLoggingCategory::setFilterRules(QStringLiteral("meterdesk.frames.debug=false"));

    const ModeTables tables;
    const Stream stream = makeStream();
    const int frames = stream.frames.size();

    QList<QByteArray> small;
    for (int pos = 0; pos < stream.bytes.size(); pos += 64)
        small.append(stream.bytes.mid(pos, 64));

    const double single = nsPerFrame(stream.frames, frames, tables);
    const double chunk64 = nsPerFrame(small, frames, tables);
    const double whole = nsPerFrame({stream.bytes}, frames, tables);
    const double ratio = whole / single;

    std::printf("frame loop + decoding, %d frames of 19 bytes (%d bytes), best of %d runs\n",
                frames, int(stream.bytes.size()), repetitions);
    std::printf("  1-frame chunks:  %8.1f ns/frame\n", single);
    std::printf("  64-byte chunks:  %8.1f ns/frame\n", chunk64);
    std::printf("  one 1 MiB chunk: %8.1f ns/frame\n", whole);
    std::printf("  ratio 1 MiB / 1-frame: %.2f (target <= 1.5: %s)\n", ratio,
                ratio <= 1.5 ? "met" : "NOT met");
    return 0;
}
