// SPDX-License-Identifier: MIT
#include "AnalysisColumns.h"
#include "CsvExport.h"
#include "DataModel.h"
#include "DmmData.h"
#include "ExportNames.h"
#include "FileSizeLimit.h"
#include "FullFileSystem.h"
#include "ModeEntry.h"
#include "RecordFormat.h"
#include "RecordImport.h"
#include "RecordTable.h"
#include "RecordingFolder.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIdentityProxyModel>
#include <QTemporaryDir>
#include <QtTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Exports measurement tables to CSV and checks the bytes, the result code and the reason text that
// come back, for good runs and for those stopped by a full disk, a cancel or a cleared table. Most
// tests fill m_model with readings from record(), export it into m_dir or to a device, and compare
// what readAll() finds with this header plus hand-written lines. QtTest calls init() before each
// data row, so the model starts empty, while m_dir and the files in it last as long as the test
// object. The later tests cover the names proposed for exports, the time texts and the optional
// analysis columns.
const QByteArray header = "No.,Date/Time,Function,Range,Value,Unit\n";

// The date and minute are fixed so that the expected lines can be plain literals; second 7 gives
// 09:26:07. The second must stay within 0 to 59, as QTime is invalid beyond that, so callers with
// many rows pass i % 60 or leave it at 0.
std::unique_ptr<DmmData> record(const QString &function, const QString &range, const QString &value,
                                const QString &unit, int second = 0)
{
    return textReading(QDateTime(QDate(2026, 3, 14), QTime(9, 26, second)), function, range, value,
                       unit);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened yields a marker text, since an empty result would look the same
    // as a file that exists but is empty.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<cannot read>");
    return file.readAll();
}

// A device that takes `room` bytes and then fails every write, as a full disk does.
class FullDevice : public QIODevice
{
public:
    // Opened here because the export refuses a device that is not open for writing.
    explicit FullDevice(qint64 room) : m_room(room) { open(QIODevice::WriteOnly); }
    QByteArray taken;

protected:
    // QIODevice leaves readData() pure virtual, so it has to exist even though the device is
    // opened for writing only.
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 length) override
    {
        // A block is taken whole or not at all, so taken cannot grow beyond m_room. With room for
        // 1052672 bytes, a first block of 1048576 fits and leaves 4096, and any block longer than
        // that is refused.
        if (length > m_room - taken.size()) {
            // Set before the -1 is returned, because this is the text deviceWriteFailures()
            // expects to get back as the reason of the failed export.
            setErrorString(QStringLiteral("No room left on the device"));
            return -1;
        }
        taken.append(data, int(length));
        return length;
    }

private:
    qint64 m_room;
};

} // namespace

// QtTest runs the private slots in the order declared here and pairs each test with the slot of
// the same name plus _data, so the two must be renamed together. init() is called by its name and
// is no test of its own. Helpers belong in the plain private section, or they would be run as
// tests.
class TestCsvExport : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void emptyTableGivesTheHeaderOnly();
    void cellsAsDisplayed_data();
    void cellsAsDisplayed();
    void exportingAgainReplacesTheContent();
    void failures_data();
    void failures();
    void deviceWriteFailures_data();
    void deviceWriteFailures();
    void failedPieceWithNothingAfterIt();
    void deviceGetsWhatTheFileGets();
    void unfinishedExportKeepsTheOldFile_data();
    void unfinishedExportKeepsTheOldFile();
    void savedRunOnAFullDisk_data();
    void savedRunOnAFullDisk();
    void anotherUsersFileIsNotReplaced();
    void linkIsNotFollowed();
    void fifoWithoutReaderIsRefused();
    void newFileIsTheUsersAlone();
    void quoting_data();
    void quoting();
    void quotedFieldKeepsTheColumns();
    void formulasAreGuardedBothWays_data();
    void formulasAreGuardedBothWays();
    void progressAndCancel();
    void tableClearedDuringExportFails();
    void directRowsMatchDisplayedCells_data();
    void directRowsMatchDisplayedCells();
    void timeTextsInSequence();
    void suffix_data();
    void suffix();
    void chartImages_data();
    void chartImages();
    void analysisColumns_data();
    void analysisColumns();
    void recordingName_data();
    void recordingName();

private:
    // Only joins the names; neither the file nor a folder in between is created, which
    // failures_data() relies on for its missing folder.
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Built with the test object and not in init(), since the data functions call path() before
    // init() has run for their rows. The folder and its content are removed when the object is
    // destroyed, so tests must use different file names or expect to overwrite.
    QTemporaryDir m_dir;
    std::unique_ptr<DataModel> m_model;
};

void TestCsvExport::init()
{
    // When this check fails, QtTest does not run the test function that was to follow, so no test
    // works with a folder that could not be created.
    QVERIFY(m_dir.isValid());
    // A new model for each data row drops the rows of the one before, and the first record
    // appended is numbered 1 in the file again.
    m_model = std::make_unique<DataModel>(recordColumns());
}

void TestCsvExport::emptyTableGivesTheHeaderOnly()
{
    const QString file = path("empty.csv");
    QVERIFY(exportCsv(m_model.get(), file));
    // With no rows the file still gets its title line and the line end after it, and nothing more.
    QCOMPARE(readAll(file), header);
}

