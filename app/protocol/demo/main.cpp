// SPDX-License-Identifier: MIT
// Decodes the meter's sample replies through the frame reader and the decoder and prints them.

#include "DmmData.h"
#include "FrameReader.h"
#include "MeasurementDecoder.h"
#include "ModeEntry.h"
#include "ModeTables.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTextStream>

namespace {

// One demo case: the raw bytes passed to the reader in a single call, which may hold more than a
// frame, and the mode table to decode them with.
struct Sample
{
    const char *title;
    QByteArray chunk;
    bool tableB;
};

void printMeasurement(QTextStream &out, const DmmData &d)
{
    out << "  function " << d.functionText() << ", value " << d.value() << ", text \""
        << d.valueText() << "\", unit " << d.unitText() << ", range " << d.rangeText()
        << ", overload " << d.overload() << "\n";
    out << "  max/min \"" << d.maxMinText() << "\", peak \"" << d.peakText() << "\", ac/dc \""
        << d.acdcText() << "\", hold " << d.hold() << ", rel " << d.rel() << ", manual "
        << d.manualRange() << ", battery low " << d.batteryLow() << "\n";
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The demo prints each frame itself.
    QLoggingCategory::setFilterRules(QStringLiteral("meterdesk.frames.debug=false"));
    QTextStream out(stdout);
    // Units such as U+03A9 and U+2103 are not ASCII, so the encoding is fixed before anything is
    // printed instead of following the locale.
    out.setCodec("UTF-8");

    // The last two bytes are the big-endian sum of the 17 before them: AB + CD + 10 + ... + 02 +
    // 00 + 00 = 02F5. The seven bytes from 20 to 20 are the display text " 12.34 ".
    const QByteArray dcvFrame = QByteArray::fromHex("ABCD1002312031322E333420000002000002F5");
    const QByteArray ack = buildRequestFrame(QByteArray(1, char(0xFF)));
    const QList<Sample> samples = {
        {"DC volts, held (table A)", dcvFrame, false},
        {"Resistance overload (table A)", buildReplyFrame(6, '2', "  O.L  "), false},
        {"Negative resistance overload (table A)", buildReplyFrame(6, '2', " -O.L  "), false},
        {"Temperature overload, Celsius (table A)", buildReplyFrame(10, '1', "  O.L  "), false},
        {"Temperature reading, Fahrenheit (table A)", buildReplyFrame(11, '0', "  98.6 "), false},
        {"AC+DC, AC, with MAX and P-MAX (table B)",
         buildReplyFrame(25, '2', " 123.4 ", 0x08, 0, 0x0C), true},
        {"Acknowledgement of a remote-control command", ack, false},
        {"Stray bytes before a frame in one chunk", QByteArray::fromHex("00AB17") + dcvFrame,
         false},
    };

    // Declared outside the loop because measurements point into its entries; each one is deleted
    // before the tables go.
    ModeTables tables;
    FrameReader reader;
    for (const Sample &sample : samples) {
        // Must precede feed(): the callback decodes against whichever table is current.
        tables.selectModeTable(sample.tableB ? ModeTable::B : ModeTable::A);
        out << sample.title << "\n";
        out << "  chunk " << hexDump(sample.chunk) << "\n";
        reader.feed(sample.chunk, [&](const QByteArray &frame) {
            out << "  frame " << hexDump(frame) << "\n";
            // Where char is signed, a byte from 0x80 up would compare as negative without the
            // cast. This test comes before decoding because an acknowledgement carries no reading.
            if (static_cast<unsigned char>(frame.at(ReplyOffset::function)) ==
                acknowledgementCode) {
                out << "  acknowledgement, no measurement\n";
                return;
            }
            // Null means no measurement was made; otherwise the object belongs to this callback,
            // which deletes it after printing.
            DmmData *data = decodeMeasurement(frame, tables);
            if (!data) {
                out << "  no entry in the current mode table\n";
                return;
            }
            printMeasurement(out, *data);
            delete data;
        });
        out << "\n";
    }
    return 0;
}
