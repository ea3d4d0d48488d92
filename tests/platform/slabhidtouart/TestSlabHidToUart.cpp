// SPDX-License-Identifier: MIT
// SLABHIDtoUART against the virtual Tamrix bridge and its meter.

#include "SLABHIDtoUART.h"
#include "meterplatform/bench.h"
#include "meterplatform/hid.h"

#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

namespace {

// Runs the HidUart_* calls from end to end on a simulated Tamrix bridge with a meter behind it.
// Apart from numbering() and libraryFacts(), each test attaches and opens a bridge with
// openTamrix(); tests that talk to the meter then set its line with setMeterLine(), write
// PollFrame and check the 19-byte answer with isMeasurementReply(). The bench is the second
// witness: it tells what speed the chip has and what the meter received. m_handle and m_bridge are
// shared between a test and cleanup(), which closes whatever handle is still set, so a test that
// closes the handle itself must also clear it.
constexpr uint16_t TamrixVid = 0x10C4;
constexpr uint16_t TamrixPid = 0xEA80;
// Header AB CD, the number of bytes that follow (3), the byte 5E, and a 16-bit sum of everything
// before it, high byte first: 0xAB + 0xCD + 0x03 + 0x5E = 0x01D9.
const QByteArray PollFrame = QByteArray::fromHex("ABCD035E01D9");

meterbench::BridgeSetup tamrixSetup()
{
    meterbench::BridgeSetup setup;
    setup.bridge = meterbench::BridgeKind::Tamrix;
    return setup;
}

// The HID layer's own record of a bridge, to compare the library's answers with.
mp_hid_info recordOf(const std::string &path)
{
    // Stays zeroed when no path matches, so a caller can recognise a missing record by its empty
    // path.
    mp_hid_info record{};
    size_t count = 0;
    mp_hid_info *infos = mp_hid_enumerate(&count);
    for (size_t i = 0; i < count; ++i)
        if (QString(infos[i].path).compare(QString::fromStdString(path), Qt::CaseInsensitive) == 0)
            record = infos[i];
    mp_hid_free_enumeration(infos);
    return record;
}

// The library numbers devices from 0 among those with the given IDs, and the numbers move when a
// bridge comes or goes, so a number should be looked up just before it is used. Gives -1 both when
// counting fails and when no path matches. Letter case is ignored in the comparison, as the
// library may spell the path differently.
int deviceNumberOf(const std::string &path)
{
    uint32_t count = 0;
    if (HidUart_GetNumDevices(&count, TamrixVid, TamrixPid) != HIDUART_SUCCESS)
        return -1;
    for (uint32_t i = 0; i < count; ++i) {
        char text[HIDUART_MAX_STRING_LENGTH];
        if (HidUart_GetString(i, TamrixVid, TamrixPid, text, HIDUART_GET_PATH_STR) ==
                HIDUART_SUCCESS &&
            QString(text).compare(QString::fromStdString(path), Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

// A reply is 19 bytes: AB CD, a count of 16 for the bytes after it (19 - 3), and in the last two
// bytes the sum of the first 17, high byte first. The casts to uint8_t matter because char may be
// signed, and 0xAB would then read as -85 and match nothing.
bool isMeasurementReply(const QByteArray &frame)
{
    if (frame.size() != 19 || uint8_t(frame[0]) != 0xAB || uint8_t(frame[1]) != 0xCD ||
        frame[2] != 16)
        return false;
    uint16_t sum = 0;
    for (int i = 0; i < 17; ++i)
        sum = uint16_t(sum + uint8_t(frame[i]));
    return sum == uint16_t(uint8_t(frame[17]) << 8 | uint8_t(frame[18]));
}

// Status and bytes are kept together because a read that times out may still have brought data.
// The status starts as an error, so a read that never ran cannot pass for a good one.
struct ReadResult
{
    HidUartStatus status = HIDUART_UNKNOWN_ERROR;
    QByteArray bytes;
};

ReadResult readBytes(HidUartDevice handle, uint32_t count)
{
    QByteArray buffer(int(count), '\0');
    uint32_t got = 0;
    ReadResult result;
    result.status = HidUart_Read(handle, reinterpret_cast<uint8_t *>(buffer.data()), count, &got);
    // Cut to the count the library reported; the rest of the buffer is only the zeros it was
    // filled with.
    result.bytes = buffer.left(int(got));
    return result;
}

HidUartStatus writeBytes(HidUartDevice handle, const QByteArray &bytes, uint32_t *written)
{
    return HidUart_Write(handle, reinterpret_cast<const uint8_t *>(bytes.constData()),
                         uint32_t(bytes.size()), written);
}

struct UartConfig
{
    uint32_t baud = 0;
    // 0xEE is not a valid code for any of these settings, so a field the library fails to fill in
    // shows up in the comparison.
    uint8_t dataBits = 0xEE, parity = 0xEE, stopBits = 0xEE, flow = 0xEE;
};

// Returns the structure even when the call fails, so the status has to be checked before the
// fields mean anything.
UartConfig uartConfigOf(HidUartDevice handle, HidUartStatus *status)
{
    UartConfig config;
    *status = HidUart_GetUartConfig(handle, &config.baud, &config.dataBits, &config.parity,
                                    &config.stopBits, &config.flow);
    return config;
}

// One call of the library on a given handle, for the tables below.
using HandleCall = std::function<HidUartStatus(HidUartDevice)>;

struct NamedCall
{
    const char *name;
    HandleCall call;
    // What the call gives on a working handle. Read is the exception in the table, as no data is
    // waiting and it times out.
    HidUartStatus onOpenHandle = HIDUART_SUCCESS;
};

// Every call that takes a handle, with valid other arguments.
const std::vector<NamedCall> &handleCalls()
{
    // The lambdas run after this function has returned, so the buffers they write to need static
    // storage; locals would be gone by then.
    static uint8_t bytes[64];
    static uint32_t u32a, u32b;
    static uint16_t u16a, u16b, u16c;
    static uint8_t u8a, u8b, u8c, u8d;
    static int flag;
    static char text[HIDUART_MAX_STRING_LENGTH];
    // invalidHandles_data() passes a position in this table and invalidHandles() looks the call up
    // again by it, so both must use the same table. The name "Close" is also compared as text
    // there and must not be changed on its own.
    static const std::vector<NamedCall> calls = {
        {"GetOpenedString",
         [](HidUartDevice h) { return HidUart_GetOpenedString(h, text, HIDUART_GET_PATH_STR); }},
        {"GetOpenedAttributes",
         [](HidUartDevice h) { return HidUart_GetOpenedAttributes(h, &u16a, &u16b, &u16c); }},
        {"IsOpened", [](HidUartDevice h) { return HidUart_IsOpened(h, &flag); }},
        {"SetUartEnable", [](HidUartDevice h) { return HidUart_SetUartEnable(h, 1); }},
        {"GetUartEnable", [](HidUartDevice h) { return HidUart_GetUartEnable(h, &flag); }},
        {"Read", [](HidUartDevice h) { return HidUart_Read(h, bytes, 1, &u32a); },
         HIDUART_READ_TIMED_OUT},
        {"Write", [](HidUartDevice h) { return HidUart_Write(h, bytes, 1, &u32a); }},
        {"FlushBuffers", [](HidUartDevice h) { return HidUart_FlushBuffers(h, 1, 1); }},
        {"CancelIo", [](HidUartDevice h) { return HidUart_CancelIo(h); }},
        {"SetTimeouts", [](HidUartDevice h) { return HidUart_SetTimeouts(h, 0, 100); }},
        {"GetTimeouts", [](HidUartDevice h) { return HidUart_GetTimeouts(h, &u32a, &u32b); }},
        {"GetUartStatus",
         [](HidUartDevice h) { return HidUart_GetUartStatus(h, &u16a, &u16b, &u8a, &u8b); }},
        {"SetUartConfig",
         [](HidUartDevice h) { return HidUart_SetUartConfig(h, 9600, 3, 0, 0, 0); }},
        {"GetUartConfig",
         [](HidUartDevice h) { return HidUart_GetUartConfig(h, &u32a, &u8a, &u8b, &u8c, &u8d); }},
        {"StartBreak", [](HidUartDevice h) { return HidUart_StartBreak(h, 0); }},
        {"StopBreak", [](HidUartDevice h) { return HidUart_StopBreak(h); }},
        {"Reset", [](HidUartDevice h) { return HidUart_Reset(h); }},
        {"ReadLatch", [](HidUartDevice h) { return HidUart_ReadLatch(h, &u16a); }},
        {"WriteLatch", [](HidUartDevice h) { return HidUart_WriteLatch(h, 0x0001, 0x0001); }},
        {"GetPartNumber_T", [](HidUartDevice h) { return HidUart_GetPartNumber_T(h, &u8a, &u8b); }},
        {"Close", [](HidUartDevice h) { return HidUart_Close(h); }},
    };
    return calls;
}

} // namespace

// Lets badArguments_data() store the calls themselves in a table column. The macro specialises a
// Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(HandleCall)

class TestSlabHidToUart : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void strings_data();
    void strings();
    void numbering();
    void attributes();
    void openEnablesUartWithDefaults();
    void configRoundTrip_data();
    void configRoundTrip();
    void pollReply_data();
    void pollReply();
    void readTimeout_data();
    void readTimeout();
    void zeroReadTimeoutDoesNotWait();
    void writeSplitsIntoReports_data();
    void writeSplitsIntoReports();
    void disabledUartPassesNothing();
    void flushReceiveDropsHeldBytes();
    void breakGpioAndVersion();
    void flowControlHoldsTransmitFifo();
    void resetRestoresPowerUpSettings();
    void cancelEndsPendingRead();
    void strayCancelSpoilsNothing();
    void closeDuringRead();
    void unplugDuringRead();
    void badArguments_data();
    void badArguments();
    void invalidHandles_data();
    void invalidHandles();
    void libraryFacts();

private:
    // Attaches one Tamrix bridge and opens it; false (with a failure logged) when it cannot.
    bool openTamrix();
    // 9600 baud 8N1, as the meter talks, and short time-outs.
    bool setMeterLine(uint32_t readTimeout = 500, uint32_t writeTimeout = 500);

    // The bench's id of the bridge, or -1 before one is attached; it stays usable for questions to
    // the bench after the handle is closed.
    int m_bridge = -1;
    // Null means that cleanup() has nothing to close.
    HidUartDevice m_handle = nullptr;
};

void TestSlabHidToUart::init()
{
    // Qt Test calls init() before each data row as well, so every row starts on a fresh bench;
    // numbering() counts on finding no other bridges.
    QVERIFY2(meterbench::reset(), meterbench::lastError().c_str());
    m_bridge = -1;
    m_handle = nullptr;
}

void TestSlabHidToUart::cleanup()
{
    // Runs after a failed check too, so an open handle does not carry over into the next test. The
    // handle is closed before the bench under it is reset.
    if (m_handle)
        HidUart_Close(m_handle);
    m_handle = nullptr;
    meterbench::reset();
}

bool TestSlabHidToUart::openTamrix()
{
    m_bridge = meterbench::attach(tamrixSetup());
    if (m_bridge < 0) {
        qWarning("attach failed");
        return false;
    }
    // Goes by the path and does not assume number 0, so the handle is sure to belong to the bridge
    // in m_bridge, which the bench is asked about later.
    const int number = deviceNumberOf(meterbench::devicePath(m_bridge));
    if (number < 0) {
        qWarning("the bridge is not among the enumerated devices");
        return false;
    }
    const HidUartStatus status = HidUart_Open(&m_handle, uint32_t(number), TamrixVid, TamrixPid);
    // A success without a handle counts as a failure too, since the tests use m_handle without
    // looking at it again.
    if (status != HIDUART_SUCCESS || !m_handle) {
        qWarning("HidUart_Open gave 0x%02X", status);
        return false;
    }
    return true;
}

// An opened bridge runs at 115200 baud, so this has to come before the first poll. The time-outs
// are set only if the line settings were accepted, and false covers a failure of either call.
bool TestSlabHidToUart::setMeterLine(uint32_t readTimeout, uint32_t writeTimeout)
{
    return HidUart_SetUartConfig(m_handle, 9600, HIDUART_EIGHT_DATA_BITS, HIDUART_NO_PARITY,
                                 HIDUART_SHORT_STOP_BIT,
                                 HIDUART_NO_FLOW_CONTROL) == HIDUART_SUCCESS &&
           HidUart_SetTimeouts(m_handle, readTimeout, writeTimeout) == HIDUART_SUCCESS;
}

void TestSlabHidToUart::strings_data()
{
    QTest::addColumn<uint32_t>("option");
    QTest::newRow("vid") << uint32_t(HIDUART_GET_VID_STR);
    QTest::newRow("pid") << uint32_t(HIDUART_GET_PID_STR);
    QTest::newRow("path") << uint32_t(HIDUART_GET_PATH_STR);
    QTest::newRow("serial") << uint32_t(HIDUART_GET_SERIAL_STR);
    QTest::newRow("manufacturer") << uint32_t(HIDUART_GET_MANUFACTURER_STR);
    QTest::newRow("product") << uint32_t(HIDUART_GET_PRODUCT_STR);
}

void TestSlabHidToUart::strings()
{
    QFETCH(uint32_t, option);
    QVERIFY(openTamrix());
    const mp_hid_info record = recordOf(meterbench::devicePath(m_bridge));
    // Stops here if recordOf() found nothing; the expected strings below would otherwise all be
    // empty.
    QVERIFY(record.path[0]);
    // The option's value is the index into this list, and the empty first entry fills index 0,
    // which is not an option. HIDUART_GET_PATH_STR, for example, picks record.path.
    const QString expected = QStringList{"",
                                         "10C4",
                                         "EA80",
                                         record.path,
                                         record.serial_number,
                                         record.manufacturer,
                                         record.product}
                                 .at(int(option));
    QVERIFY(!expected.isEmpty());
    if (option == HIDUART_GET_PRODUCT_STR)
        QVERIFY(expected.contains("Tamrix", Qt::CaseInsensitive));

    const uint32_t number = uint32_t(deviceNumberOf(record.path));
    char text[HIDUART_MAX_STRING_LENGTH];
    // Filling the buffer first exposes a call that writes nothing or leaves out the terminating
    // zero. It is repeated below so that the second call cannot pass on the text of the first.
    std::memset(text, 'x', sizeof text);
    QCOMPARE(HidUart_GetString(number, TamrixVid, TamrixPid, text, option), HIDUART_SUCCESS);
    QCOMPARE(QString(text), expected);
    std::memset(text, 'x', sizeof text);
    // The same option asked through the open handle must give the same text as asking by device
    // number.
    QCOMPARE(HidUart_GetOpenedString(m_handle, text, option), HIDUART_SUCCESS);
    QCOMPARE(QString(text), expected);
}

void TestSlabHidToUart::numbering()
{
    const int first = meterbench::attach(tamrixSetup());
    meterbench::BridgeSetup zarnik;
    zarnik.bridge = meterbench::BridgeKind::Zarnik;
    // A bridge with other IDs between the two Tamrix ones: it must neither be counted nor leave a
    // gap in the numbers.
    QVERIFY(meterbench::attach(zarnik) >= 0);
    const int second = meterbench::attach(tamrixSetup());
    QVERIFY(first >= 0 && second >= 0);

    uint32_t count = 99;
    QCOMPARE(HidUart_GetNumDevices(&count, TamrixVid, TamrixPid), HIDUART_SUCCESS);
    QCOMPARE(count, 2u);
    // A set, because the test does not depend on which bridge gets which number; upper case makes
    // the spelling of the paths irrelevant.
    QSet<QString> paths;
    for (uint32_t i = 0; i < count; ++i) {
        char text[HIDUART_MAX_STRING_LENGTH];
        QCOMPARE(HidUart_GetString(i, TamrixVid, TamrixPid, text, HIDUART_GET_PATH_STR),
                 HIDUART_SUCCESS);
        paths.insert(QString(text).toUpper());
    }
    QCOMPARE(paths,
             (QSet<QString>{QString::fromStdString(meterbench::devicePath(first)).toUpper(),
                            QString::fromStdString(meterbench::devicePath(second)).toUpper()}));

    // Past the last number, and with IDs no bridge has.
    char text[HIDUART_MAX_STRING_LENGTH];
    HidUartDevice handle = nullptr;
    QCOMPARE(HidUart_GetString(2, TamrixVid, TamrixPid, text, HIDUART_GET_PATH_STR),
             HIDUART_DEVICE_NOT_FOUND);
    // With two devices the valid numbers are 0 and 1, so 2 is the first one past the end, and the
    // handle must stay null.
    QCOMPARE(HidUart_Open(&handle, 2, TamrixVid, TamrixPid), HIDUART_DEVICE_NOT_FOUND);
    QVERIFY(!handle);
    // Finding no device is not an error: the call succeeds with a count of 0, which differs from
    // opening a number that does not exist.
    QCOMPARE(HidUart_GetNumDevices(&count, TamrixVid, 0xEA81), HIDUART_SUCCESS);
    QCOMPARE(count, 0u);

    // Unplugging the first renumbers the second to 0.
    QVERIFY(meterbench::detach(first));
    QCOMPARE(HidUart_GetNumDevices(&count, TamrixVid, TamrixPid), HIDUART_SUCCESS);
    QCOMPARE(count, 1u);
    QCOMPARE(deviceNumberOf(meterbench::devicePath(second)), 0);
}

void TestSlabHidToUart::attributes()
{
    QVERIFY(openTamrix());
    const mp_hid_info record = recordOf(meterbench::devicePath(m_bridge));
    const uint32_t number = uint32_t(deviceNumberOf(record.path));

    uint16_t vid = 0, pid = 0, release = 0xFFFF;
    QCOMPARE(HidUart_GetAttributes(number, TamrixVid, TamrixPid, &vid, &pid, &release),
             HIDUART_SUCCESS);
    QCOMPARE(vid, TamrixVid);
    QCOMPARE(pid, TamrixPid);
    QCOMPARE(release, record.release_number);
    // Cleared again so that the second call has to fill in the values itself.
    vid = pid = 0;
    release = 0xFFFF;
    QCOMPARE(HidUart_GetOpenedAttributes(m_handle, &vid, &pid, &release), HIDUART_SUCCESS);
    QCOMPARE(vid, TamrixVid);
    QCOMPARE(pid, TamrixPid);
    QCOMPARE(release, record.release_number);

    char text[HIDUART_MAX_STRING_LENGTH];
    std::memset(text, 'x', sizeof text);
    // String numbers start at 1; badArguments() shows that 0 is refused. The HID layer's own
    // record supplies the expected text.
    QCOMPARE(HidUart_GetIndexedString(number, TamrixVid, TamrixPid, 1, text), HIDUART_SUCCESS);
    QCOMPARE(QString(text), QString(record.indexed_string1));
}

void TestSlabHidToUart::openEnablesUartWithDefaults()
{
    QVERIFY(openTamrix());
    // Leave the UART off, then open again: the open turns it on.
    QCOMPARE(HidUart_SetUartEnable(m_handle, 0), HIDUART_SUCCESS);
    int enabled = -1;
    QCOMPARE(HidUart_GetUartEnable(m_handle, &enabled), HIDUART_SUCCESS);
    QCOMPARE(enabled, 0);
    QCOMPARE(HidUart_Close(m_handle), HIDUART_SUCCESS);
    // Cleared at once, so that a failure in the lines below does not make cleanup() close the same
    // handle twice.
    m_handle = nullptr;
    const int number = deviceNumberOf(meterbench::devicePath(m_bridge));
    QCOMPARE(HidUart_Open(&m_handle, uint32_t(number), TamrixVid, TamrixPid), HIDUART_SUCCESS);
    QCOMPARE(HidUart_GetUartEnable(m_handle, &enabled), HIDUART_SUCCESS);
    QCOMPARE(enabled, 1);

    int opened = 0;
    QCOMPARE(HidUart_IsOpened(m_handle, &opened), HIDUART_SUCCESS);
    QCOMPARE(opened, 1);
    uint32_t readTimeout = 0, writeTimeout = 0;
    // Nothing has set time-outs on this handle, so these are the library's defaults of one second
    // each.
    QCOMPARE(HidUart_GetTimeouts(m_handle, &readTimeout, &writeTimeout), HIDUART_SUCCESS);
    QCOMPARE(readTimeout, 1000u);
    QCOMPARE(writeTimeout, 1000u);

    HidUartStatus status;
    // No step of this test has set the line, so these are the settings a bridge has when it is
    // first used.
    const UartConfig config = uartConfigOf(m_handle, &status);
    QCOMPARE(status, HIDUART_SUCCESS);
    QCOMPARE(config.baud, 115200u);
    QCOMPARE(int(config.dataBits), HIDUART_EIGHT_DATA_BITS);
    QCOMPARE(int(config.parity), HIDUART_NO_PARITY);
    QCOMPARE(int(config.stopBits), HIDUART_SHORT_STOP_BIT);
    QCOMPARE(int(config.flow), HIDUART_NO_FLOW_CONTROL);
}

// The columns hold the library's codes and not plain counts. Data bits are the number less 5,
// parity is 0 to 4 for none, odd, even, mark and space, and stop bits are 0 for one and 1 for two.
// So 7E2 becomes 2, 2, 1.
void TestSlabHidToUart::configRoundTrip_data()
{
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<int>("flow");
    QTest::newRow("8N1") << 3 << 0 << 0 << 0;
    QTest::newRow("7E2 RTS/CTS") << 2 << 2 << 1 << 1;
    QTest::newRow("5O1") << 0 << 1 << 0 << 0;
    QTest::newRow("6M2") << 1 << 3 << 1 << 0;
    QTest::newRow("8S1 RTS/CTS") << 3 << 4 << 0 << 1;
}

void TestSlabHidToUart::configRoundTrip()
{
    QFETCH(int, dataBits);
    QFETCH(int, parity);
    QFETCH(int, stopBits);
    QFETCH(int, flow);
    QVERIFY(openTamrix());
    QCOMPARE(HidUart_SetUartConfig(m_handle, 57600, uint8_t(dataBits), uint8_t(parity),
                                   uint8_t(stopBits), uint8_t(flow)),
             HIDUART_SUCCESS);
    HidUartStatus status;
    UartConfig config = uartConfigOf(m_handle, &status);
    QCOMPARE(status, HIDUART_SUCCESS);
    QCOMPARE(config.baud, 57600u);
    // Asks the bench as well, because a library that only remembered the setting without sending
    // it would still read back correctly.
    QCOMPARE(meterbench::chipBaudRate(m_bridge), 57600u);

    // The back end's rewrite: the settings read back, with only the speed replaced.
    QCOMPARE(HidUart_SetUartConfig(m_handle, 9600, config.dataBits, config.parity, config.stopBits,
                                   config.flow),
             HIDUART_SUCCESS);
    config = uartConfigOf(m_handle, &status);
    QCOMPARE(status, HIDUART_SUCCESS);
    QCOMPARE(config.baud, 9600u);
    // Compared with the row's values and not with the first read-back, so an error made in either
    // round trip is caught.
    QCOMPARE(int(config.dataBits), dataBits);
    QCOMPARE(int(config.parity), parity);
    QCOMPARE(int(config.stopBits), stopBits);
    QCOMPARE(int(config.flow), flow);
    QCOMPARE(meterbench::chipBaudRate(m_bridge), 9600u);
}

void TestSlabHidToUart::pollReply_data()
{
    // First read's size (the rest comes in a second read) and reports per reply.
    QTest::addColumn<int>("firstRead");
    QTest::addColumn<int>("splitReports");
    QTest::newRow("whole") << 19 << 0;
    QTest::newRow("1 then 18") << 1 << 0;
    QTest::newRow("5 then 14") << 5 << 0;
    QTest::newRow("18 then 1") << 18 << 0;
    QTest::newRow("reply in 4 reports") << 19 << 4;
    // The reply has 19 bytes, so 19 reports carry one byte each: the first read must gather 7
    // reports and the second the other 12.
    QTest::newRow("reply in 19 reports, 7 then 12") << 7 << 19;
}

void TestSlabHidToUart::pollReply()
{
    QFETCH(int, firstRead);
    QFETCH(int, splitReports);
    QVERIFY(openTamrix());
    QVERIFY(setMeterLine());
    meterbench::Faults faults;
    // Has to be set before the poll, as it decides how the answer to that poll is cut into
    // reports.
    faults.splitReplies = splitReports;
    meterbench::setFaults(m_bridge, faults);

    uint32_t written = 0;
    QCOMPARE(writeBytes(m_handle, PollFrame, &written), HIDUART_SUCCESS);
    QCOMPARE(written, 6u);
    // A read smaller than the reply must leave the remaining bytes in order for the next one. With
    // a first read of 5, the second asks for 19 - 5 = 14, and only both joined pass the checksum.
    ReadResult first = readBytes(m_handle, uint32_t(firstRead));
    QCOMPARE(first.status, HIDUART_SUCCESS);
    QCOMPARE(first.bytes.size(), firstRead);
    QByteArray reply = first.bytes;
    if (firstRead < 19) {
        const ReadResult rest = readBytes(m_handle, uint32_t(19 - firstRead));
        QCOMPARE(rest.status, HIDUART_SUCCESS);
        reply += rest.bytes;
    }
    QVERIFY2(isMeasurementReply(reply), reply.toHex(' ').constData());
    // The meter must have recognised the six bytes as a single poll.
    QCOMPARE(meterbench::meterState(m_bridge).polls, uint64_t(1));

    // Nothing more comes: the next read times out empty.
    QCOMPARE(HidUart_SetTimeouts(m_handle, 50, 500), HIDUART_SUCCESS);
    const ReadResult after = readBytes(m_handle, 1);
    QCOMPARE(after.status, HIDUART_READ_TIMED_OUT);
    QCOMPARE(after.bytes.size(), 0);
}

void TestSlabHidToUart::readTimeout_data()
{
    // Bytes of the reply taken by a first, complete read; what the timed-out read then gets.
    QTest::addColumn<uint32_t>("readTimeout");
    QTest::addColumn<int>("taken");
    QTest::addColumn<int>("splitReports");
    QTest::addColumn<bool>("silent");
    // The bytes still to come: 19 less those taken, so 19 - 16 = 3, or none when the meter is
    // silent.
    QTest::addColumn<int>("expected");
    QTest::newRow("3 bytes left, then silence") << 200u << 16 << 0 << false << 3;
    QTest::newRow("3 bytes left of a reply in 7 reports") << 200u << 16 << 7 << false << 3;
    QTest::newRow("a whole reply in 4 reports") << 200u << 0 << 4 << false << 19;
    QTest::newRow("nothing") << 100u << 0 << 0 << true << 0;
}

void TestSlabHidToUart::readTimeout()
{
    QFETCH(uint32_t, readTimeout);
    QFETCH(int, taken);
    QFETCH(int, splitReports);
    QFETCH(bool, silent);
    QFETCH(int, expected);
    QVERIFY(openTamrix());
    // The longer time-out serves the first read, which has to complete; the row's own value
    // replaces it before the read under test.
    QVERIFY(setMeterLine(1000));
    meterbench::Faults faults;
    faults.splitReplies = splitReports;
    faults.silent = silent;
    meterbench::setFaults(m_bridge, faults);

    uint32_t written = 0;
    QCOMPARE(writeBytes(m_handle, PollFrame, &written), HIDUART_SUCCESS);
    ReadResult first;
    if (taken > 0) {
        first = readBytes(m_handle, uint32_t(taken));
        QCOMPARE(first.status, HIDUART_SUCCESS);
    }
    QCOMPARE(HidUart_SetTimeouts(m_handle, readTimeout, 500), HIDUART_SUCCESS);
    QElapsedTimer clock;
    clock.start();
    // Asks for more than the 19 bytes of a reply, so the read cannot complete and must end by its
    // time-out with whatever came.
    const ReadResult result = readBytes(m_handle, 1024);
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(result.status, HIDUART_READ_TIMED_OUT);
    QCOMPARE(result.bytes.size(), expected);
    // When nothing was taken beforehand, first.bytes is empty and the timed-out read must hold the
    // whole reply by itself.
    if (!silent)
        QVERIFY2(isMeasurementReply(first.bytes + result.bytes),
                 result.bytes.toHex(' ').constData());
    // Bytes that arrive early must not end the read before its time is up; 5 ms are allowed for
    // timer rounding.
    QVERIFY2(elapsed >= qint64(readTimeout) - 5, QByteArray::number(elapsed).constData());
}

void TestSlabHidToUart::zeroReadTimeoutDoesNotWait()
{
    QVERIFY(openTamrix());
    QVERIFY(setMeterLine(0));
    QElapsedTimer clock;
    clock.start();
    const ReadResult nothing = readBytes(m_handle, 19);
    QCOMPARE(nothing.status, HIDUART_READ_TIMED_OUT);
    QCOMPARE(nothing.bytes.size(), 0);
    // Well under the default read time-out of 1000 ms, so a 0 that was ignored or taken as "use
    // the default" would be noticed.
    QVERIFY2(clock.elapsed() < 500, QByteArray::number(clock.elapsed()).constData());

    // What has arrived is taken without waiting for the rest of the request.
    uint32_t written = 0;
    QCOMPARE(writeBytes(m_handle, PollFrame, &written), HIDUART_SUCCESS);
    // The read below does not wait, so the test waits here until the bench says the meter has
    // answered.
    QTRY_COMPARE(meterbench::meterState(m_bridge).replies, uint64_t(1));
    const ReadResult arrived = readBytes(m_handle, 1024);
    // The status is a time-out although a whole reply came, because fewer than the 1024 bytes
    // asked for were there. A caller must look at the count and not only at the status.
    QCOMPARE(arrived.status, HIDUART_READ_TIMED_OUT);
    QVERIFY2(isMeasurementReply(arrived.bytes), arrived.bytes.toHex(' ').constData());
}

// A report carries at most 63 data bytes. The sizes sit around that limit: 63 fills one report, 64
// needs 63 + 1, and 130 needs 63 + 63 + 4.
void TestSlabHidToUart::writeSplitsIntoReports_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("1") << 1;
    QTest::newRow("63, one full report") << 63;
    QTest::newRow("64, one byte over") << 64;
    QTest::newRow("130") << 130;
}

void TestSlabHidToUart::writeSplitsIntoReports()
{
    QFETCH(int, size);
    QVERIFY(openTamrix());
    QVERIFY(setMeterLine(100, 1000));
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(0x20 + i % 64); // no frame header, so the meter only counts them
    uint32_t written = 0;
    QCOMPARE(writeBytes(m_handle, bytes, &written), HIDUART_SUCCESS);
    // Counts the caller's bytes only, without the extra byte each report has in front.
    QCOMPARE(written, uint32_t(size));
    // Polled and not checked once, because the meter may get the last bytes after the write has
    // returned.
    QTRY_COMPARE_WITH_TIMEOUT(meterbench::meterState(m_bridge).bytesReceived, uint64_t(size), 3000);
}

void TestSlabHidToUart::disabledUartPassesNothing()
{
    QVERIFY(openTamrix());
    QVERIFY(setMeterLine(150));
    QCOMPARE(HidUart_SetUartEnable(m_handle, 0), HIDUART_SUCCESS);
    uint32_t written = 0;
    // The status of this write is left open; what matters is that the meter receives nothing and
    // no reply comes.
    writeBytes(m_handle, PollFrame, &written);
    const ReadResult nothing = readBytes(m_handle, 19);
    QCOMPARE(nothing.status, HIDUART_READ_TIMED_OUT);
    QCOMPARE(nothing.bytes.size(), 0);
    QCOMPARE(meterbench::meterState(m_bridge).bytesReceived, uint64_t(0));

    // Enabling the UART again must be enough: the line settings made before are still in force, so
    // the meter understands the next poll.
    QCOMPARE(HidUart_SetUartEnable(m_handle, 1), HIDUART_SUCCESS);
    QCOMPARE(writeBytes(m_handle, PollFrame, &written), HIDUART_SUCCESS);
    QCOMPARE(HidUart_SetTimeouts(m_handle, 1000, 500), HIDUART_SUCCESS);
    const ReadResult reply = readBytes(m_handle, 19);
    QCOMPARE(reply.status, HIDUART_SUCCESS);
    QVERIFY(isMeasurementReply(reply.bytes));
}

void TestSlabHidToUart::flushReceiveDropsHeldBytes()
{
    QVERIFY(openTamrix());
    QVERIFY(setMeterLine());
    uint32_t written = 0;
    QCOMPARE(writeBytes(m_handle, PollFrame, &written), HIDUART_SUCCESS);
    QCOMPARE(readBytes(m_handle, 5).status, HIDUART_SUCCESS); // the other 14 wait in the library
    // The two flags are transmit and receive, in that order, so this clears only the receive side.
    QCOMPARE(HidUart_FlushBuffers(m_handle, 0, 1), HIDUART_SUCCESS);
    // With no waiting time the read can return only bytes that are already held, so an empty
    // result shows that the flush dropped them.
    QCOMPARE(HidUart_SetTimeouts(m_handle, 0, 500), HIDUART_SUCCESS);
    const ReadResult flushed = readBytes(m_handle, 19);
    QCOMPARE(flushed.status, HIDUART_READ_TIMED_OUT);
    QCOMPARE(flushed.bytes.size(), 0);

    // The next reply starts clean.
    QCOMPARE(HidUart_SetTimeouts(m_handle, 1000, 500), HIDUART_SUCCESS);
    QCOMPARE(writeBytes(m_handle, PollFrame, &written), HIDUART_SUCCESS);
    // Any of the 14 old bytes left over would come first here and break the header and checksum of
    // the frame.
    const ReadResult reply = readBytes(m_handle, 19);
    QCOMPARE(reply.status, HIDUART_SUCCESS);
    QVERIFY2(isMeasurementReply(reply.bytes), reply.bytes.toHex(' ').constData());
}

void TestSlabHidToUart::breakGpioAndVersion()
{
    QVERIFY(openTamrix());
    uint16_t txFifo = 0xFFFF, rxFifo = 0xFFFF;
    uint8_t errors = 0xFF, lineBreak = 0xFF;
    // Starting and stopping the break are both checked through the status call, which also
    // overwrites the 0xFF the variables start with.
    QCOMPARE(HidUart_StartBreak(m_handle, 0), HIDUART_SUCCESS);
    QCOMPARE(HidUart_GetUartStatus(m_handle, &txFifo, &rxFifo, &errors, &lineBreak),
             HIDUART_SUCCESS);
    QCOMPARE(int(lineBreak), HIDUART_LINE_BREAK_ACTIVE);
    QCOMPARE(HidUart_StopBreak(m_handle), HIDUART_SUCCESS);
    QCOMPARE(HidUart_GetUartStatus(m_handle, &txFifo, &rxFifo, &errors, &lineBreak),
             HIDUART_SUCCESS);
    QCOMPARE(int(lineBreak), HIDUART_LINE_BREAK_INACTIVE);
    QCOMPARE(txFifo, uint16_t(0));
    QCOMPARE(rxFifo, uint16_t(0));
    QCOMPARE(errors, uint8_t(0));

    // Only the pins under the mask change.
    uint16_t latch = 0;
    // A full mask sets all 16 bits, which gives the masked write below a known start.
    QCOMPARE(HidUart_WriteLatch(m_handle, 0xA5C3, 0xFFFF), HIDUART_SUCCESS);
    QCOMPARE(HidUart_ReadLatch(m_handle, &latch), HIDUART_SUCCESS);
    QCOMPARE(latch, uint16_t(0xA5C3));
    // The mask 0x0FF0 covers the middle eight bits. Outside it 0xA5C3 keeps 0xA003, inside it
    // 0x0F00 is taken over, and together they give 0xAF03.
    QCOMPARE(HidUart_WriteLatch(m_handle, 0x0F00, 0x0FF0), HIDUART_SUCCESS);
    QCOMPARE(HidUart_ReadLatch(m_handle, &latch), HIDUART_SUCCESS);
    QCOMPARE(latch, uint16_t(0xAF03));

    // Part number and version in the order the bridge reports them.
    mp_hid_device *raw = mp_hid_open(meterbench::devicePath(m_bridge).c_str(), nullptr);
    QVERIFY(raw);
    // The first byte names the report to fetch and stays in front of the answer, so the values
    // start at report[1].
    uint8_t report[65] = {0x46};
    size_t length = 0;
    const int rawResult = mp_hid_get_feature_report(raw, report, sizeof report, &length);
    // Closed before any result is checked, so a failed comparison does not leave this second
    // handle open.
    mp_hid_close(raw);
    QCOMPARE(rawResult, int(MP_HID_OK));
    uint8_t part = 0, version = 0;
    QCOMPARE(HidUart_GetPartNumber_T(m_handle, &part, &version), HIDUART_SUCCESS);
    QCOMPARE(part, report[1]);
    QCOMPARE(version, report[2]);
    // Two zeros would also match above, so the part number must be a real value.
    QVERIFY(part != 0);
}

void TestSlabHidToUart::flowControlHoldsTransmitFifo()
{
    QVERIFY(openTamrix());
    // The meter's cable has no handshake lines, so with RTS/CTS on nothing leaves the chip.
    QCOMPARE(HidUart_SetUartConfig(m_handle, 9600, HIDUART_EIGHT_DATA_BITS, HIDUART_NO_PARITY,
                                   HIDUART_SHORT_STOP_BIT, HIDUART_RTS_CTS_FLOW_CONTROL),
             HIDUART_SUCCESS);
    uint32_t written = 0;
    // 70 bytes take two reports, 63 + 7, and the write succeeds although nothing can leave the
    // chip: written means accepted by the bridge, not received by the meter.
    QCOMPARE(writeBytes(m_handle, QByteArray(70, 'x'), &written), HIDUART_SUCCESS);
    QCOMPARE(written, 70u);
    uint16_t txFifo = 0, rxFifo = 0xFFFF;
    uint8_t errors = 0xFF, lineBreak = 0xFF;
    QCOMPARE(HidUart_GetUartStatus(m_handle, &txFifo, &rxFifo, &errors, &lineBreak),
             HIDUART_SUCCESS);
    QCOMPARE(txFifo, uint16_t(70));
    QCOMPARE(rxFifo, uint16_t(0));
    QCOMPARE(errors, uint8_t(0));
    QCOMPARE(int(lineBreak), HIDUART_LINE_BREAK_INACTIVE);

    // Clears the transmit side only, the reverse of flushReceiveDropsHeldBytes().
    QCOMPARE(HidUart_FlushBuffers(m_handle, 1, 0), HIDUART_SUCCESS);
    QCOMPARE(HidUart_GetUartStatus(m_handle, &txFifo, &rxFifo, &errors, &lineBreak),
             HIDUART_SUCCESS);
    QCOMPARE(txFifo, uint16_t(0));
    // With flow control off, bytes still held would be free to leave, so the meter's count of 0
    // below confirms that the flush discarded them.
    QCOMPARE(HidUart_SetUartConfig(m_handle, 9600, HIDUART_EIGHT_DATA_BITS, HIDUART_NO_PARITY,
                                   HIDUART_SHORT_STOP_BIT, HIDUART_NO_FLOW_CONTROL),
             HIDUART_SUCCESS);
    QCOMPARE(meterbench::meterState(m_bridge).bytesReceived, uint64_t(0));
}

void TestSlabHidToUart::resetRestoresPowerUpSettings()
{
    QVERIFY(openTamrix());
    // Moves the speed to 9600 first, so that 115200 after the reset is a real change.
    QVERIFY(setMeterLine());
    QCOMPARE(HidUart_Reset(m_handle), HIDUART_SUCCESS);
    // The bridge left the bus: the old handle only fails.
    HidUartStatus status;
    uartConfigOf(m_handle, &status);
    QCOMPARE(status, HIDUART_DEVICE_IO_FAILED);
    // Closing a handle whose bridge has gone still succeeds, and a new handle is needed to go on.
    QCOMPARE(HidUart_Close(m_handle), HIDUART_SUCCESS);
    m_handle = nullptr;

    // The bridge may take a moment to come back, so the list is asked repeatedly; opening straight
    // away could find no device.
    QTRY_VERIFY(deviceNumberOf(meterbench::devicePath(m_bridge)) >= 0);
    const int number = deviceNumberOf(meterbench::devicePath(m_bridge));
    QCOMPARE(HidUart_Open(&m_handle, uint32_t(number), TamrixVid, TamrixPid), HIDUART_SUCCESS);
    const UartConfig config = uartConfigOf(m_handle, &status);
    QCOMPARE(status, HIDUART_SUCCESS);
    QCOMPARE(config.baud, 115200u);
    QCOMPARE(meterbench::chipBaudRate(m_bridge), 115200u);
}

void TestSlabHidToUart::cancelEndsPendingRead()
{
    QVERIFY(openTamrix());
    // The 10 s time-out is far above the 5 s limit checked below, so a read that merely ran out
    // cannot pass for a cancelled one.
    QVERIFY(setMeterLine(10000));
    uint32_t written = 0;
    QCOMPARE(writeBytes(m_handle, PollFrame, &written), HIDUART_SUCCESS);

    ReadResult result;
    std::atomic<bool> done{false};
    QElapsedTimer clock;
    clock.start();
    std::thread reader([&] {
        result = readBytes(m_handle, 1024); // more than ever comes
        done = true;
    });
    // Waits for the meter's answer, then a little longer, so that the reader has taken the 19
    // bytes and is waiting for more when the cancel comes.
    QTRY_COMPARE(meterbench::meterState(m_bridge).replies, uint64_t(1));
    QTest::qWait(50);
    QVERIFY(!done);
    QCOMPARE(HidUart_CancelIo(m_handle), HIDUART_SUCCESS);
    // The result is a plain structure without a lock, so it may be looked at only after the join.
    reader.join();
    QVERIFY2(clock.elapsed() < 5000, QByteArray::number(clock.elapsed()).constData());
    // The library has no separate status for a cancel here: the read ends as if its time had run
    // out.
    QCOMPARE(result.status, HIDUART_READ_TIMED_OUT);
    QVERIFY(isMeasurementReply(result.bytes)); // what came before the cancel is kept
}

void TestSlabHidToUart::strayCancelSpoilsNothing()
{
    QVERIFY(openTamrix());
    QVERIFY(setMeterLine(1000));
    // A cancel must not be remembered. If it were, the read below would end at once and lose the
    // reply.
    QCOMPARE(HidUart_CancelIo(m_handle), HIDUART_SUCCESS); // with nothing pending
    uint32_t written = 0;
    QCOMPARE(writeBytes(m_handle, PollFrame, &written), HIDUART_SUCCESS);
    QCOMPARE(written, 6u);
    const ReadResult reply = readBytes(m_handle, 19);
    QCOMPARE(reply.status, HIDUART_SUCCESS);
    QVERIFY(isMeasurementReply(reply.bytes));
}

void TestSlabHidToUart::closeDuringRead()
{
    QVERIFY(openTamrix());
    QVERIFY(setMeterLine(10000));
    // A copy, because m_handle is cleared while the reader and the check after the join still need
    // the old value.
    HidUartDevice handle = m_handle;
    ReadResult result;
    QElapsedTimer clock;
    clock.start();
    std::thread reader([&] { result = readBytes(handle, 19); });
    // Gives the reader time to get into its read; nothing was polled, so it has nothing to receive
    // and stays there.
    QTest::qWait(50);
    QCOMPARE(HidUart_Close(handle), HIDUART_SUCCESS);
    m_handle = nullptr;
    reader.join();
    QVERIFY2(clock.elapsed() < 5000, QByteArray::number(clock.elapsed()).constData());
    // The close ends a pending read the way a cancel does. Only a read begun after the close is
    // told that the handle is invalid.
    QCOMPARE(result.status, HIDUART_READ_TIMED_OUT);
    QCOMPARE(readBytes(handle, 19).status, HIDUART_INVALID_DEVICE_OBJECT);

    // The bridge opens again at once.
    const int number = deviceNumberOf(meterbench::devicePath(m_bridge));
    QCOMPARE(HidUart_Open(&m_handle, uint32_t(number), TamrixVid, TamrixPid), HIDUART_SUCCESS);
}

void TestSlabHidToUart::unplugDuringRead()
{
    QVERIFY(openTamrix());
    QVERIFY(setMeterLine(10000));
    ReadResult result;
    QElapsedTimer clock;
    clock.start();
    std::thread reader([&] { result = readBytes(m_handle, 19); });
    QTest::qWait(50);
    QVERIFY(meterbench::detach(m_bridge));
    reader.join();
    QVERIFY2(clock.elapsed() < 5000, QByteArray::number(clock.elapsed()).constData());
    // Losing the bridge is told apart from a cancel or a close, which both end a read as a
    // time-out.
    QCOMPARE(result.status, HIDUART_DEVICE_IO_FAILED);

    uint32_t written = 0;
    QCOMPARE(writeBytes(m_handle, PollFrame, &written), HIDUART_DEVICE_IO_FAILED);
    QCOMPARE(written, 0u);
    HidUartStatus status;
    uartConfigOf(m_handle, &status);
    QCOMPARE(status, HIDUART_DEVICE_IO_FAILED);
    // The handle must be closed even though its bridge is gone; unplugging does not release it.
    QCOMPARE(HidUart_Close(m_handle), HIDUART_SUCCESS);
    m_handle = nullptr;
}

void TestSlabHidToUart::badArguments_data()
{
    QTest::addColumn<HandleCall>("call");
    QTest::addColumn<HidUartStatus>("expected");
    // Static for the same reason as in handleCalls(): the lambdas run in badArguments(), long
    // after this function has returned.
    static uint8_t bytes[4];
    static uint32_t count;
    static uint16_t u16;
    static uint8_t u8;
    static char text[HIDUART_MAX_STRING_LENGTH];
    // Taking a HandleCall parameter turns each lambda into the one type the column accepts; a bare
    // lambda has a type of its own.
    auto row = [](const char *name, HandleCall call, HidUartStatus expected) {
        QTest::newRow(name) << call << expected;
    };
    const HidUartStatus param = HIDUART_INVALID_PARAMETER;
    const HidUartStatus length = HIDUART_INVALID_REQUEST_LENGTH;
    row(
        "read of 0 bytes", [](HidUartDevice h) { return HidUart_Read(h, bytes, 0, &count); },
        length);
    // The buffer has only 4 bytes, so the length must be refused before any data is moved.
    row(
        "read over the limit",
        [](HidUartDevice h) { return HidUart_Read(h, bytes, HIDUART_MAX_READ_SIZE + 1, &count); },
        length);
    row(
        "write of 0 bytes", [](HidUartDevice h) { return HidUart_Write(h, bytes, 0, &count); },
        length);
    row(
        "write over the limit",
        [](HidUartDevice h) { return HidUart_Write(h, bytes, HIDUART_MAX_WRITE_SIZE + 1, &count); },
        length);
    row(
        "read into null", [](HidUartDevice h) { return HidUart_Read(h, nullptr, 1, &count); },
        param);
    row(
        "write without count", [](HidUartDevice h) { return HidUart_Write(h, bytes, 1, nullptr); },
        param);
    // The code is the number of data bits less 5, so 4 would mean nine; 3, for eight bits, is the
    // highest valid one.
    row(
        "9 data bits", [](HidUartDevice h) { return HidUart_SetUartConfig(h, 9600, 4, 0, 0, 0); },
        param);
    row(
        "parity 5", [](HidUartDevice h) { return HidUart_SetUartConfig(h, 9600, 3, 5, 0, 0); },
        param);
    row(
        "stop bits 2", [](HidUartDevice h) { return HidUart_SetUartConfig(h, 9600, 3, 0, 2, 0); },
        param);
    row(
        "flow control 2",
        [](HidUartDevice h) { return HidUart_SetUartConfig(h, 9600, 3, 0, 0, 2); }, param);
    row(
        "0 baud", [](HidUartDevice h) { return HidUart_SetUartConfig(h, 0, 3, 0, 0, 0); }, param);
    // Options run from 1 to 6, so 0 and 7 are the nearest invalid values on either side.
    row(
        "opened string option 0",
        [](HidUartDevice h) { return HidUart_GetOpenedString(h, text, 0); }, param);
    row(
        "opened string option 7",
        [](HidUartDevice h) { return HidUart_GetOpenedString(h, text, 7); }, param);
    // Calls without a handle use device number 0, which exists because badArguments() has attached
    // a bridge. The failure is therefore due to the bad argument and not to a missing device.
    row(
        "string option 7",
        [](HidUartDevice) { return HidUart_GetString(0, TamrixVid, TamrixPid, text, 7); }, param);
    row(
        "string into null",
        [](HidUartDevice) {
            return HidUart_GetString(0, TamrixVid, TamrixPid, nullptr, HIDUART_GET_PATH_STR);
        },
        param);
    row(
        "indexed string 0",
        [](HidUartDevice) { return HidUart_GetIndexedString(0, TamrixVid, TamrixPid, 0, text); },
        param);
    row(
        "uart status without break status",
        [](HidUartDevice h) { return HidUart_GetUartStatus(h, &u16, &u16, &u8, nullptr); }, param);
    row(
        "latch into null", [](HidUartDevice h) { return HidUart_ReadLatch(h, nullptr); }, param);
    row(
        "count into null",
        [](HidUartDevice) { return HidUart_GetNumDevices(nullptr, TamrixVid, TamrixPid); }, param);
    row(
        "open into null",
        [](HidUartDevice) { return HidUart_Open(nullptr, 0, TamrixVid, TamrixPid); }, param);
    row(
        "guid into null", [](HidUartDevice) { return HidUart_GetHidGuid(nullptr); }, param);
}

void TestSlabHidToUart::badArguments()
{
    QFETCH(HandleCall, call);
    QFETCH(HidUartStatus, expected);
    QVERIFY(openTamrix());
    // Each row has a single wrong argument on a working handle, so the status can be traced to
    // that argument.
    QCOMPARE(call(m_handle), expected);
    // The handle still works.
    int enabled = 0;
    QCOMPARE(HidUart_GetUartEnable(m_handle, &enabled), HIDUART_SUCCESS);
    QCOMPARE(enabled, 1);
}

void TestSlabHidToUart::invalidHandles_data()
{
    QTest::addColumn<int>("call");
    QTest::addColumn<QString>("kind");
    const std::vector<NamedCall> &calls = handleCalls();
    // Makes one row for each pair, 21 calls times 3 kinds of handle, or 63 rows. The kind is
    // passed as text and compared again in invalidHandles(), so the words must match there.
    for (size_t i = 0; i < calls.size(); ++i)
        for (const char *kind : {"null", "closed", "never opened"})
            QTest::newRow(qPrintable(QString("%1, %2").arg(calls[i].name, kind)))
                << int(i) << QString(kind);
}

void TestSlabHidToUart::invalidHandles()
{
    QFETCH(int, call);
    QFETCH(QString, kind);
    QVERIFY(openTamrix());
    // On an open handle the call works, so the failure below is the handle's doing.
    HidUartDevice handle = m_handle;
    // With a read time-out of 0 the Read call returns at once with the time-out its table entry
    // expects.
    QVERIFY(setMeterLine(0, 100));
    // Here the value was a valid handle a moment ago, so the library has to know that it has been
    // closed.
    if (kind == "closed") {
        QCOMPARE(HidUart_Close(m_handle), HIDUART_SUCCESS);
        m_handle = nullptr;
    } else {
        const NamedCall &named = handleCalls()[size_t(call)];
        QCOMPARE(named.call(handle), named.onOpenHandle);
        // This call has just closed the test's own handle, so cleanup() must not close it again.
        if (std::string(named.name) == "Close")
            m_handle = nullptr;
        // The number was never given out by the library. It points to nothing, so the library has
        // to recognise its handles by value before following one.
        handle = kind == "null" ? nullptr : reinterpret_cast<HidUartDevice>(uintptr_t(0x7E57F00D));
    }
    QCOMPARE(handleCalls()[size_t(call)].call(handle), HIDUART_INVALID_DEVICE_OBJECT);
}

void TestSlabHidToUart::libraryFacts()
{
    uint8_t major = 0xFF, minor = 0xFF;
    int release = -1;
    QCOMPARE(HidUart_GetLibraryVersion(&major, &minor, &release), HIDUART_SUCCESS);
    QCOMPARE(int(major), PROJECT_VERSION_MAJOR);
    QCOMPARE(int(minor), PROJECT_VERSION_MINOR);
    QCOMPARE(release, PROJECT_VERSION_PATCH);
    // Set back to impossible values so that the second call has to write its own.
    major = minor = 0xFF;
    release = -1;
    QCOMPARE(HidUart_GetHidLibraryVersion(&major, &minor, &release), HIDUART_SUCCESS);
    // Only the major number is compared for the HID library; the other two outputs are passed but
    // not checked.
    QCOMPARE(int(major), PROJECT_VERSION_MAJOR);

    HidUartGuid guid{};
    QCOMPARE(HidUart_GetHidGuid(&guid), HIDUART_SUCCESS);
    QCOMPARE(guid.data1, 0x4D1E55B2u);
    QCOMPARE(guid.data2, uint16_t(0xF16F));
    QCOMPARE(guid.data3, uint16_t(0x11CF));
    // The last eight bytes are an array in memory order, so they are compared as bytes, while the
    // first three fields are compared as numbers.
    const uint8_t tail[8] = {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30};
    QVERIFY(std::memcmp(guid.data4, tail, 8) == 0);
}

QTEST_GUILESS_MAIN(TestSlabHidToUart)
#include "TestSlabHidToUart.moc"