void TestCsvExport::cellsAsDisplayed_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("range");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("unit");
    // The expected line begins with 1 because each case exports a single row. Non-ASCII characters
    // are spelled as bytes, and the literal for µA is split after \xb5 because the A is a hex
    // digit and would otherwise be read as part of the escape.
    QTest::addColumn<QByteArray>("line");

    // The symbols as UTF-8, the value text with its blanks and digits untouched.
    QTest::newRow("ohm") << "RES"
                         << "600.0"
                         << " 12.34"
                         << "kΩ"
                         << QByteArray("1,2026-03-14 09:26:00,RES,600.0, 12.34,k\xce\xa9\n");
    QTest::newRow("celsius") << "TEMP"
                             << "1000"
                             << "0023"
                             << "℃"
                             << QByteArray("1,2026-03-14 09:26:00,TEMP,1000,0023,\xe2\x84\x83\n");
    QTest::newRow("fahrenheit") << "TEMP"
                                << "1832"
                                << "-0.4"
                                << "℉"
                                << QByteArray(
                                       "1,2026-03-14 09:26:00,TEMP,1832,-0.4,\xe2\x84\x89\n");
    QTest::newRow("ac+dc") << "AC+DC: AC"
                           << "6.000"
                           << "5.003"
                           << "V" << QByteArray("1,2026-03-14 09:26:00,AC+DC: AC,6.000,5.003,V\n");
    QTest::newRow("overload") << "DCV"
                              << "60.00"
                              << "-OL"
                              << "mV" << QByteArray("1,2026-03-14 09:26:00,DCV,60.00,-OL,mV\n");
    // Written through the encoder: quotes around a text with a comma, a pair of surrogates.
    QTest::newRow("quoted symbol") << "DIODE, 1"
                                   << "µA"
                                   << "0.512"
                                   << "Ω"
                                   << QByteArray("1,2026-03-14 09:26:00,\"DIODE, 1\",\xc2\xb5"
                                                 "A,0.512,\xce\xa9\n");
    // The character takes two UTF-16 units in the QString but must come out as one sequence of
    // four bytes. Encoding the two halves on their own would give six bytes that are not valid
    // UTF-8.
    QTest::newRow("beyond the BMP") << "RES"
                                    << "600.0"
                                    << " 1.000"
                                    << "k\U0001D6FA"
                                    << QByteArray("1,2026-03-14 09:26:00,RES,600.0, 1.000,k"
                                                  "\xf0\x9d\x9b\xba\n");
    // Empty cells keep their commas and get no quotes: five commas still separate six fields, so a
    // reader finds the same columns in each row.
    QTest::newRow("empty cells") << "NCV"
                                 << ""
                                 << ""
                                 << "" << QByteArray("1,2026-03-14 09:26:00,NCV,,,\n");
}

void TestCsvExport::cellsAsDisplayed()
{
    QFETCH(QString, function);
    QFETCH(QString, range);
    QFETCH(QString, value);
    QFETCH(QString, unit);
    QFETCH(QByteArray, line);

    m_model->appendRecord(*record(function, range, value, unit));
    // The data rows share this file name, so from the second row on the export also has to replace
    // what the row before wrote.
    const QString file = path("cells.csv");
    QVERIFY(exportCsv(m_model.get(), file));
    // No byte-order mark, no carriage return.
    QCOMPARE(readAll(file), header + line);
}

void TestCsvExport::exportingAgainReplacesTheContent()
{
    for (int i = 0; i < 3; ++i)
        m_model->appendRecord(*record("DCV", "6.000", QString::number(i), "V", i));
    const QString file = path("twice.csv");
    QVERIFY(exportCsv(m_model.get(), file));
    // Four line ends: the header and three rows.
    QCOMPARE(readAll(file).count('\n'), 4);

    // The second export is shorter than the first, so bytes left over from the old content would
    // show up in the comparison. Numbering starts at 1 again after the clear, although the file
    // had rows up to 3 before.
    m_model->clearRecords();
    m_model->appendRecord(*record("ACV", "600.0", "230.1", "V", 7));
    QVERIFY(exportCsv(m_model.get(), file));
    QCOMPARE(readAll(file), header + "1,2026-03-14 09:26:07,ACV,600.0,230.1,V\n");
}

void TestCsvExport::failures_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("rows");

    // The export does not create missing folders; it has to report a failure instead.
    QTest::newRow("missing folder") << path("no/such/folder/x.csv") << 1;
    QTest::newRow("a folder") << m_dir.path() << 1;
}

void TestCsvExport::failures()
{
    QFETCH(QString, target);
    QFETCH(int, rows);
    for (int i = 0; i < rows; ++i)
        m_model->appendRecord(*record("DCV", "6.000", "1.000", "V"));
    // Both entrances are tried on the same target: the plain call that tells only success or not,
    // and the class that also gives a result code and a reason. The wording of the reason comes
    // from the system and differs by case, so it only has to be there.
    QVERIFY(!exportCsv(m_model.get(), target));
    QString reason;
    QCOMPARE(CsvExport(m_model.get()).write(target, &reason), CsvExport::Failed);
    QVERIFY(!reason.isEmpty());
}

void TestCsvExport::deviceWriteFailures_data()
{
    QTest::addColumn<int>("room");
    QTest::addColumn<int>("rows");

    // The write fails when the buffer reaches the device.
    QTest::newRow("header only") << 0 << 0;
    // 5000 rows make 213933 bytes with the header, well below the 1 MiB piece, so nothing reaches
    // the device until the last write.
    QTest::newRow("many rows") << 0 << 5000;
    // The first piece fails while the next one is built.
    QTest::newRow("past one write") << 0 << 60000;
    // The first piece gets through, the second fails.
    QTest::newRow("second piece") << (1 << 20) + 4096 << 120000;
}

void TestCsvExport::deviceWriteFailures()
{
    // The row counts decide which write fails. 60000 rows give about 2.6 MB, so a full piece goes
    // out while rows are still being built; 120000 rows give about 5.3 MB, and with room for 1 MiB
    // and 4096 bytes the first piece fits and the second does not.
    QFETCH(int, room);
    QFETCH(int, rows);
    for (int i = 0; i < rows; ++i)
        m_model->appendRecord(*record("DCV", "6.000", "1.000", "V"));
    FullDevice device(room);
    QString reason;
    QCOMPARE(CsvExport(m_model.get()).write(&device, &reason), CsvExport::Failed);
    // The device's own error text must come through unchanged, also when the failing write
    // happened on the other thread.
    QCOMPARE(reason, QStringLiteral("No room left on the device"));
    QVERIFY(device.taken.size() <= room);
    // The device belongs to the caller, so the export must leave it open even after a failure.
    QVERIFY(device.isOpen());
}

