// SPDX-License-Identifier: MIT
// The capture file format, the capture layer over the bench and the replay backend, in process.

#include "BenchClient.h"
#include "capture/CaptureFormat.h"
#include "capture/CaptureLayer.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace meterplatform;
using benchclient::Bytes;

namespace {

const std::string Header = std::string(capture::kHeader) + "\n";
// Without a newline at the end, so that each user adds its own. It begins with the time 100, which
// parserRefuses_data cuts off with substr(4) to give the same event another time. Texts are
// percent-escaped as UTF-8, and an empty text keeps its key with nothing after the equals sign.
const std::string OpenLine = "100 open 1 ok path=/dev/virtual/hidraw0 vid=1A86 pid=E429 rel=0100 "
                             "in=65 out=65 feature=65 description= hardware-id= location= "
                             "enumerator=HID manufacturer=Zarnik product=Bridge%20%25%C2%B5 "
                             "serial=ZK1 string1=";

// What the code under test writes to stderr while it runs.
QString stderrOf(const std::function<void()> &work)
{
    // Empties the buffer while descriptor 2 still leads to the real stderr, so that earlier text
    // does not end up in the result.
    std::fflush(stderr);
    char name[] = "/tmp/capture-stderr-XXXXXX";
    const int file = ::mkstemp(name);
    // The redirection is made on the descriptor, not on the C stream, so it catches both stdio
    // output and direct writes to descriptor 2. The copy kept here is what brings the old target
    // back.
    const int saved = ::dup(2);
    ::dup2(file, 2);
    // A QCOMPARE that fails in a lambda passed as work returns from that lambda only, so stderr is
    // still put back and the calling test runs on to its own checks.
    work();
    // Must come before descriptor 2 is put back, or text still in the buffer would go to the real
    // stderr and be absent from the result.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    // Opens the file a second time by its name, which gives a read position of its own at the
    // start; the descriptor written through stands at the end. The name may therefore be unlinked
    // only after this.
    QFile read(QString::fromLatin1(name));
    read.open(QIODevice::ReadOnly);
    const QString text = QString::fromUtf8(read.readAll());
    ::close(file);
    ::unlink(name);
    return text;
}

// Builds a report as it crosses the backend: the report id first, then the data, filled up with
// zeros. The default of 65 is one id byte and 64 data bytes, the length the bridge in OpenLine
// gives for all three report kinds.
Bytes report(std::initializer_list<uint8_t> head, size_t length = 65)
{
    Bytes bytes(head);
    bytes.resize(length, 0);
    return bytes;
}

// The one bridge of the replays below.
std::unique_ptr<HidDevice> openBridge(HidBackend &replay)
{
    // The status is dropped; a failed open shows only as a null pointer. Tests that care about the
    // reason call open themselves.
    int status = MP_HID_ERROR;
    return replay.open("/dev/virtual/hidraw0", &status);
}

// The same bytes as "id=00 len=65 data=06ABCD035E01D9" in the capture lines: the id has its own
// field, seven data bytes are written out and the 57 zeros after them are implied.
const Bytes Poll = report({0x00, 0x06, 0xAB, 0xCD, 0x03, 0x5E, 0x01, 0xD9});
// Differs from Poll only in the bytes at index 5 and 7, which is enough for the replay to tell the
// two writes apart.
const Bytes Rel = report({0x00, 0x06, 0xAB, 0xCD, 0x03, 0x48, 0x01, 0xC3});

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the slot of the same name. The first tests work on text alone, the next
// ones record the virtual bench into a file, and the replay tests play short handwritten captures.
// They share the bench, which init() empties, and the folder m_dir.
class TestCapture : public QObject
{
    Q_OBJECT

private slots:
    // A failure in initTestCase makes Qt Test skip all the tests, so none of them runs without a
    // folder to write to.
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    // Runs before each test function and each data row. layerRecordsBenchSession relies on it: it
    // expects one device, at hidraw0, after attaching a single bridge.
    void init() { benchclient::emptyBench(); }

    void formatRoundTrip_data();
    void formatRoundTrip();
    void reportsKeepTheirLength();
    void parserRefuses_data();
    void parserRefuses();
    void textWithoutHeaderIsNoCapture();

    void layerRecordsBenchSession();
    void fileReplacesLinkAndIsPrivate();
    void fileThatCannotBeMadeIsReported_data();
    void fileThatCannotBeMadeIsReported();
    void captureAskedForTooLate();

    void replayAnswersWritesWithCapturedReads();
    void replayTakesEarlyCallsOutOfTurn();
    void replayReportsDifferingWrite();
    void replayKeepsCapturedPace();
    void replayGivesCapturedFailures();
    void replayRefusesFiles_data();
    void replayRefusesFiles();

private:
    std::string writeCapture(const std::string &name, const std::string &lines);
    std::unique_ptr<HidBackend> replayOf(const std::string &lines, bool fast = true);

