// SPDX-License-Identifier: MIT
#include "FrameReader.h"
#include "ReplyFrames.h"

#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QtTest>

using Chunks = QList<QByteArray>;
using Counts = QList<int>;
using Frames = QList<QByteArray>;

// Checks the framing layer between the serial bytes and the decoder: building requests, dumping
// bytes as text, and cutting verified frames out of a stream that arrives in arbitrary pieces. A
// frame is AB CD, a length byte, the payload and a 16-bit sum, high byte first, over everything
// before it; the length byte counts the payload plus the two sum bytes, so a whole frame is three
// bytes longer than it says. Qt Test runs each _data slot before its partner and then calls the
// partner once per row. Readers are created afresh in each test, while the logging filter is
// shared by the whole process.
class TestFrameReader : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void buildRequestFrame_data();
    void buildRequestFrame();
    void remoteControlFramesCarryTheirSum();
    void hexDump_data();
    void hexDump();
    void acceptedFrameIsLogged();
    void chunks_data();
    void chunks();
    void everyLengthByte_data();
    void everyLengthByte();
    void truncatedFramesNeverComplete();
    void randomChunkingFindsEveryFrame();
    void extractFrameWithoutFeed();
};

namespace {
// Lets frames be written as they look on the wire. fromHex skips characters that are not hex
// digits, so a typing error gives a shorter array and no failure here.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// The frame is taken by value, so the caller's copy stays intact. The sum is not recomputed, which
// is how the rows below get damaged frames; index must lie inside the frame.
QByteArray withByte(QByteArray frame, int index, char value)
{
    frame[index] = value;
    return frame;
}
} // namespace

void TestFrameReader::initTestCase()
{
    // Thousands of frames pass here; their dumps would drown the test log.
    QLoggingCategory::setFilterRules(QStringLiteral("meterdesk.frames.debug=false"));
}

void TestFrameReader::buildRequestFrame_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("frame");
    // AB + CD + 03 + 5E = 0x01D9, and the length byte 03 stands for one payload byte plus two sum
    // bytes.
    QTest::newRow("poll") << hex("5E") << hex("ABCD035E01D9");
    QTest::newRow("manual range") << hex("46") << hex("ABCD034601C1");
    QTest::newRow("hold") << hex("4A") << hex("ABCD034A01C5");
    QTest::newRow("empty") << QByteArray() << hex("ABCD02017A");
    // AB + CD + 04 + FF + FF = 0x037A: the high byte must be a real carry and not a constant 01,
    // which the other rows would not notice.
    QTest::newRow("sum carries into high byte") << hex("FFFF") << hex("ABCD04FFFF037A");
}

void TestFrameReader::buildRequestFrame()
{
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, frame);
    // The leading :: is needed because the test slot of the same name hides the free function
    // inside this class.
    QCOMPARE(::buildRequestFrame(payload), frame);
}

void TestFrameReader::remoteControlFramesCarryTheirSum()
{
    for (int code = 0x41; code <= 0x4E; ++code) {
        const QByteArray frame = ::buildRequestFrame(QByteArray(1, char(code)));
        // 0x017B is AB + CD + 03, the fixed part for a one-byte payload. Code 0x41 gives 0x01BC,
        // code 0x4E gives 0x01C9.
        const int sum = 0x017B + code;
        QCOMPARE(frame, hex("ABCD03") + char(code) + char(sum >> 8) + char(sum & 0xFF));
    }
}

void TestFrameReader::hexDump_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("poll") << hex("ABCD035E01D9") << QStringLiteral("AB CD 03 5E 01 D9 ");
    // Each byte takes two upper-case digits, zero-padded, plus a space, and the last byte has its
    // space too.
    QTest::newRow("low digits") << hex("000F10") << QStringLiteral("00 0F 10 ");
    QTest::newRow("empty") << QByteArray() << QString();
}

void TestFrameReader::hexDump()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(::hexDump(bytes), text);
}