void TestCsvExport::failedPieceWithNothingAfterIt()
{
    // Rows until the last one ends the first 1 MiB piece: that piece is written on the other
    // thread and no last write follows whose own failure would tell.
    qint64 bytes = header.size();
    // The size is tested before each append, so the loop ends with the first row that reaches
    // 1048576 bytes. That is row 24083, with a total of 1048586 bytes, ten over the mark. The
    // counter starts at 1 because it stands for the number printed in the row.
    for (int row = 1; bytes < (1 << 20); ++row) {
        m_model->appendRecord(*record("DCV", "6.000", "1.000", "V"));
        // A line is the digits of its row number plus 39 fixed bytes. The literal has to match the
        // record appended above; a changed value or unit there would move the end of the piece.
        bytes += QByteArray::number(row).size() +
                 int(strlen(",2026-03-14 09:26:00,DCV,6.000,1.000,V\n"));
    }
    const QString file = path("one-piece.csv");
    QVERIFY(exportCsv(m_model.get(), file));
    // Confirms the count made in the loop. If the real lines were longer or shorter, the last row
    // would not end the piece and the failure below would test something else.
    QCOMPARE(QFileInfo(file).size(), bytes);
    FullDevice full(0);
    // The reason is left out here, as the argument is optional; only the result matters. An export
    // that forgot to collect the outcome of its background write would return Written.
    QCOMPARE(CsvExport(m_model.get()).write(&full), CsvExport::Failed);
}

void TestCsvExport::deviceGetsWhatTheFileGets()
{
    // Enough rows for several pieces, with a field that needs quoting.
    for (int i = 0; i < 60000; ++i)
        m_model->appendRecord(*record("DCV", "6.000", QString::number(i), "V, DC", i % 60));
    const QString file = path("device.csv");
    QVERIFY(exportCsv(m_model.get(), file));
    QBuffer buffer;
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QCOMPARE(CsvExport(m_model.get()).write(&buffer), CsvExport::Written);
    // Guards the test itself: more than 2 MiB means that at least three pieces were joined. The
    // rows here give 2977824 bytes.
    QVERIFY(buffer.data().size() > 2 * (1 << 20));
    // The device and the file must get identical bytes, whichever way the pieces are written out.
    QCOMPARE(buffer.data(), readAll(file));

    // A device not open for writing is refused.
    QBuffer closed;
    QCOMPARE(CsvExport(m_model.get()).write(&closed), CsvExport::Failed);
}

void TestCsvExport::unfinishedExportKeepsTheOldFile_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("rows");
    // The result is carried as an int so that the enum needs no metatype declaration to be used in
    // a test table.
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("reason");
    // A file size limit fails the writes as a full disk does, on a plain file; a small export
    // fails only when its last bytes reach the file.
    QTest::newRow("write fails") << "limit" << 20000 << int(CsvExport::Failed)
                                 << qt_error_string(EFBIG);
    QTest::newRow("small, write fails")
        << "limit" << 38 << int(CsvExport::Failed) << qt_error_string(EFBIG);
    QTest::newRow("full disk") << "full" << 20000 << int(CsvExport::Failed)
                               << qt_error_string(ENOSPC);
    QTest::newRow("small, full disk")
        << "full" << 38 << int(CsvExport::Failed) << qt_error_string(ENOSPC);
    // The clear happens inside the progress call, between two groups of rows, so the writer has to
    // notice on its own that the rows it was reading are gone.
    QTest::newRow("table cleared meanwhile")
        << "clear" << 20000 << int(CsvExport::Failed) << "The table was cleared meanwhile.";
    // A cancel is the user's wish and not an error, so the reason stays empty.
    QTest::newRow("cancelled") << "cancel" << 20000 << int(CsvExport::Cancelled) << QString();
}

void TestCsvExport::unfinishedExportKeepsTheOldFile()
{
    QFETCH(QString, how);
    QFETCH(int, rows);
    QFETCH(int, result);
    QFETCH(QString, reason);

    // A folder of its own for each row, because the test ends by listing the whole folder and
    // m_dir holds the files of other tests.
    QTemporaryDir dir;
    // Declared after dir and so destroyed before it: the file system sits in a folder inside dir
    // and has to go before dir removes its content.
    std::unique_ptr<FullFileSystem> disk;
    if (how == QLatin1String("full")) {
        disk = std::make_unique<FullFileSystem>(dir.filePath(QStringLiteral("disk")));
        if (!disk->isMounted())
            QSKIP("no file system can be mounted here (needs root)");
    }
    const QString folder = disk ? disk->folder() : dir.path();
    const QString file = folder + QStringLiteral("/old.csv");
    const QByteArray old = header + "1,2026-03-14 09:26:00,DCV,6.000,1.000,V\n";
    {
        // The inner block closes the file, which flushes the old content to the disk before the
        // disk is filled up.
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(old), qint64(old.size()));
    }
    QStringList entries = {QStringLiteral("old.csv")};
    if (disk) {
        // Filled only after old.csv is in place, or there would be no room left to write it. The
        // filler then belongs to the expected listing, and goes first because the lists are
        // compared in order.
        QVERIFY(disk->fill());
        entries.prepend(FullFileSystem::fillerName());
    }
    for (int i = 0; i < rows; ++i)
        m_model->appendRecord(*record("DCV", "6.000", QString::number(i), "V"));

    CsvExport writer(m_model.get());
    // The callback runs after each 1000 rows, so the tables of 38 rows finish without a call. That
    // does no harm, as those rows fail by the limit or the full disk and not by the callback.
    writer.setProgress(
        [&](int, int) {
            if (how == QLatin1String("clear"))
                m_model->clearRecords();
            return how != QLatin1String("cancel");
        },
        1000);
    QString told;
    int written = 0;
    if (how == QLatin1String("limit")) {
        // The limit object lives only in this block, around the single write, so that the checks
        // and the test output that follow are not made under it.
        FileSizeLimit limit(64);
        QVERIFY(limit.isSet());
        written = writer.write(file, &told);
    } else {
        written = writer.write(file, &told);
    }

    QCOMPARE(written, result);
    QCOMPARE(told, reason);
    // The old file must be the same to the last byte, and the listing must show no temporary file
    // next to it, not even a hidden one.
    QCOMPARE(readAll(file), old);
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             entries);
}