    // Deletes itself and its contents when the test object goes, so the tests leave their files
    // where they are.
    QTemporaryDir m_dir;
};

// Writes the text exactly as given, with no header added, so that damaged and foreign files can be
// made too. An existing file of that name is overwritten. The result is the full path, or an empty
// string if the file cannot be opened.
std::string TestCapture::writeCapture(const std::string &name, const std::string &text)
{
    const std::string path = m_dir.filePath(QString::fromStdString(name)).toStdString();
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    // The size is passed explicitly, so a zero byte in the text would not cut it short. The QFile
    // closes on return, so the contents are on their way to the file before the caller opens the
    // path.
    file.write(text.data(), qint64(text.size()));
    return path;
}

std::unique_ptr<HidBackend> TestCapture::replayOf(const std::string &lines, bool fast)
{
    return makeReplayBackend(writeCapture("replay.cap", Header + OpenLine + "\n" + lines), fast);
}

// Each row is a line exactly as formatEvent writes it, since the test compares the whole text.
// Another spelling of the same event, such as data with its trailing zeros written out, does not
// belong here.
void TestCapture::formatRoundTrip_data()
{
    QTest::addColumn<QString>("line");
    QTest::newRow("open, escaped texts") << QString::fromStdString(OpenLine);
    QTest::newRow("failed open") << "120 open - access path=/dev/hidraw3";
    QTest::newRow("write, zeros left out") << "130 write 1 ok id=00 len=65 data=06ABCD035E01D9";
    QTest::newRow("read") << "140 read 1 ok id=13 len=64 data=ABCD10";
    QTest::newRow("read gone") << "150 read 1 gone";
    QTest::newRow("one time-out") << "160 read 1 timeout";
    // The time at the front is when the run began and until is when it ended, both on the
    // capture's clock: seven time-outs between 170 and 870.
    QTest::newRow("run of time-outs") << "170 read 1 timeout count=7 until=870";
    QTest::newRow("cancelled") << "180 read 1 cancelled";
    // With nothing but zeros after the id, the data field is left out altogether; len alone brings
    // the report back to 65 bytes.
    QTest::newRow("all-zero report") << "190 get-input 1 ok id=00 len=65";
    QTest::newRow("failed get") << "200 get-feature 1 error id=50";
    QTest::newRow("set-feature") << "210 set-feature 1 ok id=41 len=2 data=01";
    QTest::newRow("set-output, write refused") << "220 set-output 1 gone id=00 len=65 data=A0";
    QTest::newRow("close") << "230 close 1";
    // This line follows the open at time 100, so the row also shows that the parser takes a time
    // earlier than the one before it.
    QTest::newRow("backend") << "0 backend linux";
    QTest::newRow("enumerate") << "240 enumerate 2";
    QTest::newRow("removal, path only known")
        << "250 removal path=/dev/hidraw1 vid=0000 pid=0000 rel=0000 in=0 out=0 feature=0 "
           "description= hardware-id= location= enumerator= manufacturer= product= serial= "
           "string1=";
}

void TestCapture::formatRoundTrip()
{
    QFETCH(QString, line);
    // Every handle is opened first, and only once.
    const std::string open = line.startsWith("100 open 1 ") ? "" : OpenLine + "\n";
    // The line under test goes last, so its event is the last one parsed whether or not an open
    // had to be put before it.
    const std::string text = Header + open + line.toStdString() + "\n";
    const capture::Parsed parsed = capture::parseCapture(text);
    QVERIFY2(parsed.error.empty(), parsed.error.c_str());
    QVERIFY(!parsed.events.empty());
    QCOMPARE(QString::fromStdString(capture::formatEvent(parsed.events.back())), line);
    QCOMPARE(parsed.events.back().line, parsed.events.size() == 1 ? 2 : 3);
}

// Also shows what the parser passes over: a comment, a blank line and the carriage return of a
// CRLF line end. None of these makes an event, so two events remain.
void TestCapture::reportsKeepTheirLength()
{
    const capture::Parsed parsed = capture::parseCapture(
        Header + OpenLine + "\n# a comment\n\n130 write 1 ok id=00 len=65 data=06ABCD035E01D9\r\n");
    QVERIFY2(parsed.error.empty(), parsed.error.c_str());
    QCOMPARE(parsed.events.size(), size_t(2));
    // The seven bytes in the file become the full 65 again, with the id in front, equal to what
    // the program handed to write().
    QCOMPARE(parsed.events[1].report, Poll);
    // %20 is the space, %25 the percent sign itself, and %C2%B5 the two UTF-8 bytes of the micro
    // sign.
    QCOMPARE(QString(parsed.events[0].info.product), QString::fromUtf8("Bridge %µ"));
    QCOMPARE(int(parsed.events[0].info.vendor_id), 0x1A86);
    QCOMPARE(int(parsed.events[0].info.feature_report_length), 65);
}

// The reason is a part of the message, matched with contains(). Each row has a single fault, so
// that no other check of the parser can answer first.
void TestCapture::parserRefuses_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("reason");
    QTest::newRow("unknown event") << "5 jump 1"
                                   << "unknown event 'jump'";
    QTest::newRow("time no number") << "5x write 1 ok id=00 len=2"
                                    << "bad time '5x'";
    QTest::newRow("no result") << "5 write 1"
                               << "no result";
    QTest::newRow("unknown result") << "5 write 1 fine id=00 len=2"
                                    << "unknown result 'fine'";
    // len counts the id as well: a length of 3 leaves room for two data bytes, and 010203 has
    // three.
    QTest::newRow("data past length") << "5 write 1 ok id=00 len=3 data=010203"
                                      << "data does not fit the report length";
    QTest::newRow("odd hex") << "5 write 1 ok id=00 len=9 data=010"
                             << "data does not fit";
    QTest::newRow("bad hex") << "5 write 1 ok id=00 len=9 data=0G"
                             << "bad data '0G'";
    QTest::newRow("length 0") << "5 write 1 ok id=00 len=0"
                              << "report length 0";
    QTest::newRow("length too large") << "5 write 1 ok id=00 len=4097"
                                      << "report length 4097 is out of range";
    // Twenty nines do not fit in 64 bits, so this is refused as a number and not as a length out
    // of range.
    QTest::newRow("huge number") << "5 write 1 ok id=00 len=99999999999999999999"
                                 << "bad report length";
    QTest::newRow("no id") << "5 write 1 ok len=9"
                           << "no report id";
    QTest::newRow("unknown field") << "5 write 1 ok id=00 len=9 colour=red"
                                   << "unknown field colour";
    QTest::newRow("field twice") << "5 write 1 ok id=00 id=01 len=9"
                                 << "field id given twice";
    QTest::newRow("no key=value") << "5 write 1 ok id=00 len=9 data"
                                  << "no key=value field";
    QTest::newRow("device never opened") << "5 read 7 ok id=00 len=9"
                                         << "device 7 is not open";
    // Replaces the "100 " at the front of OpenLine with "5 ", which opens device 1 again while it
    // is still open.
    QTest::newRow("opened twice") << QString::fromStdString("5 " + OpenLine.substr(4))
                                  << "device 1 opened twice";
    QTest::newRow("open without path") << "5 open 2 ok vid=1A86"
                                       << "no path";
    // A failed open has a dash where the device number would be, as in "120 open - access".
    QTest::newRow("failed open with number") << "5 open 2 error path=/x"
                                             << "an open that failed has no device number";
    QTest::newRow("bad escape") << "5 arrival path=/dev/%G1"
                                << "bad escape in path";
    QTest::newRow("cut escape") << "5 arrival path=/dev/%4"
                                << "bad escape in path";
    QTest::newRow("zero byte escape") << "5 arrival path=/dev/%00"
                                      << "a zero byte in path";
    QTest::newRow("path too long") << "5 arrival path=" + QString(300, 'p') << "path is too long";
    // A single time-out is written without count and until, so a count of 1 is not a valid way to
    // write it.
    QTest::newRow("run of one") << "5 read 1 timeout count=1 until=9"
                                << "count above 1";
    QTest::newRow("run ends before") << "5 read 1 timeout count=3 until=4"
                                     << "ends before it began";
    QTest::newRow("vid not four digits") << "5 arrival path=/a vid=1A8"
                                         << "bad vid '1A8'";
    // A paced replay would wait out the gap; the line before is at 100.
    QTest::newRow("more than a day later")
        << "86400000101 write 1 ok id=00 len=2"
        << "time 86400000101 is more than a day after the time before it";
    // Times are in microseconds, so a day is 86400000000. The end of this run is further off than
    // that, whether counted from its own start at 5 or from the open at 100. In the row above,
    // 86400000101 less 100 is one microsecond over the day.
    QTest::newRow("run of time-outs ends a day later")
        << "5 read 1 timeout count=2 until=86400000106"
        << "time 86400000106 is more than a day after";
}

