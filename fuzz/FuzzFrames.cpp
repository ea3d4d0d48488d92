// SPDX-License-Identifier: MIT
// The frame loop plus decoder, fed the input in chunks whose sizes the input itself picks.
#include "DmmData.h"
#include "FrameReader.h"
#include "MeasurementDecoder.h"
#include "ModeTables.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QLoggingCategory>

#include <cstdlib>

namespace {

volatile uint g_sink; // keeps the reads of the texts

quint16 sum16(const QByteArray &bytes, int count)
{
    quint16 sum = 0;
    for (int i = 0; i < count; ++i)
        sum = quint16(sum + static_cast<unsigned char>(bytes.at(i)));
    return sum;
}

// Every frame handed on must be a whole, verified frame.
void checkFrame(const QByteArray &frame)
{
    if (frame.size() < 4 || static_cast<unsigned char>(frame.at(0)) != 0xAB ||
        static_cast<unsigned char>(frame.at(1)) != 0xCD ||
        frame.size() != static_cast<unsigned char>(frame.at(2)) + 3)
        std::abort();
    const int n = frame.size();
    const quint16 stored = quint16((static_cast<unsigned char>(frame.at(n - 2)) << 8) |
                                   static_cast<unsigned char>(frame.at(n - 1)));
    if (stored != sum16(frame, n - 2))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The hex dump of every frame would drown the fuzzer's own output.
    QLoggingCategory::setFilterRules(QStringLiteral("meterdesk.frames.debug=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static ModeTables tables;
    FuzzedDataProvider input(data, size);
    tables.selectModeTable(input.ConsumeBool() ? ModeTable::B : ModeTable::A);
    FrameReader reader;
    qint64 fed = 0;
    qint64 framed = 0;
    while (input.remaining_bytes() > 0) {
        const size_t chunkSize = input.ConsumeIntegralInRange<size_t>(1, 80);
        const std::string chunk = input.ConsumeBytesAsString(chunkSize);
        fed += qint64(chunk.size());
        reader.feed(chunk.data(), int(chunk.size()), [&](const QByteArray &frame) {
            checkFrame(frame);
            framed += frame.size();
            if (static_cast<unsigned char>(frame.at(3)) == acknowledgementCode)
                return;
            DmmData *measurement = decodeMeasurement(frame, tables);
            if (measurement) {
                classifyDisplay(frame);
                // Every text must be readable to its end.
                g_sink = qHash(measurement->valueText() + measurement->unitText() +
                               measurement->functionText() + measurement->rangeText() +
                               measurement->maxMinText() + measurement->peakText() +
                               measurement->acdcText());
            }
            delete measurement;
        });
        // Nothing is lost or made up: what is buffered plus what was framed never exceeds what
        // came in.
        if (framed + reader.receiveBuffer().size() > fed)
            std::abort();
    }
    return 0;
}