void TestCsvExport::savedRunOnAFullDisk_data()
{
    QTest::addColumn<bool>("mounted"); // else a file size limit
    QTest::addColumn<QString>("reason");

    QTest::newRow("file size limit") << false << qt_error_string(EFBIG);
    QTest::newRow("full disk") << true << qt_error_string(ENOSPC);
}

void TestCsvExport::savedRunOnAFullDisk()
{
    QFETCH(bool, mounted);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    // Created for both rows because its folder is where the recordings go in either case. Only the
    // full disk row insists on a real mount, so the size limit row also runs without root.
    FullFileSystem disk(dir.filePath(QStringLiteral("recordings")));
    if (mounted && !disk.isMounted())
        QSKIP("no file system can be mounted here (needs root)");
    // The row index doubles as the second; 38 rows stay below 60.
    for (int i = 0; i < 38; ++i)
        m_model->appendRecord(*record("ACV", "6.000", QString::number(i), "V", i));
    const RecordingFolder recordings(disk.folder());
    const QDateTime first(QDate(2026, 3, 14), QTime(9, 26));
    QString error;
    QString saved;
    if (mounted) {
        QVERIFY(disk.fill());
        saved = recordings.save(m_model.get(), first, QStringLiteral("ACV"), &error);
    } else {
        FileSizeLimit limit(64);
        QVERIFY(limit.isSet());
        saved = recordings.save(m_model.get(), first, QStringLiteral("ACV"), &error);
    }
    // Never a file that looks saved: nothing is left in the folder but the filler.
    QCOMPARE(saved, QString());
    QCOMPARE(error, reason);
    // Hidden entries are listed too, so a temporary file left by the failed save would be found.
    // The filler is taken out of the list before the comparison because it is there only on the
    // full disk.
    QStringList left =
        QDir(disk.folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    left.removeAll(FullFileSystem::fillerName());
    QCOMPARE(left, QStringList());

    // With room again the same run is saved.
    if (mounted)
        QVERIFY(QFile::remove(disk.folder() + '/' + FullFileSystem::fillerName()));
    saved = recordings.save(m_model.get(), first, QStringLiteral("ACV"), &error);
    QVERIFY2(!saved.isEmpty(), qPrintable(error));
    // The header and 38 rows: the failed try took nothing away from the table.
    QCOMPARE(readAll(saved).count('\n'), 39);
}

void TestCsvExport::anotherUsersFileIsNotReplaced()
{
    // Giving a file away needs root, and root is also what makes the test strict: file permissions
    // do not stop root from writing, so the refusal has to come from a check of the owner.
    if (::geteuid() != 0)
        QSKIP("only root can give a file to another user");
    const QString file = path("theirs.csv");
    const QByteArray theirs = "their own\n";
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(theirs), qint64(theirs.size()));
    }
    const uid_t other = 65534;
    // Done after the block above has closed the file, so its content is complete before the owner
    // changes.
    QCOMPARE(::chown(QFile::encodeName(file).constData(), other, other), 0);
    m_model->appendRecord(*record("DCV", "6.000", "1.000", "V"));

    QString reason;
    QCOMPARE(CsvExport(m_model.get()).write(file, &reason), CsvExport::Failed);
    // getpwuid() returns null for a number without an account, and the message is then expected to
    // show the bare number. The returned entry lives in static memory that a later call may
    // overwrite, so the name is copied out at once.
    const passwd *owner = ::getpwuid(other);
    const QString name = owner ? QString::fromLocal8Bit(owner->pw_name) : QString::number(other);
    QCOMPARE(reason, "It belongs to the user " + name + '.');
    QCOMPARE(readAll(file), theirs);
    QCOMPARE(QFileInfo(file).ownerId(), other);
    // The wildcard also catches a temporary file that was named after the target with something
    // appended.
    QCOMPARE(QDir(m_dir.path()).entryList(QStringList{"theirs.csv*"}, QDir::Files | QDir::Hidden),
             QStringList{"theirs.csv"});
}

void TestCsvExport::linkIsNotFollowed()
{
    const QString target = path("target.csv");
    const QString link = path("link.csv");
    {
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("kept\n");
    }
    // The first argument is the file pointed at, the second the link to be created.
    QVERIFY(QFile::link(target, link));
    m_model->appendRecord(*record("DCV", "6.000", "1.000", "V"));
    QString reason;
    QCOMPARE(CsvExport(m_model.get()).write(link, &reason), CsvExport::Failed);
    QVERIFY(!reason.isEmpty());
    // Neither end may change: the target keeps its content, and the link is still a link to it and
    // was not replaced by a plain file.
    QCOMPARE(readAll(target), QByteArray("kept\n"));
    QCOMPARE(QFileInfo(link).symLinkTarget(), target);
}

void TestCsvExport::fifoWithoutReaderIsRefused()
{
    // Opened for writing, a FIFO waits for a reader: the export must not wait with it.
    const QString fifo = path("fifo.csv");
    // The FIFO is created with no reader at the other end, the case in which an ordinary open for
    // writing blocks and would hang the whole test run.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    m_model->appendRecord(*record("DCV", "6.000", "1.000", "V"));
    QString reason;
    QCOMPARE(CsvExport(m_model.get()).write(fifo, &reason), CsvExport::Failed);
    QCOMPARE(reason, QStringLiteral("No program reads the FIFO."));
    // The FIFO must still be there as a FIFO; an export that renamed a finished file over it would
    // leave a plain file.
    QVERIFY(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile());
}

void TestCsvExport::newFileIsTheUsersAlone()
{
    // No other test uses this name, so the permissions seen are those given at creation and not
    // taken over from an older file.
    const QString file = path("private.csv");
    QVERIFY(exportCsv(m_model.get(), file));
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    const QFileDevice::Permissions mode = QFileInfo(file).permissions();
    // The single & binds tighter than &&, so each permission is tested on its own. The second
    // check then asks that none of the six bits for group and others is set.
    QVERIFY(mode & QFileDevice::ReadOwner && mode & QFileDevice::WriteOwner);
    QVERIFY(!(mode & others));
}