// Each damaged line stops the parse there with its number; the events before it hold.
void TestCapture::parserRefuses()
{
    QFETCH(QString, line);
    QFETCH(QString, reason);
    const std::string text =
        "# comment\n" + Header + OpenLine + "\n" + line.toStdString() + "\n200 close 1\n";
    const capture::Parsed parsed = capture::parseCapture(text);
    // usable and error are separate answers: a capture with a valid header stays usable up to the
    // damage, and replayRefusesFiles plays such a file.
    QVERIFY(parsed.usable);
    QCOMPARE(parsed.events.size(), size_t(1));
    const QString error = QString::fromStdString(parsed.error);
    QVERIFY2(error.startsWith("line 4: ") && error.contains(reason), qPrintable(error));

    // A handle is closed once; a use after the close is refused like one never opened.
    const capture::Parsed closed =
        capture::parseCapture(Header + OpenLine + "\n5 close 1\n6 read 1 gone\n");
    QCOMPARE(QString::fromStdString(closed.error), QString("line 4: device 1 is not open"));
}

void TestCapture::textWithoutHeaderIsNoCapture()
{
    // In turn: nothing at all, a comment alone, a version of 0, a version that is no number, and
    // an event where the header should be.
    for (const std::string &text :
         {std::string(), std::string("# only a comment\n"), "meterdesk-hid-capture 0\n" + OpenLine,
          "meterdesk-hid-capture two\n" + OpenLine, OpenLine + "\n"}) {
        const capture::Parsed parsed = capture::parseCapture(text);
        QVERIFY(!parsed.usable);
        QVERIFY(parsed.events.empty());
        // A value other than 0 means the text is a capture of a later format; 0 together with
        // usable being false means it is no capture at all.
        QCOMPARE(parsed.newerFormat, uint64_t(0));
        QVERIFY2(QString::fromStdString(parsed.error).contains("no capture header"),
                 parsed.error.c_str());
    }
    // A newer version's capture is not read either, but says so.
    const capture::Parsed newer = capture::parseCapture("meterdesk-hid-capture 12\n" + OpenLine);
    QVERIFY(!newer.usable);
    QVERIFY(newer.events.empty());
    QCOMPARE(newer.newerFormat, uint64_t(12));
}