void TestFrameReader::acceptedFrameIsLogged()
{
    QLoggingCategory::setFilterRules(QStringLiteral("meterdesk.frames.debug=true"));
    // Has to be registered before feed() logs. Qt Test also fails the function if the announced
    // message never arrives, so this line is the actual check. The text ends in a space, just as
    // hexDump() writes it.
    QTest::ignoreMessage(QtDebugMsg, "AB CD 03 5E 01 D9 ");
    FrameReader reader;
    reader.feed(hex("ABCD035E01D9"), nullptr);
    // The rules apply to the whole process, so without this line the later tests would log each
    // frame they cut.
    QLoggingCategory::setFilterRules(QStringLiteral("meterdesk.frames.debug=false"));
}

void TestFrameReader::chunks_data()
{
    QTest::addColumn<Chunks>("chunks");
    QTest::addColumn<Counts>("framesPerChunk");
    QTest::addColumn<Frames>("frames");
    QTest::addColumn<QByteArray>("left");

    // The frames a, b and c are 19 bytes each, so index 18 is the low byte of the sum and index 2
    // the length byte.
    const QByteArray a = sampleDcvFrame();
    const QByteArray b = buildReplyFrame(6, '2', "  O.L  ");
    const QByteArray c = buildReplyFrame(14, '0', " 12.34 ");
    const QByteArray poll = hex("ABCD035E01D9");
    // 40 bytes whose payload begins like a reply but whose inner sum is wrong.
    const QByteArray longFrame = ::buildRequestFrame(withByte(c, 18, 0) + QByteArray(16, 'x'));

    QTest::newRow("frame over three chunks") << Chunks{hex("AB"), hex("CD"), hex("035E01D9")}
                                             << Counts{0, 0, 1} << Frames{poll} << QByteArray();
    QTest::newRow("two frames in one chunk")
        << Chunks{a + b} << Counts{2} << Frames{a, b} << QByteArray();
    QTest::newRow("frame and the start of the next")
        << Chunks{a + b.left(5)} << Counts{1} << Frames{a} << b.left(5);
    QTest::newRow("rest of the frame completes it")
        << Chunks{a + b.left(5), b.mid(5)} << Counts{1, 1} << Frames{a, b} << QByteArray();
    QTest::newRow("split before the last sum byte")
        << Chunks{a.left(18), a.mid(18)} << Counts{0, 1} << Frames{a} << QByteArray();
    QTest::newRow("stray byte before a frame")
        << Chunks{hex("00") + a} << Counts{1} << Frames{a} << QByteArray();
    // The last stray AB is followed by the AB of the real header. A search that skipped two bytes
    // after each failed AB could step over the frame's start.
    QTest::newRow("garbage holding 0xAB before a frame")
        << Chunks{hex("00AB17ABAB") + a} << Counts{1} << Frames{a} << QByteArray();
    QTest::newRow("stray bytes alone are dropped")
        << Chunks{hex("0011"), a} << Counts{0, 1} << Frames{a} << QByteArray();
    QTest::newRow("lone trailing 0xAB stays buffered")
        << Chunks{a + hex("AB")} << Counts{1} << Frames{a} << hex("AB");
    // This is why a trailing AB must survive a feed: it may be the first half of a header whose CD
    // comes with the next chunk.
    QTest::newRow("frame begun by a lone trailing 0xAB")
        << Chunks{a + b.left(1), b.mid(1)} << Counts{1, 1} << Frames{a, b} << QByteArray();
    QTest::newRow("trailing 0xAB not followed by 0xCD")
        << Chunks{hex("AB"), hex("00") + a} << Counts{0, 1} << Frames{a} << QByteArray();
    QTest::newRow("bad sum, good frame behind it")
        << Chunks{withByte(a, 18, 0) + b} << Counts{1} << Frames{b} << QByteArray();
    // Length 05 makes an 8-byte candidate inside a, whose sum fails. The search then has to go on
    // behind the false header and reach b.
    QTest::newRow("corrupted short length byte")
        << Chunks{withByte(a, 2, 0x05) + b} << Counts{1} << Frames{b} << QByteArray();
    // Length 0x20 claims 35 bytes: all 19 of a and 16 of b. Dropping the whole candidate after its
    // sum fails would lose b, so the search must resume inside it.
    QTest::newRow("corrupted long length byte reaching into the next frames")
        << Chunks{withByte(a, 2, 0x20) + b + c} << Counts{2} << Frames{b, c} << QByteArray();
    QTest::newRow("zero length is never a frame")
        << Chunks{hex("ABCD00") + a} << Counts{1} << Frames{a} << QByteArray();
    // 13 of the promised 35 bytes are there and no complete frame lies among them, so everything
    // stays buffered.
    QTest::newRow("long promise waits for its bytes")
        << Chunks{hex("ABCD20") + a.left(10)} << Counts{0} << Frames{}
        << hex("ABCD20") + a.left(10);
    // The second AB is read as a length of 171, a promise of 174 bytes. The reply behind it is
    // complete and its sum is right, so it is cut without waiting for the rest.
    QTest::newRow("fragment in front of a reply promises 0xAB bytes")
        << Chunks{hex("ABCD") + a} << Counts{1} << Frames{a} << QByteArray();
    // 0xC8 promises 203 bytes and just 38 ever arrive. The wait must be given up as soon as a
    // verified frame shows up inside the pending bytes.
    QTest::newRow("long length byte, the next reply in a later chunk")
        << Chunks{withByte(a, 2, 0xC8), b} << Counts{0, 1} << Frames{b} << QByteArray();
    QTest::newRow("long length byte, then a fragment of the next reply")
        << Chunks{withByte(a, 2, 0xC8) + b.left(10), b.mid(10)} << Counts{0, 1} << Frames{b}
        << QByteArray();
    // The first 30 bytes already hold the whole inner reply, at bytes 3 to 21. Its sum is wrong,
    // so it must not break the wait for the outer 40-byte frame.
    QTest::newRow("long frame holding a false frame waits for its bytes")
        << Chunks{longFrame.left(30), longFrame.mid(30)} << Counts{0, 1} << Frames{longFrame}
        << QByteArray();
    QTest::newRow("empty chunk") << Chunks{QByteArray()} << Counts{0} << Frames{} << QByteArray();
}

