// SPDX-License-Identifier: MIT
// ZarnikDLL against a device whose reports are scripted byte for byte (the fuzzer's HID
// stand-in): a device may declare input reports longer than 65 bytes, and the count byte of a
// report may promise more than the report or the caller's 63-byte buffer holds.
#include "FakeHid.h"

#include <ZarnikDLL.h>

#include <QtTest>

#include <vector>

namespace {
constexpr uint8_t ok = 0x04; // the fake's outcome byte for a report that arrives
constexpr int callerBuffer = 63;
constexpr uint8_t guard = 0xEE;
} // namespace

class TestZarnikReportLimits : public QObject
{
    Q_OBJECT

private slots:
    void readData_data();
    void readData();
};

void TestZarnikReportLimits::readData_data()
{
    QTest::addColumn<int>("inputLength");
    QTest::addColumn<int>("reportLength");
    QTest::addColumn<int>("countByte");
    QTest::addColumn<int>("expected");

    QTest::newRow("full 65-byte report") << 65 << 65 << 63 << 63;
    QTest::newRow("count within report") << 65 << 65 << 19 << 19;
    QTest::newRow("count beyond a short report") << 65 << 10 << 200 << 8;
    // Found by fuzz_zarnik: 68-byte reports let 66 bytes into the caller's 63.
    QTest::newRow("68-byte report claiming 66") << 68 << 68 << 66 << 63;
    QTest::newRow("66-byte report claiming 64") << 66 << 66 << 64 << 63;
}

void TestZarnikReportLimits::readData()
{
    QFETCH(int, inputLength);
    QFETCH(int, reportLength);
    QFETCH(int, countByte);
    QFETCH(int, expected);

    std::vector<uint8_t> script = {ok, uint8_t(reportLength), 0x00, uint8_t(countByte)};
    for (int i = 2; i < reportLength; ++i)
        script.push_back(uint8_t(i));
    fakehid::begin(script.data(), script.size(), 0x1A86, 0xE429, uint16_t(inputLength), 65, 0);

    const ZARNIK_HANDLE handle = ZarnikOpenDevice(0x1A86, 0xE429);
    QVERIFY(handle != ZARNIK_INVALID_HANDLE);
    ZarnikSetTimeOut(handle, 0, 0);
    uint8_t buffer[callerBuffer + 8];
    memset(buffer, guard, sizeof buffer);
    uint32_t length = 0;
    QCOMPARE(ZarnikReadData(handle, buffer, &length, nullptr), 1);
    QCOMPARE(int(length), expected);
    for (int i = 0; i < expected; ++i)
        QCOMPARE(int(buffer[i]), i + 2);
    for (size_t i = callerBuffer; i < sizeof buffer; ++i)
        QCOMPARE(int(buffer[i]), int(guard));
    QCOMPARE(ZarnikCloseDevice(handle), 1);
    QCOMPARE(fakehid::openHandles(), 0);
}

QTEST_GUILESS_MAIN(TestZarnikReportLimits)
#include "TestZarnikReportLimits.moc"
