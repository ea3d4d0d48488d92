// SPDX-License-Identifier: MIT
// Cost per frame of the frame loop plus decoding, for three ways the bridge may chunk the same
// stream. The 1 MiB chunk must cost about as much per frame as single-frame chunks.
// The three are run in turn, repetition after repetition, so a drift of the machine's speed
// hits them alike.

#include "DmmData.h"
#include "FrameReader.h"
#include "MeasurementDecoder.h"
#include "ModeTables.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTimeZone>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// Every decoded frame is stamped with the local time. Without TZ the C library checks the
// zone file on each local-time conversion (a stat of /etc/localtime), which would be most of
// what is measured; with TZ set it keeps the zone it loaded. ":/etc/localtime" is the
// system's own zone, so the times stay the same. Returns the zone in force.
QByteArray fixTimeZone(bool &setHere)
{
    setHere = qEnvironmentVariableIsEmpty("TZ");
    if (setHere)
        qputenv("TZ", ":/etc/localtime");
    tzset();
    return qgetenv("TZ");
}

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

} // namespace

int main(int argc, char *argv[])
{
    // Before anything converts a time.
    bool zoneSetHere = false;
    const QByteArray zone = fixTimeZone(zoneSetHere);
    QCoreApplication app(argc, argv);
    // Measures the loop, not the log.
    QLoggingCategory::setFilterRules(QStringLiteral("meterdesk.frames.debug=false"));

    const ModeTables tables;
    const Stream stream = makeStream();
    const int frames = stream.frames.size();

    QList<QByteArray> small;
    for (int pos = 0; pos < stream.bytes.size(); pos += 64)
        small.append(stream.bytes.mid(pos, 64));
    const QList<QByteArray> whole = {stream.bytes};

    // Best pass of each chunking, the three taken in turn.
    const std::vector<const QList<QByteArray> *> chunkings = {&stream.frames, &small, &whole};
    std::vector<qint64> best(chunkings.size(), std::numeric_limits<qint64>::max());
    for (int i = 0; i < repetitions; ++i) {
        for (std::size_t c = 0; c < chunkings.size(); ++c)
            best[c] = std::min(best[c], runPass(*chunkings[c], frames, tables));
    }
    const double single = double(best[0]) / frames;
    const double chunk64 = double(best[1]) / frames;
    const double wholeChunk = double(best[2]) / frames;
    const double ratio = wholeChunk / single;

    std::printf("time zone: TZ=%s %s (%s), so that the local time stamp of each frame does not "
                "check the zone file again\n",
                zone.constData(), zoneSetHere ? "set here, the system zone" : "as set by the user",
                QTimeZone::systemTimeZoneId().constData());
    std::printf("frame loop + decoding, %d frames of 19 bytes (%d bytes), best of %d runs, the "
                "three chunkings in turn\n",
                frames, int(stream.bytes.size()), repetitions);
    std::printf("  1-frame chunks:  %8.1f ns/frame\n", single);
    std::printf("  64-byte chunks:  %8.1f ns/frame\n", chunk64);
    std::printf("  one 1 MiB chunk: %8.1f ns/frame\n", wholeChunk);
    std::printf("  ratio 1 MiB / 1-frame: %.2f (target <= 1.5: %s)\n", ratio,
                ratio <= 1.5 ? "met" : "NOT met");
    return 0;
}