void TestFrameReader::chunks()
{
    QFETCH(Chunks, chunks);
    QFETCH(Counts, framesPerChunk);
    QFETCH(Frames, frames);
    QFETCH(QByteArray, left);

    FrameReader reader;
    Frames seen;
    for (int i = 0; i < chunks.size(); ++i) {
        const int before = seen.size();
        reader.feed(chunks.at(i), [&](const QByteArray &frame) {
            // A failed QCOMPARE returns from the lambda, not from the test. The frame is then not
            // appended, so the count below fails as well and ends the test.
            QCOMPARE(frame, reader.currentFrame());
            seen.append(frame);
        });
        QCOMPARE(seen.size() - before, framesPerChunk.at(i));
    }
    QCOMPARE(seen, frames);
    QCOMPARE(reader.receiveBuffer(), left);
}

void TestFrameReader::everyLengthByte_data()
{
    QTest::addColumn<int>("length");
    for (int length = 0; length < 256; ++length)
        QTest::addRow("L=%d", length) << length;
}

void TestFrameReader::everyLengthByte()
{
    // A frame with this length byte and the right sum is cut only once its last byte is there.
    QFETCH(int, length);
    QByteArray frame = hex("ABCD") + char(length);
    // Fills length - 2 payload bytes, leaving room for the sum. The digits '0' to '9' can never
    // look like a header.
    for (int i = 0; i + 2 < length; ++i)
        frame.append(char(0x30 + i % 10));
    if (length >= 2) {
        const QByteArray built = ::buildRequestFrame(frame.mid(3));
        QCOMPARE(built.size(), length + 3);
        frame = built;
    } else if (length == 1) {
        frame.append(char(0x78)); // the sum AB + CD sits on bytes 2 and 3
    }

    FrameReader reader;
    Frames seen;
    const auto collect = [&](const QByteArray &f) { seen.append(f); };
    // Holding back one byte shows that the reader does not cut early; the single byte fed next
    // must complete the frame.
    reader.feed(frame.left(frame.size() - 1), collect);
    QVERIFY(seen.isEmpty());
    reader.feed(frame.right(1), collect);
    if (length == 0) {
        QVERIFY(seen.isEmpty()); // its sum would sit on CD 00, never the sum AB
    } else {
        QCOMPARE(seen, Frames{frame});
        QVERIFY(reader.receiveBuffer().isEmpty());
    }
}