void TestCsvExport::quoting_data()
{
    // A field is quoted only when it holds a comma, a quote or a line break, and each quote inside
    // is doubled. Other texts pass as they are, blanks at the ends included.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("field");

    QTest::newRow("plain") << "DCV"
                           << "DCV";
    QTest::newRow("blanks stay") << " 1.0 "
                                 << " 1.0 ";
    QTest::newRow("comma") << "1,5"
                           << "\"1,5\"";
    // The inner quote becomes two and one is added at each end, so 5" scale ends up with four
    // quote characters.
    QTest::newRow("quote") << "5\" scale"
                           << "\"5\"\" scale\"";
    // With a quote as the first character, the opening quote and the doubled one stand together,
    // which gives three in a row.
    QTest::newRow("both") << "\"a\",b"
                          << "\"\"\"a\"\",b\"";
    QTest::newRow("line break") << "two\nlines"
                                << "\"two\nlines\"";
    QTest::newRow("empty") << ""
                           << "";
    // The apostrophe is put in front first and the quotes go around the result, so it ends up
    // inside them. The other order would put it before the opening quote and break the field.
    QTest::newRow("formula, quoted") << "=1,2"
                                     << "\"'=1,2\"";
    // A carriage return counts twice: as a first character it calls for the apostrophe, and as a
    // line break for the quotes.
    QTest::newRow("carriage return first") << "\rx"
                                           << "\"'\rx\"";
}

void TestCsvExport::quoting()
{
    QFETCH(QString, text);
    QFETCH(QString, field);
    // field() is called on the class, without a model or a file, so these cases test the text rule
    // alone.
    QCOMPARE(CsvExport::field(text), field);
}

void TestCsvExport::quotedFieldKeepsTheColumns()
{
    m_model->appendRecord(*record("Temp, probe \"K\"", "1,000", "23", "℃"));
    const QString file = path("quoted.csv");
    QVERIFY(exportCsv(m_model.get(), file));
    // The three quotes after K are the doubled quote of the text and then the one that closes the
    // field.
    QCOMPARE(readAll(file), header + "1,2026-03-14 09:26:00,\"Temp, probe \"\"K\"\"\",\"1,000\",23,"
                                     "\xe2\x84\x83\n");
}

void TestCsvExport::formulasAreGuardedBothWays_data()
{
    // The expected rule: a text that starts with =, +, @ or a tab gets the apostrophe in any case,
    // one that starts with - only if it also holds a character such as |, ( or !. Without that
    // distinction, ordinary negative readings would be turned into text.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("field");

    // What a spreadsheet would run gets an apostrophe in front.
    QTest::newRow("=") << "=HYPERLINK(\"http://x\")"
                       << QByteArray("\"'=HYPERLINK(\"\"http://x\"\")\"");
    QTest::newRow("+") << "+1" << QByteArray("'+1");
    QTest::newRow("@") << "@SUM(A1)" << QByteArray("'@SUM(A1)");
    QTest::newRow("tab") << "\tx" << QByteArray("'\tx");
    QTest::newRow("- with |") << "-cmd|' /C calc'!A0" << QByteArray("'-cmd|' /C calc'!A0");
    QTest::newRow("- with (") << "-SUM(A1)" << QByteArray("'-SUM(A1)");
    QTest::newRow("- with !") << "-A!1" << QByteArray("'-A!1");
    // An apostrophe before such a text too, or it would lose its own on the way back.
    QTest::newRow("apostrophe before a formula") << "'=1" << QByteArray("''=1");
    // The meter's own texts as the model displays them.
    QTest::newRow("dash") << "-" << QByteArray("-");
    QTest::newRow("dashes") << "----" << QByteArray("----");
    QTest::newRow("overload") << "-OL" << QByteArray("-OL");
    // Has to stay bare so that a spreadsheet still reads it as a number.
    QTest::newRow("negative value") << "-1.234" << QByteArray("-1.234");
    // What follows the apostrophe is no formula, so nothing is added, and the import must not
    // strip it either.
    QTest::newRow("apostrophe alone") << "'5" << QByteArray("'5");
    // Only the start of the text counts; an equals sign further on does not make it a formula.
    QTest::newRow("= later") << "a=b" << QByteArray("a=b");
}

void TestCsvExport::formulasAreGuardedBothWays()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, field);
    // In every column that holds text: the kind's texts and the value take different roads.
    m_model->appendRecord(*record(text, "6.000", text, text));
    const QString file = path("formula.csv");
    QVERIFY(exportCsv(m_model.get(), file));
    QCOMPARE(readAll(file),
             header + "1,2026-03-14 09:26:00," + field + ",6.000," + field + "," + field + "\n");
    // A line built directly must follow the same rule as the export. With a single field it is
    // just the field and its line end.
    QCOMPARE(CsvLine::of({text}), field + "\n"); // meterlog's lines

    // The way back: the import has to remove exactly the apostrophe that the export added. '=1 is
    // written as ''=1 and must return as '=1, not as =1.
    RecordImport importer;
    QCOMPARE(importer.read(file), RecordImport::Read);
    const RecordStore back = importer.takeRecords();
    // A failed comparison leaves the test function, so row(0) below is not read from an empty
    // store.
    QCOMPARE(back.size(), 1);
    QCOMPARE(back.row(0).functionText(), text);
    QCOMPARE(back.row(0).valueText(), text);
    QCOMPARE(back.row(0).unitText(), text);
}

void TestCsvExport::progressAndCancel()
{
    for (int i = 0; i < 25; ++i)
        m_model->appendRecord(*record("DCV", "6.000", QString::number(i), "V"));
    const QString file = path("progress.csv");

    QList<QPair<int, int>> calls;
    CsvExport writer(m_model.get());
    // With a step of 10 and 25 rows the callback is called at 10 and 20. The last five rows bring
    // no call of their own, so a caller cannot wait for done to equal total.
    writer.setProgress(
        [&calls](int done, int total) {
            calls.append({done, total});
            return true;
        },
        10);
    QCOMPARE(writer.write(file), CsvExport::Written);
    QCOMPARE(calls, (QList<QPair<int, int>>{{10, 25}, {20, 25}}));
    QCOMPARE(readAll(file).count('\n'), 26);

    // Replaces the first callback on the same writer. Returning false at the tenth row ends the
    // export, and the file keeps the 26 lines from before.
    writer.setProgress([](int, int) { return false; }, 10);
    QCOMPARE(writer.write(file), CsvExport::Cancelled);
    QCOMPARE(readAll(file).count('\n'), 26); // as the export before left it
}