void TestCapture::layerRecordsBenchSession()
{
    const int bridge = benchclient::attach(meterbench::BridgeKind::Zarnik);
    const std::string file = m_dir.filePath("layer.cap").toStdString();
    // The layer takes over the virtual backend and passes calls on to it, so the results checked
    // below come from the bench while the file fills up beside them.
    std::unique_ptr<HidBackend> layer = makeCaptureLayer(makeVirtualBackend(), file);
    QCOMPARE(QString(layer->name()), QString("virtual"));
    QCOMPARE(layer->enumerate().size(), size_t(1));

    int status = MP_HID_ERROR;
    // No bridge is at this path. The call is here for its line "open - not-found" in the file.
    QVERIFY(!layer->open("/dev/virtual/hidraw7", &status));
    std::unique_ptr<HidDevice> device = layer->open(meterbench::devicePath(bridge), &status);
    QVERIFY(device);
    uint8_t buffer[65] = {0};
    size_t length = 0;
    // Five in a row, to be folded into one line with a count. The set-output that follows is
    // another call on the same device and ends the run.
    for (int i = 0; i < 5; ++i)
        QCOMPARE(device->read(buffer, sizeof buffer, 1, &length), int(MP_HID_TIMEOUT));
    const Bytes command = report({0x00, 0xA0, 0x00, 0x20});
    QCOMPARE(device->setOutputReport(command.data(), command.size()), int(MP_HID_OK));
    QCOMPARE(device->getInputReport(buffer, sizeof buffer, &length), int(MP_HID_OK));
    // Copied because the reads below use the same buffer; the copy is compared with the captured
    // report at the end.
    const Bytes block(buffer, buffer + length);
    QCOMPARE(device->write(Poll.data(), Poll.size(), 100), int(MP_HID_OK));
    // This time-out is still an open run when the bridge is detached, which puts its line behind
    // the removal in the file.
    QCOMPARE(device->read(buffer, sizeof buffer, 1, &length), int(MP_HID_TIMEOUT));
    // Opened before the detach, so that the removal reaches this monitor and with it the capture.
    std::unique_ptr<HidMonitor> monitor = layer->openMonitor();
    meterbench::detach(bridge);
    mp_hid_event removal;
    QCOMPARE(monitor->next(&removal), 1);
    QCOMPARE(device->read(buffer, sizeof buffer, 100, &length), int(MP_HID_ERROR_GONE));
    // Closes the device, which gives the last line, "close 1". The layer itself lives on while the
    // file is read, so its events must reach the file without waiting for its end.
    device.reset();

    QFileInfo info(QString::fromStdString(file));
    // Mode 0600 and nothing more. Qt gives the rights of the owner and those of the current user
    // separately, so both pairs are expected when the test owns the file; the mask keeps read,
    // write and execute for all four classes.
    QCOMPARE(int(info.permissions() & 0x7777),
             int(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser));
    QFile read(QString::fromStdString(file));
    QVERIFY(read.open(QIODevice::ReadOnly));
    const capture::Parsed parsed = capture::parseCapture(read.readAll().toStdString());
    QVERIFY2(parsed.error.empty(), parsed.error.c_str());

    QStringList lines;
    // Drops the time, which differs from run to run, and keeps the next three words: "160 read 1
    // timeout count=5 until=870" becomes "read 1 timeout".
    for (const capture::Event &event : parsed.events)
        lines << QString::fromStdString(capture::formatEvent(event)).section(' ', 1, 3);
    const QStringList expected = {
        "backend virtual", "enumerate 1", "device path=/dev/virtual/hidraw0 vid=1A86",
        "open - not-found", "open 1 ok", "read 1 timeout", "set-output 1 ok", "get-input 1 ok",
        "write 1 ok",
        // A run of time-outs is written when it ends, after what came meanwhile elsewhere.
        "removal path=/dev/virtual/hidraw0 vid=1A86", "read 1 timeout", "read 1 gone", "close 1"};
    QCOMPARE(lines, expected);
    // Five time-outs in a row take one line; the reports are the ones that crossed.
    QCOMPARE(parsed.events[5].count, uint64_t(5));
    QVERIFY(parsed.events[5].until >= parsed.events[5].time);
    QCOMPARE(parsed.events[6].report, command);
    QCOMPARE(parsed.events[7].report, block);
    QCOMPARE(parsed.events[8].report, Poll);
    QCOMPARE(parsed.events[10].count, uint64_t(1));
    // The line keeps the time the run began, although it is written after the removal. Times in a
    // capture can therefore step back from one line to the next.
    QVERIFY(parsed.events[10].time <= parsed.events[9].time);
    QCOMPARE(QString(parsed.events[4].info.path), QString("/dev/virtual/hidraw0"));
}