void TestFrameReader::truncatedFramesNeverComplete()
{
    // Every length byte, with one to all-but-one of the promised bytes present and then a good
    // frame: nothing false is cut, and the good frame comes out once the promise is broken.
    const QByteArray good = sampleDcvFrame();
    for (int length = 1; length < 256; ++length) {
        FrameReader reader;
        Frames seen;
        const QByteArray header = hex("ABCD") + char(length);
        // One byte short of the promise: length 3 gets five of its six bytes. The AB that starts
        // the good frame then fills the gap, so the sum is read as 11 AB instead of 01 8C and the
        // candidate fails.
        reader.feed(header + QByteArray(length - 1, '\x11'),
                    [&](const QByteArray &f) { seen.append(f); });
        QVERIFY2(seen.isEmpty(), qPrintable(QString::number(length)));
        // 258 zeros are as long as the longest frame a length byte can promise (255 + 3), so no
        // false start can still be waiting at the end.
        reader.feed(good + QByteArray(258, '\0'), [&](const QByteArray &f) { seen.append(f); });
        QVERIFY2(seen == Frames{good}, qPrintable(QString::number(length)));
    }
}

void TestFrameReader::randomChunkingFindsEveryFrame()
{
    // Frames between random garbage, cut into random chunks: every frame comes out, in order.
    QRandomGenerator random(20261220);
    QByteArray stream;
    Frames expected;
    for (int i = 0; i < 2000; ++i) {
        QByteArray garbage(int(random.bounded(6)), '\0');
        // Garbage may contain AB or even a whole header, so false starts occur in the stream too.
        // The fixed seed lets a failure be repeated with the same build.
        for (char &byte : garbage)
            byte = char(random.bounded(256));
        stream.append(garbage);
        const QByteArray frame =
            buildReplyFrame(int(random.bounded(26)), char('0' + random.bounded(8)),
                            QByteArray::number(random.bounded(10000)), int(random.bounded(256)));
        expected.append(frame);
        stream.append(frame);
    }
    stream.append(QByteArray(258, '\0')); // ends any false start in the last garbage

    FrameReader reader;
    Frames seen;
    for (int pos = 0; pos < stream.size();) {
        // The upper bound is exclusive, so chunks have 1 to 79 bytes: some split a header, others
        // hold several frames. mid() shortens the last one at the end of the stream.
        const int len = int(random.bounded(1, 80));
        reader.feed(stream.mid(pos, len), [&](const QByteArray &f) { seen.append(f); });
        pos += len;
    }
    QCOMPARE(seen.size(), expected.size());
    QCOMPARE(seen, expected);
}

void TestFrameReader::extractFrameWithoutFeed()
{
    FrameReader reader;
    QVERIFY(!reader.extractFrame());
    // Ten of 19 bytes, fed without a callback: extractFrame() must report nothing and leave the
    // current frame empty.
    reader.feed(sampleDcvFrame().left(10), nullptr);
    QVERIFY(!reader.extractFrame());
    QVERIFY(reader.currentFrame().isEmpty());
}

QTEST_GUILESS_MAIN(TestFrameReader)
#include "TestFrameReader.moc"