void TestCsvExport::tableClearedDuringExportFails()
{
    for (int i = 0; i < 30; ++i)
        m_model->appendRecord(*record("DCV", "6.000", QString::number(i), "V"));
    CsvExport writer(m_model.get());
    // The record flow clears the table when the function changes while the export runs.
    writer.setProgress(
        [this](int, int) {
            // One new row is added right after the clear, so the table is not empty when the
            // writer goes on. A check for an empty table would miss this; the writer has to notice
            // the clear itself.
            m_model->clearRecords();
            m_model->appendRecord(*record("ACV", "600.0", "1", "V"));
            return true;
        },
        10);
    QCOMPARE(writer.write(path("cleared.csv")), CsvExport::Failed);

    // Rows recorded meanwhile are written with the others.
    m_model->clearRecords();
    for (int i = 0; i < 10; ++i)
        m_model->appendRecord(*record("DCV", "6.000", QString::number(i), "V"));
    // The same writer is used again after its failure, so nothing of the aborted run may stick to
    // it.
    writer.setProgress(
        [this](int done, int) {
            // The call at row 10 comes when the table seems finished. The writer must look at the
            // row count again after it, or the row appended here would be lost. The condition
            // holds once, so the table does not keep growing.
            if (done == 10)
                m_model->appendRecord(*record("DCV", "6.000", "late", "V"));
            return true;
        },
        10);
    const QString file = path("grown.csv");
    QCOMPARE(writer.write(file), CsvExport::Written);
    QVERIFY(readAll(file).endsWith("11,2026-03-14 09:26:00,DCV,6.000,late,V\n"));
}

void TestCsvExport::directRowsMatchDisplayedCells_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("unit");
    // Rows after the second are this far apart, and cycle through this many combinations of
    // function and range texts.
    QTest::addColumn<int>("stepMs");
    // Combination 0 uses the function as given and range 600; the others append their number to
    // the function and take it modulo 5 as the range.
    QTest::addColumn<int>("combinations");

    const QDateTime usual(QDate(2026, 3, 14), QTime(9, 26, 5));
    QTest::newRow("plain") << 6 << 3 << usual << "DCV"
                           << "1.234"
                           << "V" << 1000 << 1;
    QTest::newRow("symbols") << 6 << 2 << usual << "RES"
                             << "-OL"
                             << "kΩ" << 1000 << 1;
    QTest::newRow("quoted") << 6 << 2 << usual << "Temp, \"K\""
                            << "1,5"
                            << "℃" << 1000 << 1;
    QTest::newRow("line break") << 6 << 1 << usual << "two\nlines"
                                << "\r"
                                << "" << 1000 << 1;
    // Years with more or fewer than four digits do not fit a fixed date layout, so a fast way of
    // writing the time has to step aside for them.
    QTest::newRow("outside the calendar's four digits")
        << 6 << 1 << QDateTime(QDate(12026, 1, 2), QTime(3, 4, 5)) << "DCV"
        << "0"
        << "V" << 1000 << 1;
    QTest::newRow("short year") << 6 << 1 << QDateTime(QDate(987, 6, 5), QTime(23, 59, 59)) << "DCV"
                                << "0"
                                << "V" << 1000 << 1;
    // An invalid time gives an empty text, so the field must be empty in both files.
    QTest::newRow("no time") << 6 << 1 << QDateTime() << "DCV"
                             << "0"
                             << "V" << 1000 << 1;
    // The second row is one day later, at 2027-01-01 23:59:59, so year, month and day all change
    // between two neighbouring rows.
    QTest::newRow("midnight, new year")
        << 6 << 2 << QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59)) << "DCV"
        << "0"
        << "V" << 1000 << 1;
    QTest::newRow("a column more") << 7 << 2 << usual << "DCV"
                                   << "1"
                                   << "V" << 1000 << 1;
    QTest::newRow("fewer columns") << 3 << 2 << usual << "DCV"
                                   << "1"
                                   << "V" << 1000 << 1;
    QTest::newRow("a very long field") << 6 << 2 << usual << QString(5000, QLatin1Char('x')) << "1"
                                       << "V" << 1000 << 1;
    // More than one piece of the file: the pieces join without a gap or a repeat.
    QTest::newRow("past one write") << 6 << 40000 << usual << "DCV"
                                    << "12.345"
                                    << "mV" << 1000 << 1;
    // The third row is at 09:59:59.360 and the sixth at 10:00:00.050, so some rows share a second
    // and the run passes a full hour. A time text kept from the row before may be reused only
    // while the second is the same.
    QTest::newRow("several rows a second")
        << 6 << 50 << QDateTime(QDate(2026, 3, 14), QTime(9, 59, 58, 900)) << "DCV"
        << "1"
        << "V" << 230 << 1;
    // Each row from the third on is 700 ms earlier than the one before, so a shortcut that expects
    // time to move forward would give wrong texts.
    QTest::newRow("going back in time") << 6 << 200 << usual << "DCV"
                                        << "1"
                                        << "V" << -700 << 1;
    // More combinations than are kept ready, some quoted or beyond ASCII.
    QTest::newRow("many combinations") << 6 << 500 << usual << "Ω, \"x\""
                                       << "1"
                                       << "℃" << 1000 << 37;
}