void TestCapture::fileReplacesLinkAndIsPrivate()
{
    const QString victim = m_dir.filePath("victim.txt");
    QFile file(victim);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("keep me\n");
    file.close();
    const QString place = m_dir.filePath("linked.cap");
    QVERIFY(QFile::link(victim, place));

    // Creates the file at once, before any call goes through the layer; all the checks below rest
    // on that.
    std::unique_ptr<HidBackend> layer = makeCaptureLayer(makeVirtualBackend(), place.toStdString());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The link was replaced and not followed: the file it pointed to still has its old contents.
    QCOMPARE(file.readAll(), QByteArray("keep me\n"));
    const QFileInfo made(place);
    QVERIFY(!made.isSymLink());
    QVERIFY(made.isFile());
    QCOMPARE(int(made.permissions() & 0x7777),
             int(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser));
    QFile capture(place);
    QVERIFY(capture.open(QIODevice::ReadOnly));
    QVERIFY(capture.readLine().startsWith(capture::kHeader));
    // No temporary file stays behind.
    QCOMPARE(QDir(m_dir.path()).entryList({"linked.cap*"}, QDir::Files | QDir::System).size(), 1);
}

void TestCapture::fileThatCannotBeMadeIsReported_data()
{
    QTest::addColumn<QString>("place"); // in the test's folder
    QTest::addColumn<QString>("reason");
    QTest::newRow("no folder") << "missing/x.cap"
                               << "No such file or directory";
    QTest::newRow("a folder") << "."
                              << "Is a directory";
    // Never replaced by a file: at /dev/full that would be the device node.
    QTest::newRow("a FIFO") << "fifo.cap"
                            << "it is not a regular file";
}

void TestCapture::fileThatCannotBeMadeIsReported()
{
    QFETCH(QString, place);
    QFETCH(QString, reason);
    // Turns the folder's "/." into the plain folder path, as the whole message, path included, is
    // compared below.
    const QString path = QDir::cleanPath(m_dir.filePath(place));
    const bool fifo = place.startsWith("fifo");
    QVERIFY(!fifo || ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    std::unique_ptr<HidBackend> inner = makeVirtualBackend();
    // Kept because inner is moved away in the call. If no file can be made, makeCaptureLayer hands
    // back the very backend it was given, and comparing pointers proves that no layer was put
    // around it.
    HidBackend *const plain = inner.get();
    std::unique_ptr<HidBackend> layer;
    const QString errors =
        stderrOf([&] { layer = makeCaptureLayer(std::move(inner), path.toStdString()); });
    QCOMPARE(layer.get(), plain);
    QCOMPARE(errors, "MeterDesk: cannot write the HID capture \"" + path + "\": " + reason +
                         "; going on without capture.\n");
    // lstat looks at the node itself: the FIFO must still be there and not have been replaced by a
    // regular file.
    struct stat node = {};
    QVERIFY(!fifo ||
            (::lstat(QFile::encodeName(path).constData(), &node) == 0 && S_ISFIFO(node.st_mode)));
}

// The backend, and with it the capture, is chosen at the layer's first use.
void TestCapture::captureAskedForTooLate()
{
    // This call is the first use that settles the backend for the process, so the request below
    // comes too late.
    QCOMPARE(QString(mp_hid_backend_name()), QString("virtual"));
    const QString place = m_dir.filePath("late.cap");
    int result = MP_HID_OK;
    const QString errors = stderrOf([&] { result = mp_hid_capture_to(qPrintable(place)); });
    QCOMPARE(result, int(MP_HID_ERROR));
    QVERIFY2(errors.contains("\"" + place + "\" must be asked for before the first use"),
             qPrintable(errors));
    QVERIFY(!QFileInfo::exists(place));
    // A null path is an argument error even now, so it is checked before the question of being too
    // late.
    QCOMPARE(mp_hid_capture_to(nullptr), int(MP_HID_ERROR_ARGUMENT));
}

void TestCapture::replayAnswersWritesWithCapturedReads()
{
    // Two rounds of write and answer with a run of time-outs between them. The program below makes
    // its own number of reads, so the replay is driven by its writes and not by counting captured
    // time-outs.
    std::unique_ptr<HidBackend> replay =
        replayOf("130 write 1 ok id=00 len=65 data=06ABCD035E01D9\n"
                 "160 read 1 ok id=00 len=65 data=03010203\n"
                 "170 read 1 timeout count=9 until=990\n"
                 "1000 write 1 ok id=00 len=65 data=06ABCD035E01D9\n"
                 "1030 read 1 ok id=00 len=65 data=03040506\n"
                 "1100 close 1\n");
    QVERIFY(replay);
    QCOMPARE(QString(replay->name()), QString("replay"));
    // There is no enumerate or device line in this capture; the bridge is known from its open line
    // alone.
    const std::vector<mp_hid_info> infos = replay->enumerate();
    QCOMPARE(infos.size(), size_t(1));
    QCOMPARE(QString(infos[0].manufacturer), QString("Zarnik"));
    std::unique_ptr<HidMonitor> monitor = replay->openMonitor();
    QVERIFY(monitor);

    int status = MP_HID_ERROR;
    // The path in other case still finds the bridge.
    std::unique_ptr<HidDevice> device = replay->open("/DEV/VIRTUAL/HIDRAW0", &status);
    QVERIFY(device);
    QCOMPARE(int(device->info().output_report_length), 65);
    uint8_t buffer[65];
    size_t length = 0;
    // Nothing comes before the program asks for it.
    QCOMPARE(device->read(buffer, sizeof buffer, 0, &length), int(MP_HID_TIMEOUT));
    for (const Bytes &answer :
         {report({0x00, 0x03, 0x01, 0x02, 0x03}), report({0x00, 0x03, 0x04, 0x05, 0x06})}) {
        QCOMPARE(device->write(Poll.data(), Poll.size(), 100), int(MP_HID_OK));
        QCOMPARE(device->read(buffer, sizeof buffer, 1000, &length), int(MP_HID_OK));
        QCOMPARE(Bytes(buffer, buffer + length), answer);
        // The second answer is in the capture already, but it stays back until the second write
        // has been made.
        QCOMPARE(device->read(buffer, sizeof buffer, 0, &length), int(MP_HID_TIMEOUT));
    }
    // Past the capture's end the bridge is unplugged.
    QCOMPARE(device->write(Poll.data(), Poll.size(), 100), int(MP_HID_ERROR_GONE));
    QCOMPARE(device->read(buffer, sizeof buffer, 0, &length), int(MP_HID_ERROR_GONE));
    // The removal must make the monitor's descriptor readable, as a program waiting in poll()
    // would need. One event follows, and the next call finds none left.
    pollfd ready = {monitor->fd(), POLLIN, 0};
    QCOMPARE(::poll(&ready, 1, 1000), 1);
    mp_hid_event event;
    QCOMPARE(monitor->next(&event), 1);
    QCOMPARE(event.kind, int(MP_HID_REMOVAL));
    QCOMPARE(QString(event.path), QString("/dev/virtual/hidraw0"));
    QCOMPARE(monitor->next(&event), 0);
    QVERIFY(replay->enumerate().empty());
    // The capture opened the bridge once.
    QVERIFY(!replay->open("/dev/virtual/hidraw0", &status));
    QCOMPARE(status, int(MP_HID_ERROR_NOT_FOUND));
}

// Two threads raced when the capture was made: a call that comes one early is answered as the
// capture answered it, and the one passed over still is when it comes.
void TestCapture::replayTakesEarlyCallsOutOfTurn()
{
    std::unique_ptr<HidBackend> replay =
        replayOf("130 write 1 ok id=00 len=65 data=06ABCD034801C3\n"
                 "160 read 1 ok id=00 len=65 data=01AA\n"
                 "200 write 1 ok id=00 len=65 data=06ABCD035E01D9\n"
                 "230 read 1 ok id=00 len=65 data=01BB\n"
                 "300 close 1\n");
    std::unique_ptr<HidDevice> device = openBridge(*replay);
    uint8_t buffer[65];
    size_t length = 0;
    // The close is inside the lambda too, so a complaint made only when the device goes would also
    // be seen. None is expected, because both captured writes are made in the end.
    const QString errors = stderrOf([&] {
        QCOMPARE(device->write(Poll.data(), Poll.size(), 100), int(MP_HID_OK));
        QCOMPARE(device->read(buffer, sizeof buffer, 1000, &length), int(MP_HID_OK));
        // Byte 0 is the id and byte 1 the 01 in both answers; byte 2 is what tells them apart. BB
        // belongs to the second captured write, AA to the first.
        QCOMPARE(int(buffer[2]), 0xBB);
        QCOMPARE(device->write(Rel.data(), Rel.size(), 100), int(MP_HID_OK));
        QCOMPARE(device->read(buffer, sizeof buffer, 1000, &length), int(MP_HID_OK));
        QCOMPARE(int(buffer[2]), 0xAA);
        device.reset();
    });
    QVERIFY2(errors.isEmpty(), qPrintable(errors));
}

void TestCapture::replayReportsDifferingWrite()
{
    std::unique_ptr<HidBackend> replay =
        replayOf("130 write 1 ok id=00 len=65 data=06ABCD035E01D9\n"
                 "160 read 1 ok id=00 len=65 data=01AA\n"
                 "200 write 1 ok id=00 len=65 data=06ABCD035E01D9\n"
                 "230 read 1 ok id=00 len=65 data=01BB\n"
                 "300 write 1 ok id=00 len=65 data=06ABCD034801C3\n"
                 "330 read 1 ok id=00 len=65 data=01CC\n"
                 "400 close 1\n");
    std::unique_ptr<HidDevice> device = openBridge(*replay);
    uint8_t buffer[65];
    size_t length = 0;
    // Nothing in the capture matches: reported, no answer, the position stays.
    const Bytes strange = report({0x00, 0x01, 0x77});
    // The program still gets OK for the strange write, as from a bridge that took it; only the
    // message on stderr tells of the mismatch.
    QString errors = stderrOf(
        [&] { QCOMPARE(device->write(strange.data(), strange.size(), 100), int(MP_HID_OK)); });
    QVERIFY2(errors.contains("the program's write to /dev/virtual/hidraw0 differs from the "
                             "capture's write at line 3:\n"
                             "  captured id=00 len=65 data=06ABCD035E01D9\n"
                             "  written  id=00 len=65 data=0177\n"
                             "  no later call of the capture matches"),
             qPrintable(errors));
    QCOMPARE(device->read(buffer, sizeof buffer, 0, &length), int(MP_HID_TIMEOUT));

    // A call further on than one early one: reported, and the replay goes on from there.
    errors = stderrOf([&] {
        QCOMPARE(device->write(Rel.data(), Rel.size(), 100), int(MP_HID_OK));
        QCOMPARE(device->read(buffer, sizeof buffer, 1000, &length), int(MP_HID_OK));
        QCOMPARE(int(buffer[2]), 0xCC);
        QCOMPARE(device->read(buffer, sizeof buffer, 0, &length), int(MP_HID_TIMEOUT));
        device.reset();
    });
    QVERIFY2(errors.contains("  written  id=00 len=65 data=06ABCD034801C3\n"
                             "  the replay goes on from line 7.\n"),
             qPrintable(errors));
    QCOMPARE(errors.count("differs"), 1);

    // A call passed over for an early one, which never comes, is reported too.
    std::unique_ptr<HidBackend> second =
        replayOf("130 write 1 ok id=00 len=65 data=06ABCD035E01DA\n"
                 "160 read 1 ok id=00 len=65 data=01AA\n"
                 "200 write 1 ok id=00 len=65 data=06ABCD035E01D9\n"
                 "230 read 1 ok id=00 len=65 data=01BB\n");
    device = openBridge(*second);
    errors = stderrOf([&] {
        QCOMPARE(device->write(Poll.data(), Poll.size(), 100), int(MP_HID_OK));
        QCOMPARE(device->read(buffer, sizeof buffer, 1000, &length), int(MP_HID_OK));
        QCOMPARE(int(buffer[2]), 0xBB);
        QCOMPARE(device->write(Poll.data(), Poll.size(), 100), int(MP_HID_OK));
    });
    QVERIFY2(errors.contains("differs from the capture's write at line 3:\n"
                             "  captured id=00 len=65 data=06ABCD035E01DA\n"
                             "  written  id=00 len=65 data=06ABCD035E01D9\n"),
             qPrintable(errors));
}

void TestCapture::replayKeepsCapturedPace()
{
    // The answer is 1500130 less 130, or 1500000 microseconds, after the write.
    const std::string lines = "130 write 1 ok id=00 len=65 data=06ABCD035E01D9\n"
                              "1500130 read 1 ok id=00 len=65 data=01AA\n";
    for (const bool fast : {false, true}) {
        std::unique_ptr<HidBackend> replay = replayOf(lines, fast);
        std::unique_ptr<HidDevice> device = openBridge(*replay);
        uint8_t buffer[65];
        size_t length = 0;
        QCOMPARE(device->write(Poll.data(), Poll.size(), 100), int(MP_HID_OK));
        // The answer came 1.5 s after the write in the capture.
        QCOMPARE(device->read(buffer, sizeof buffer, 0, &length),
                 int(fast ? MP_HID_OK : MP_HID_TIMEOUT));
        if (!fast) {
            // Ten seconds leave ample room for the captured 1.5, even on a slow machine.
            QCOMPARE(device->read(buffer, sizeof buffer, 10000, &length), int(MP_HID_OK));
        }
        QCOMPARE(int(buffer[2]), 0xAA);
        // The capture ends without a close: the bridge then reads as unplugged.
        QCOMPARE(device->read(buffer, sizeof buffer, 10000, &length), int(MP_HID_ERROR_GONE));
    }
}

void TestCapture::replayGivesCapturedFailures()
{
    // Each line is one call that the program repeats below in the same order, with the result it
    // must get. The data A00020 is the command after its id.
    std::unique_ptr<HidBackend> replay =
        replayOf("130 set-output 1 error id=00 len=65 data=A00020\n"
                 "140 get-input 1 ok id=00 len=65 data=5A4B\n"
                 "150 get-feature 1 error id=50\n"
                 "160 write 1 gone id=00 len=65 data=06ABCD035E01D9\n"
                 "200 open - access path=/dev/virtual/hidraw0\n");
    std::unique_ptr<HidDevice> device = openBridge(*replay);
    const Bytes command = report({0x00, 0xA0, 0x00, 0x20});
    QCOMPARE(device->setOutputReport(command.data(), command.size()), int(MP_HID_ERROR));
    uint8_t buffer[65] = {0x00};
    size_t length = 0;
    QCOMPARE(device->getInputReport(buffer, sizeof buffer, &length), int(MP_HID_OK));
    QCOMPARE(length, size_t(65));
    QCOMPARE(int(buffer[1]), 0x5A);
    // The first byte names the report asked for and must be the 50 of the captured get-feature.
    buffer[0] = 0x50;
    QCOMPARE(device->getFeatureReport(buffer, sizeof buffer, &length), int(MP_HID_ERROR));
    QCOMPARE(device->write(Poll.data(), Poll.size(), 100), int(MP_HID_ERROR_GONE));
    // There is no read in the capture after the write that found the bridge gone; the device stays
    // gone for later calls.
    QCOMPARE(device->read(buffer, sizeof buffer, 0, &length), int(MP_HID_ERROR_GONE));
    // The first handle is closed before the path is opened again, as a program that reconnects
    // would do.
    device.reset();
    // The second captured open failed, and so does the second open of the replay.
    int status = MP_HID_OK;
    QVERIFY(!replay->open("/dev/virtual/hidraw0", &status));
    QCOMPARE(status, int(MP_HID_ERROR_ACCESS));
}

// refused means that no backend is returned at all. In the rows with false, the file is played up
// to the damaged line, and the message says where it stops.
void TestCapture::replayRefusesFiles_data()
{
    QTest::addColumn<QString>("content"); // "<none>": no file at all, "<folder>": a folder
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing file") << "<none>" << true << "cannot read the replay file";
    QTest::newRow("folder") << "<folder>" << true << "\" is a directory; no devices are shown";
    QTest::newRow("no header") << "hello\n" << true << "is no capture: line 1: no capture header";
    // Split after \x7F because a hex escape takes in all hex digits that follow, and the E would
    // become part of it. The 7 is the number of bytes in the two pieces together.
    QTest::newRow("binary") << QString::fromLatin1("\x7F"
                                                   "ELF\x02\x01\x01",
                                                   7)
                            << true << "is no capture";
    QTest::newRow("newer version")
        << QString::fromStdString("meterdesk-hid-capture 2\n" + OpenLine + "\n") << true
        << "\" was written by a newer version (format 2); no devices are shown";
    QTest::newRow("damaged line")
        << QString::fromStdString(Header + OpenLine +
                                  "\n130 write 1 ok id=00 len=65 data=06\n"
                                  "140 read 1 ok id=00 len=2 data=0102\n")
        << false
        << "is damaged at line 4: data does not fit the report length; the replay "
           "stops there";
    QTest::newRow("gap of more than a day")
        << QString::fromStdString(Header + OpenLine +
                                  "\n130 write 1 ok id=00 len=65 data=06\n"
                                  "9000000000000000 read 1 ok id=00 len=3 data=0102\n")
        << false << "is damaged at line 4: time 9000000000000000 is more than a day after";
}

void TestCapture::replayRefusesFiles()
{
    QFETCH(QString, content);
    QFETCH(bool, refused);
    QFETCH(QString, message);
    std::string path = m_dir.filePath("absent.cap").toStdString();
    if (content == "<folder>")
        path = m_dir.path().toStdString();
    else if (content != "<none>")
        path = writeCapture("refused.cap", content.toStdString());
    std::unique_ptr<HidBackend> replay;
    // At the captured pace, so that a gap let through would be waited out below.
    const QString errors = stderrOf([&] { replay = makeReplayBackend(path, false); });
    QCOMPARE(!replay, refused);
    // Each message must name the file, whatever the reason.
    QVERIFY2(errors.contains(QString::fromStdString(path)), qPrintable(errors));
    QVERIFY2(errors.contains(message), qPrintable(errors));
    if (refused)
        return;
    // What came before the damage is played: the bridge, its open and the first write.
    QCOMPARE(replay->enumerate().size(), size_t(1));
    std::unique_ptr<HidDevice> device = openBridge(*replay);
    const Bytes write = report({0x00, 0x06});
    QCOMPARE(device->write(write.data(), write.size(), 100), int(MP_HID_OK));
    uint8_t buffer[65];
    size_t length = 0;
    // The end of the playable part reads as an unplugged bridge, within the second allowed and not
    // as a time-out. In the row with the huge gap this also shows that the damaged line is not
    // waited for.
    QCOMPARE(device->read(buffer, sizeof buffer, 1000, &length), int(MP_HID_ERROR_GONE));
}

// Runs the tests with a core application only, so no display is needed. The moc file is included
// below because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestCapture)
#include "TestCapture.moc"