void TestCsvExport::directRowsMatchDisplayedCells()
{
    QFETCH(int, columns);
    QFETCH(int, rows);
    QFETCH(QDateTime, time);
    QFETCH(QString, function);
    QFETCH(QString, value);
    QFETCH(QString, unit);
    QFETCH(int, stepMs);
    QFETCH(int, combinations);

    QList<TableColumn> titles = recordColumns();
    // The standard columns are cut from the end or filled up with extra ones. This also tries
    // tables that do not have the usual six columns, where a writer made for these must not assume
    // them.
    while (titles.size() > columns)
        titles.removeLast();
    while (titles.size() < columns)
        titles.append({"Extra", 1});
    DataModel model(titles);
    for (int i = 0; i < rows; ++i) {
        // With 37 combinations, row index 38 gives combination 1 and so range 1, while index 43
        // gives combination 6, which has range 1 again but another function.
        const int combination = i % combinations;
        const std::unique_ptr<DmmData> data =
            combination == 0 ? record(function, "600", value, unit)
                             : record(function + QString::number(combination),
                                      QString::number(combination % 5), value, unit);
        // One day passes between the rows here, stepMs further down.
        data->setTime(i < 2 ? time.addDays(i) : time.addMSecs(qint64(i) * stepMs));
        model.appendRecord(*data);
    }
    // The proxy is no row source, so the writer asks it for every displayed cell.
    QIdentityProxyModel displayed;
    displayed.setSourceModel(&model);

    const QString direct = path("direct.csv");
    const QString cells = path("cells.csv");
    QVERIFY(exportCsv(&model, direct));
    QVERIFY(exportCsv(&displayed, cells));
    const QByteArray expected = readAll(cells);
    // Makes sure that the reference itself is complete, since two files with the same gap would
    // compare equal. The header adds one line end, and a function with a line break adds one more
    // per row: one row gives three.
    QCOMPARE(expected.count('\n'), rows + 1 + (function.contains('\n') ? rows : 0));
    QCOMPARE(readAll(direct), expected);
}

void TestCsvExport::timeTextsInSequence()
{
    // Times in the order an export may meet them: each text stands on its own.
    const QDateTime base(QDate(2026, 3, 14), QTime(23, 58, 59, 400));
    // The steps test each way a remembered text could go wrong: the same second again, the next
    // second, the next minute, past midnight to 00:00:00, an hour back, a repeat a day later, a
    // five-digit year, no time at all, and times in UTC or with an offset.
    const QList<QDateTime> times = {
        base,
        base.addMSecs(300),
        base.addSecs(1),
        base.addSecs(60),
        base.addSecs(61),
        base.addSecs(62),
        base.addSecs(-3600),
        base.addSecs(62).addDays(1),
        base.addSecs(62).addDays(1),
        QDateTime(QDate(12026, 3, 15), QTime(23, 59, 1)),
        base.addSecs(62).addDays(1),
        QDateTime(),
        base,
        QDateTime(QDate(2026, 3, 15), QTime(23, 59, 1), Qt::UTC),
        QDateTime(QDate(2026, 3, 15), QTime(0, 0, 1), Qt::OffsetFromUTC, 3600),
    };
    // The list is walked in order within one test, because a result may depend on the time
    // converted just before it. Separate data rows would hide that less clearly but could also be
    // run alone.
    for (const QDateTime &time : times)
        QCOMPARE(recordTimeText(time), time.toString("yyyy-MM-dd hh:mm:ss"));
}

void TestCsvExport::suffix_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");

    // Has to exist on disk, as the rule treats an existing file differently from a new name. The
    // temporary QFile creates it empty and closes it at the end of the statement.
    const QString existing = path("picked");
    QFile(existing).open(QIODevice::WriteOnly);
    QDir(m_dir.path()).mkdir("folder");

    QTest::newRow("no suffix") << path("run") << path("run.csv");
    QTest::newRow("has the suffix") << path("run.csv") << path("run.csv");
    QTest::newRow("another suffix") << path("run.txt") << path("run.txt");
    // Only a dot in the last part of the path counts as a suffix.
    QTest::newRow("dot in the folder only") << path("folder.d/run") << path("folder.d/run.csv");
    // A file picked as it is keeps its name even without a suffix; adding one would write to
    // another file than the user chose.
    QTest::newRow("existing file picked") << existing << existing;
    // A folder cannot be written as a file, so unlike an existing file it does not keep the name
    // from getting the suffix.
    QTest::newRow("existing folder") << path("folder") << path("folder.csv");
    // An empty name means that nothing was chosen and must stay empty, or a cancelled choice would
    // end in a file called .csv.
    QTest::newRow("cancelled") << QString() << QString();
}

void TestCsvExport::suffix()
{
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    QCOMPARE(ExportNames::withSuffix(chosen, QStringLiteral("csv")), written);
}

void TestCsvExport::chartImages_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<bool>("both");
    QTest::addColumn<QStringList>("files");

    QTest::newRow("one chart") << "/data/run.jpg" << false << QStringList{"/data/run.jpg"};
    // Two charts need two names, so _1 and _2 are put before the suffix; a single chart keeps the
    // chosen name.
    QTest::newRow("ac+dc") << "/data/run.jpg" << true
                           << QStringList{"/data/run_1.jpg", "/data/run_2.jpg"};
    // Everything before the last dot stays, so run.a and run.b never share pictures.
    QTest::newRow("dots in the name")
        << "/data/run.a.jpg" << true << QStringList{"/data/run.a_1.jpg", "/data/run.a_2.jpg"};
}

void TestCsvExport::chartImages()
{
    QFETCH(QString, chosen);
    QFETCH(bool, both);
    QFETCH(QStringList, files);
    QCOMPARE(ExportNames::chartImages(chosen, both), files);
}

void TestCsvExport::analysisColumns_data()
{
    QTest::addColumn<QString>("prefix"); // of the reading's mode entry
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("shown");     // the meter's annunciators, and the excursion
    QTest::addColumn<QByteArray>("fields"); // after the six

    // The ISO text carries the 250 ms that the test adds to the reading and the offset from UTC,
    // which is why the test is skipped where local time differs from UTC.
    const QByteArray iso = "2026-03-14T09:26:00.250+00:00,";
    QTest::newRow("plain") << ""
                           << "V"
                           << "1.234"
                           << "" << iso + "1.234,V,";
    // The prefix is worked into the value: 1.234 with K becomes 1234 in the plain unit.
    QTest::newRow("kilo-ohm in ohm") << "K"
                                     << "\u03A9"
                                     << "1.234"
                                     << "HOLD" << iso + "1234,\u03A9,HOLD";
    // Likewise downwards: -0.5 times 0.001 is -0.0005, and it is written without an exponent.
    QTest::newRow("millivolt in volt") << "m"
                                       << "V"
                                       << "-0.5"
                                       << "MAX MANUAL" << iso + "-0.0005,V,MAX MANUAL";
    // The single character for degrees Celsius is written as a degree sign and a C, and the value
    // is left as it is.
    QTest::newRow("degrees") << ""
                             << "\u2103"
                             << "21.5"
                             << "LOWBAT" << iso + "21.5,\u00B0C,LOWBAT";
    // An overload has no number to convert, so the value field stays empty while the unit remains,
    // and OL appears among the flags.
    QTest::newRow("overload has no value") << "M"
                                           << "\u03A9"
                                           << " O.L "
                                           << "EXCURSION" << iso + ",\u03A9,OL EXCURSION";
    // The flags come out in a fixed order, whatever order they were set in. They are joined by
    // blanks, so the field needs no quotes.
    QTest::newRow("all in order") << ""
                                  << "A"
                                  << "2"
                                  << "P-MIN REL HOLD MIN LOWBAT EXCURSION"
                                  << iso + "2,A,HOLD REL MIN P-MIN LOWBAT EXCURSION";
}

void TestCsvExport::analysisColumns()
{
    QFETCH(QString, prefix);
    QFETCH(QString, unit);
    QFETCH(QString, value);
    QFETCH(QString, shown);
    QFETCH(QByteArray, fields);

    if (QDateTime(QDate(2026, 3, 14), QTime(9, 26)).offsetFromUtc() != 0)
        QSKIP("the expected times are those of UTC");
    // Declared before the reading that gets its address, so it is destroyed after it.
    const ModeEntry entry(2 * 256 + '1', 6000, QStringLiteral("X"), prefix, unit);
    std::unique_ptr<DmmData> reading = record("X", "6", value, prefix + unit);
    // The part of a second must show in the ISO time only; the Date/Time column still ends with
    // the full second.
    reading->setTime(reading->time().addMSecs(250));
    reading->setModeEntry(&entry);
    reading->setOverload(value.contains("O.L") ? 1 : 0);
    showAnnunciators(*reading, shown);
    DataModel model(recordColumns());
    model.appendRecord(*reading);
    // An excursion is marked on the table's row and not on the reading, so it can be set only
    // after the record has been appended.
    if (shown.contains("EXCURSION"))
        model.addMarks(0, ReadingMark::Excursion);

    const QString path = m_dir.filePath("analysis.csv");
    const QByteArray row =
        "1,2026-03-14 09:26:00,X,6," + value.toUtf8() + ',' + (prefix + unit).toUtf8() + '\n';
    // Off, as by default: the file is as it always was.
    QCOMPARE(CsvExport(&model).write(path), CsvExport::Written);
    QCOMPARE(readAll(path), header + row);

    // The switch is not tied to one writer, so it is turned off again right after the export. A
    // failed comparison would leave the function, and with the checks placed in between, later
    // tests would then run with the extra columns.
    setRecordAnalysisColumns(true);
    const CsvExport::Result result = CsvExport(&model).write(path);
    setRecordAnalysisColumns(false);
    QCOMPARE(result, CsvExport::Written);
    // Both lines lose their line end before the additional titles and fields are appended.
    QCOMPARE(readAll(path), header.chopped(1) + ",ISO Time,Base Value,Base Unit,Flags\n" +
                                row.chopped(1) + ',' + fields + '\n');
    // The same fields as meterlog's --si columns give of the reading.
    double base = 0;
    // baseValue() returns false when there is no number, as for an overload, and the field is then
    // expected to be empty.
    const QString baseValue =
        reading::baseValue(*reading, &base) ? reading::numberText(base) : QString();
    QStringList flags = reading::statusFlags(*reading);
    // Added by hand, since the mark sits in the model and the flags here are taken from the
    // reading alone.
    if (shown.contains("EXCURSION"))
        flags << "EXCURSION";
    const QStringList siFields = {recordIsoTimeText(reading->time()), baseValue,
                                  reading::baseUnit(*reading), flags.join(' ')};
    QCOMPARE(QString::fromUtf8(fields), siFields.join(','));
}

void TestCsvExport::recordingName_data()
{
    QTest::addColumn<QDateTime>("first");
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("name");

    // The 999 ms are there to show that the name drops them and does not round up to 10-15-31.
    const QDateTime time(QDate(2026, 12, 20), QTime(10, 15, 30, 999));
    QTest::newRow("plain") << time << "DCV"
                           << "2026-12-20 10-15-30 DCV";
    QTest::newRow("AC+DC") << time << "AC+DC"
                           << "2026-12-20 10-15-30 AC+DC";
    // Each character that is not wanted in a file name becomes one underscore, so the length stays
    // the same. The colons of the time are written as hyphens for the same reason.
    QTest::newRow("slash, percent, colon") << time << "a/b%c:d"
                                           << "2026-12-20 10-15-30 a_b_c_d";
    // Without its slash the text is just part of a name and cannot lead out of the recordings
    // folder.
    QTest::newRow("path tricks") << time << "../x"
                                 << "2026-12-20 10-15-30 .._x";
    QTest::newRow("line break") << time << "two\nlines"
                                << "2026-12-20 10-15-30 two_lines";
    QTest::newRow("non-ASCII letters stay") << time << "Temperatur℃"
                                            << "2026-12-20 10-15-30 Temperatur_";
    // Dots and blanks at the end are cut off, not replaced.
    QTest::newRow("trailing dot and blank") << time << "DCV. "
                                            << "2026-12-20 10-15-30 DCV";
    // With no function the blank after the time goes as well.
    QTest::newRow("no function") << time << ""
                                 << "2026-12-20 10-15-30";
    // With neither a time nor a function there is still a usable name, so a caller does not have
    // to handle an empty one.
    QTest::newRow("nothing at all") << QDateTime() << ""
                                    << "recording";
}

void TestCsvExport::recordingName()
{
    QFETCH(QDateTime, first);
    QFETCH(QString, function);
    // QTEST fetches the expected value from the column called name and compares it with the
    // result.
    QTEST(ExportNames::recordingName(first, function), "name");
}

// Runs with a QCoreApplication, so the tests need no display. The moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCsvExport)
#include "TestCsvExport.moc"
