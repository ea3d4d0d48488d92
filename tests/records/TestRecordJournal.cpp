// SPDX-License-Identifier: MIT
// The recording journal: what it keeps, that a running program's journal is never taken for
// a left-over one, and the whole road of a crash: meterdesk killed while recording, then the
// next start offering the readings as CSV.
#include "CsvExport.h"
#include "DataModel.h"
#include "DmmData.h"
#include "FileSizeLimit.h"
#include "RecordFormat.h"
#include "RecordJournal.h"
#include "RecordTable.h"
#include "RecordView.h"
#include "Startup.h"
#include "Widget.h"

#include <meterplatform/bench.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

#include <functional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 dayMs = 24 * 3600 * 1000;
// When the hand-made journals were last written: their times up to a day later are the clock's.
constexpr qint64 writtenMs = Q_INT64_C(1798660922481);

// 2024-03-01 10:15:30 UTC: the readings' times count from here, as a journal takes no time
// before 2000 for a reading's.
constexpr qint64 startMs = Q_INT64_C(1709288130000);

std::unique_ptr<DmmData> reading(const QString &function, const QString &range,
                                 const QString &value, const QString &unit, qint64 ms)
{
    return textReading(QDateTime::fromMSecsSinceEpoch(startMs + ms), function, range, value, unit);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int lineCount(const QString &path)
{
    return readAll(path).count('\n');
}

// Runs `answer` on the next modal dialog of type T, from inside its own event loop.
template <typename T> void onNextDialog(const std::function<void(T *)> &answer)
{
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        if (auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            answer(dialog);
        }
    });
    timer->start();
}

void clickButton(QMessageBox *box, const QString &text)
{
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == text) {
            button->click();
            return;
        }
    }
    QFAIL(qPrintable("no button " + text));
}

// Answers the file dialog of the recovery's Export with `csv`.
void chooseFile(const QString &csv)
{
    onNextDialog<QFileDialog>([=](QFileDialog *chooser) {
        // Typed into the name field, as a user does; selectFile() races the directory
        // listing that the dialog starts when it opens.
        auto *name = chooser->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        name->setText(csv);
        QMetaObject::invokeMethod(chooser, "accept");
    });
}

// A journal as a run leaves it that ends without removing it: its lock is gone.
void leaveJournal(const QString &path, const QString &function, int rows)
{
    RecordJournal journal(path);
    for (int i = 0; i < rows; ++i) {
        std::unique_ptr<DmmData> d(reading(function, "1", QString::number(i), "V", 1000 * i));
        journal.append(*d);
    }
}

QStringList functionsIn(const QString &path)
{
    QStringList functions;
    RecordStore loaded;
    RecordJournal::load(path, &loaded, {});
    for (int i = 0; i < loaded.size(); ++i)
        functions << loaded.row(i).functionText();
    functions.removeDuplicates();
    return functions;
}

int tableRows(Widget &window)
{
    auto *table = window.findChild<RecordView *>(QStringLiteral("tv"));
    return table && table->model() ? table->model()->rowCount() : -1;
}

QString journalFolder()
{
    return QFileInfo(RecordJournal::defaultPath()).absolutePath();
}

// Sets the left-over journals of the family `path` starts aside, as a start does; true when
// the journal at `path` was one of them.
bool setAsideAsLeftOver(const QString &path)
{
    const bool existed = QFileInfo::exists(path);
    RecordJournal::setAsideLeftOvers(path);
    return existed && !QFileInfo::exists(path);
}

} // namespace

class TestRecordJournal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void roundTrip_data();
    void roundTrip();
    void cutLastLineIsSkipped();
    void damagedLines_data();
    void damagedLines();
    void longJournalReportsProgressAndStops();
    void exportMatchesTheExportAction();
    void flushedWithinTheInterval();
    void stepsKeepTheirOrder_data();
    void stepsKeepTheirOrder();
    void liveJournalIsNotLeftOver();
    void normalCloseAndDeleteRemoveIt_data();
    void normalCloseAndDeleteRemoveIt();
    void killedWhileRecording_data();
    void killedWhileRecording();
    void leftOverIsSetAsideBeforeRecording_data();
    void leftOverIsSetAsideBeforeRecording();
    void twoProgramsKeepJournalsOfTheirOwn();
    void leftOverThatCannotBeMovedIsOfferedInPlace();
    void unreadableJournalIsKeptAside_data();
    void unreadableJournalIsKeptAside();
    void writeFailureReportedOnce_data();
    void writeFailureReportedOnce();
    void writeFailureWarnsInTheWindow();
    void readingsWaitForAFullDisk_data();
    void readingsWaitForAFullDisk();

private:
    QTemporaryDir m_data;
};

void TestRecordJournal::initTestCase()
{
    // As meterdesk does: the journal folder is named after the application.
    QCoreApplication::setApplicationName(appDisplayName);
    qputenv("XDG_DATA_HOME", m_data.path().toLocal8Bit());
    qputenv("METERDESK_OPTIONS", m_data.filePath("options.xml").toLocal8Bit());
    QFile options(m_data.filePath("options.xml"));
    QVERIFY(options.open(QIODevice::WriteOnly));
    options.write("<options><SampleRate>0</SampleRate></options>\n");
}

void TestRecordJournal::init()
{
    QDir(journalFolder()).removeRecursively();
}

void TestRecordJournal::roundTrip_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("unit");

    QTest::newRow("plain") << "DCV"
                           << " 12.34"
                           << "V";
    QTest::newRow("overload") << "RES"
                              << "  O.L "
                              << "MΩ";
    QTest::newRow("separators and escapes inside") << "A%09B"
                                                   << "1,2"
                                                   << "%20%";
    QTest::newRow("empty texts") << ""
                                 << ""
                                 << "";
}

void TestRecordJournal::roundTrip()
{
    QFETCH(QString, function);
    QFETCH(QString, value);
    QFETCH(QString, unit);
    const QString path = m_data.filePath("round.journal");
    QFile::remove(path);
    {
        RecordJournal journal(path);
        std::unique_ptr<DmmData> d(reading(function, "2", value, unit, 123));
        journal.append(*d);
        journal.append(*d);
    }
    RecordStore loaded;
    QVERIFY(RecordJournal::load(path, &loaded, {}));
    QCOMPARE(loaded.size(), 2);
    QCOMPARE(loaded.row(1).msecs(), startMs + 123);
    QCOMPARE(loaded.row(1).functionText(), function);
    QCOMPARE(loaded.row(1).rangeText(), QString("2"));
    QCOMPARE(loaded.row(1).valueText(), value);
    QCOMPARE(loaded.row(1).unitText(), unit);
}

void TestRecordJournal::cutLastLineIsSkipped()
{
    const QString path = m_data.filePath("cut.journal");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("1709288130000\tDCV\t1\t1.000\tV\n"
               "garbage line\n"
               "1709288131000\tDCV\t1\t2.0"); // the crash came in the middle of this line
    file.close();
    RecordStore loaded;
    QVERIFY(RecordJournal::load(path, &loaded, {}));
    QCOMPARE(loaded.size(), 1);
    QCOMPARE(loaded.row(0).valueText(), QString("1.000"));
}

void TestRecordJournal::damagedLines_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("values"); // of the readings read back; empty: none
    const QByteArray good = "1798660919347\tDCV\t1\t1.000\tV\n";

    // A write cut by a full disk, and the next line glued to it: the whole one is found.
    QTest::newRow("cut in a text") << good + "1798660920347\tD1798660922481\tDCV\t1\t3.000\tV\n"
                                   << QStringList{"1.000", "3.000"};
    QTest::newRow("cut in the time") << good + "17986609203471798660922481\tDCV\t1\t3.000\tV\n"
                                     << QStringList{"1.000", "3.000"};
    QTest::newRow("cut in the value")
        << good + "1798660920347\tDCV\t1\t2.01798660922481\tDCV\t1\t3.000\tV\n"
        << QStringList{"1.000", "3.000"};
    QTest::newRow("cut with nothing whole after it") << good + "1798660920347\tDCV\t1\t2.0\n"
                                                     << QStringList{"1.000"};
    // Times no clock gave.
    QTest::newRow("before 2000") << good + "946684799999\tDCV\t1\t2.000\tV\n"
                                 << QStringList{"1.000"};
    QTest::newRow("negative") << good + "-100000000000000\tDCV\t1\t2.000\tV\n"
                              << QStringList{"1.000"};
    QTest::newRow("far in the future") << good + "999999999999999999\tDCV\t1\t2.000\tV\n"
                                       << QStringList{"1.000"};
    QTest::newRow("a day after the file")
        << good + QByteArray::number(writtenMs + dayMs + 1) + "\tDCV\t1\t2.000\tV\n"
        << QStringList{"1.000"};
    QTest::newRow("within a day after the file")
        << good + QByteArray::number(writtenMs + dayMs) + "\tDCV\t1\t2.000\tV\n"
        << QStringList{"1.000", "2.000"};
    // Texts no reading has.
    QTest::newRow("%00") << good + "1798660920347\tDCV\t1\t2.0%00\tV\n" << QStringList{"1.000"};
    QTest::newRow("%1B in the unit") << good + "1798660920347\tDCV\t1\t2.000\t%1BV\n"
                                     << QStringList{"1.000"};
    QTest::newRow("raw control byte") << good + "1798660920347\tDC\x01V\t1\t2.000\tV\n"
                                      << QStringList{"1.000"};
    // Far longer than any reading: skipped, not held, and the lines after it count.
    QTest::newRow("line of 100 KiB")
        << good + QByteArray(100 * 1024, '7') + "\n" + good << QStringList{"1.000", "1.000"};
    QTest::newRow("1 MiB without a line feed")
        << "#meterdesk-journal 1\n" + QByteArray(1 << 20, '7') << QStringList{};
    // Since the marks are kept, a line ends with them.
    const QByteArray marked = "#meterdesk-journal 2\n1798660919347\tDCV\t1\t1.000\tV\tHOLD\n";
    QTest::newRow("marked") << marked + "1798660920347\tDCV\t1\t2.000\tV\t\n"
                            << QStringList{"1.000", "2.000"};
    QTest::newRow("a mark no reading has") << marked + "1798660920347\tDCV\t1\t2.000\tV\tHOLDX\n"
                                           << QStringList{"1.000"};
    QTest::newRow("marked without its marks") << marked + "1798660920347\tDCV\t1\t2.000\tV\n"
                                              << QStringList{"1.000"};
    QTest::newRow("marked, cut in the marks")
        << marked + "1798660920347\tDCV\t1\t2.000\tV\tHO1798660922481\tDCV\t1\t3.000\tV\tREL\n"
        << QStringList{"1.000", "3.000"};
}

void TestRecordJournal::damagedLines()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, values);
    const QString path = m_data.filePath("damaged.journal");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    QVERIFY(file.flush());
    QVERIFY(file.setFileTime(QDateTime::fromMSecsSinceEpoch(writtenMs),
                             QFileDevice::FileModificationTime));
    file.close();

    QString reason;
    const bool readable = RecordJournal::isReadable(path, &reason);
    QCOMPARE(readable, !values.isEmpty());
    if (!readable) {
        QCOMPARE(reason, QString("It holds no readings."));
        return;
    }
    RecordStore loaded;
    QVERIFY(RecordJournal::load(path, &loaded, {}));
    QStringList read;
    for (int i = 0; i < loaded.size(); ++i)
        read << loaded.row(i).valueText();
    QCOMPARE(read, values);
    if (QByteArray(QTest::currentDataTag()).startsWith("cut in"))
        QCOMPARE(loaded.row(1).msecs(), writtenMs);
}

void TestRecordJournal::longJournalReportsProgressAndStops()
{
    const QString path = m_data.filePath("long.journal");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    const int rows = 20000;
    for (int i = 0; i < rows; ++i)
        file.write(QByteArray::number(startMs + i) + "\tDCV\t1\t1.000\tV\n");
    file.close();

    // Read whole: the reports climb to the file's size, now and then, not at every line.
    QList<qint64> reports;
    RecordStore loaded;
    QVERIFY(RecordJournal::load(path, &loaded, [&](qint64 done, qint64 total) {
        reports.append(done);
        return total == file.size();
    }));
    QCOMPARE(loaded.size(), rows);
    QVERIFY2(reports.size() > 2 && reports.size() < rows / 100,
             qPrintable(QString::number(reports.size())));
    QVERIFY(std::is_sorted(reports.begin(), reports.end()));
    QCOMPARE(reports.first(), qint64(0));

    // Stopped halfway: nothing comes back and the journal stays as it was.
    loaded.clear();
    QVERIFY(!RecordJournal::load(path, &loaded,
                                 [](qint64 done, qint64 total) { return done < total / 2; }));
    QVERIFY(loaded.isEmpty());
    QCOMPARE(QFileInfo(path).size(), file.size());
}

void TestRecordJournal::exportMatchesTheExportAction()
{
    const QString path = m_data.filePath("export.journal");
    QFile::remove(path);
    DataModel table(recordColumns());
    {
        RecordJournal journal(path);
        const qint64 start = QDateTime(QDate(2024, 3, 1), QTime(10, 15, 30)).toMSecsSinceEpoch();
        for (int i = 0; i < 5; ++i) {
            const std::unique_ptr<DmmData> d =
                reading("DCmV", "1", QString::number(12.345 + i), "mV", start - startMs + i * 1000);
            journal.append(*d);
            table.appendRecord(*d);
        }
    }
    const QString fromTable = m_data.filePath("table.csv");
    const QString fromJournal = m_data.filePath("journal.csv");
    QVERIFY(exportCsv(&table, fromTable));
    RecordStore loaded;
    QVERIFY(RecordJournal::load(path, &loaded, {}));
    DataModel journalled(recordColumns());
    journalled.appendRecords(std::move(loaded));
    QVERIFY(exportCsv(&journalled, fromJournal));
    QCOMPARE(readAll(fromJournal), readAll(fromTable));
    QVERIFY(readAll(fromJournal).contains("2024-03-01 10:15:34,DCmV,1,16.345,mV\n"));
}

void TestRecordJournal::flushedWithinTheInterval()
{
    const QString path = m_data.filePath("flush.journal");
    QFile::remove(path);
    RecordJournal journal(path);
    journal.setFlushInterval(50);
    std::unique_ptr<DmmData> d(reading("DCV", "1", "1.000", "V", 1000));
    for (int i = 0; i < 3; ++i)
        journal.append(*d);
    // Another reader sees the lines without the journal being closed, after the format line.
    QTRY_COMPARE_WITH_TIMEOUT(lineCount(path), 4, 2000);
    QVERIFY(readAll(path).startsWith("#meterdesk-journal 2\n"));
}

void TestRecordJournal::stepsKeepTheirOrder_data()
{
    // Steps: "a" appends the next reading (value 1, 2, ...), "A" a batch of 20000 of them, "r"
    // restarts, "x" removes, "f" flushes. Then the journal is flushed or destroyed, and holds
    // the readings of `kept` ("3 5", "1-20001", "" for the format line only) or is gone.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<bool>("gone");
    QTest::addColumn<int>("interval");
    QTest::addColumn<bool>("destroy");

    const struct
    {
        const char *name;
        const char *steps;
        const char *kept; // nullptr: no journal
    } sequences[] = {
        {"appends", "a a a", "1 2 3"},
        {"restart empties", "a a r a", "3"},
        {"restart first", "r a", "1"},
        {"restart last", "a a r", ""},
        {"flushed, then restart", "a f a r a", "3"},
        {"restart, flush, restart", "a r f a r a", "3"},
        {"remove", "a a x", nullptr},
        {"remove after a flush", "a f x", nullptr},
        {"remove, then a new recording", "a x a", "2"},
        {"restart, then remove", "a r x", nullptr},
        {"remove, then restart", "a x r", nullptr},
        {"remove before anything", "x", nullptr},
        {"remove twice, then a new recording", "a x x a a", "2 3"},
        {"large batch", "a A", "1-20001"},
        {"large batch, then restart", "A r a", "20001"},
        {"large batch, then remove", "A x", nullptr},
        {"all of it", "a f a r f a x f a r a", "5"},
    };
    // Rounds of the writer running all the time, or only when flushed.
    for (const int interval : {1, 1000}) {
        for (const bool destroy : {false, true}) {
            for (const auto &sequence : sequences) {
                QTest::addRow("%s, %d ms, %s", sequence.name, interval,
                              destroy ? "destroyed" : "flushed")
                    << sequence.steps << sequence.kept << (sequence.kept == nullptr) << interval
                    << destroy;
            }
        }
    }
}

void TestRecordJournal::stepsKeepTheirOrder()
{
    QFETCH(QString, steps);
    QFETCH(QString, kept);
    QFETCH(bool, gone);
    QFETCH(int, interval);
    QFETCH(bool, destroy);
    QDir folder(m_data.filePath("order"));
    QVERIFY(folder.removeRecursively());
    const QString path = folder.filePath("recording.journal");

    auto journal = std::make_unique<RecordJournal>(path);
    journal->setFlushInterval(interval);
    qint64 sizeTold = 0;
    connect(journal.get(), &RecordJournal::sizeChanged, [&](qint64 bytes) { sizeTold = bytes; });
    int next = 1;
    const auto append = [&] {
        std::unique_ptr<DmmData> d(reading("DCV", "1", QString::number(next), "V", 1000 * next));
        journal->append(*d);
        ++next;
    };
    for (const QString &step : steps.split(' ')) {
        if (step == "a") {
            append();
        } else if (step == "A") {
            for (int i = 0; i < 20000; ++i)
                append();
        } else if (step == "r") {
            journal->restart();
        } else if (step == "x") {
            journal->remove();
        } else {
            QCOMPARE(step, QString("f"));
            journal->flush();
        }
    }
    if (destroy) {
        journal.reset();
    } else {
        journal->flush();
        QCOMPARE(journal->path(), path);
        // What the writer counted is what the disk holds, and the window was told so.
        QCOMPARE(journal->size(), gone ? 0 : QFileInfo(path).size());
        QCOMPARE(sizeTold, journal->size());
    }

    if (gone) {
        // Nor its lock: nothing of it is left.
        QCOMPARE(folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
        return;
    }
    QByteArray expected = "#meterdesk-journal 2\n";
    for (const QString &part : kept.split(' ', Qt::SkipEmptyParts)) {
        const int first = part.section('-', 0, 0).toInt();
        const int last = part.contains('-') ? part.section('-', 1).toInt() : first;
        for (int n = first; n <= last; ++n)
            expected += QByteArray::number(startMs + 1000 * n) + "\tDCV\t1\t" +
                        QByteArray::number(n) + "\tV\t\n";
    }
    QCOMPARE(readAll(path), expected);
    // A destroyed journal was not removed: it is left over, as after a crash.
    QCOMPARE(setAsideAsLeftOver(path), destroy);
}

void TestRecordJournal::liveJournalIsNotLeftOver()
{
    const QString path = m_data.filePath("live.journal");
    QFile::remove(path);
    QVERIFY(!setAsideAsLeftOver(path));
    const mode_t umask = ::umask(022); // the usual one, which leaves new files readable to all
    {
        RecordJournal journal(path);
        std::unique_ptr<DmmData> d(reading("DCV", "1", "1.000", "V", 1000));
        journal.append(*d);
        journal.flush();
        QVERIFY(QFile::exists(path));
        QVERIFY(!setAsideAsLeftOver(path)); // this program still records into it
        QVERIFY(RecordJournal::leftOvers(path).isEmpty());
        // The lock holds our pid and host name: it is as private as the journal.
        for (const QString &file : {path, path + ".lock"})
            QCOMPARE(QFile::permissions(file) & 0x7777,
                     QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    }
    ::umask(umask);
    // Gone without remove(): as after a crash.
    QVERIFY(setAsideAsLeftOver(path));
    QCOMPARE(RecordJournal::leftOvers(path).size(), 1);
}

void TestRecordJournal::normalCloseAndDeleteRemoveIt_data()
{
    QTest::addColumn<bool>("byDelete");
    QTest::newRow("close") << false;
    QTest::newRow("delete") << true;
}

void TestRecordJournal::normalCloseAndDeleteRemoveIt()
{
    QFETCH(bool, byDelete);
    const QString path = RecordJournal::defaultPath();
    Widget window;
    window.show();
    window.findChild<QAction *>("actionConnect")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(lineCount(path) >= 2, 20000);
    // The removal is the writer's; flush() waits for it.
    auto *journal = window.findChild<RecordJournal *>();
    if (byDelete) {
        onNextDialog<QMessageBox>([](QMessageBox *box) { box->button(QMessageBox::Yes)->click(); });
        window.findChild<QAction *>("actionDelete")->trigger();
        journal->flush();
        QVERIFY(!QFile::exists(path));
        window.findChild<QAction *>("actionDisconnect")->trigger();
    } else {
        window.close();
        journal->flush();
        QVERIFY(!QFile::exists(path));
    }
    QVERIFY(!setAsideAsLeftOver(path));
    QVERIFY(RecordJournal::leftOvers(path).isEmpty());
}

void TestRecordJournal::killedWhileRecording_data()
{
    QTest::addColumn<bool>("exportIt");
    QTest::newRow("export") << true;
    QTest::newRow("discard") << false;
}

void TestRecordJournal::killedWhileRecording()
{
    QFETCH(bool, exportIt);
    const QString path = RecordJournal::defaultPath();

    QProcess meterdesk;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("METERDESK_CONNECT", "1");
    meterdesk.setProcessEnvironment(env);
    meterdesk.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    meterdesk.start(QStringLiteral(METERDESK_PROGRAM), QStringList());
    QVERIFY(meterdesk.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(lineCount(path) >= 3, 20000);
    meterdesk.kill(); // SIGKILL: no close event, no destructor
    QVERIFY(meterdesk.waitForFinished());
    QCOMPARE(meterdesk.exitStatus(), QProcess::CrashExit);

    // Left over: the next start below sets it aside and asks about it.
    QVERIFY(QFile::exists(path));
    RecordStore kept;
    QVERIFY(RecordJournal::load(path, &kept, {}));
    QVERIFY(kept.size() >= 3);
    for (int i = 0; i < kept.size(); ++i)
        QCOMPARE(kept.row(i).functionText(), QString("DCV"));
    const int rows = kept.size();

    // The next start asks about it.
    const QString csv = m_data.filePath("recovered.csv");
    QFile::remove(csv);
    bool answered = false;
    onNextDialog<QMessageBox>([=, &answered](QMessageBox *box) {
        answered = true;
        if (!exportIt) {
            clickButton(box, QStringLiteral("Discard"));
            return;
        }
        chooseFile(csv);
        clickButton(box, QStringLiteral("Export..."));
    });
    Widget window;
    window.show();
    QVERIFY(!QFile::exists(path)); // moved aside at once
    QTRY_VERIFY_WITH_TIMEOUT(answered && RecordJournal::leftOvers().isEmpty(), 10000);
    if (exportIt) {
        QCOMPARE(lineCount(csv), rows + 1);
        QVERIFY(readAll(csv).startsWith("No.,Date/Time,Function,Range,Value,Unit\n1,"));
    } else {
        QVERIFY(!QFile::exists(csv));
    }
}

void TestRecordJournal::leftOverIsSetAsideBeforeRecording_data()
{
    QTest::addColumn<bool>("exportIt");
    QTest::addColumn<bool>("functionChange");
    QTest::newRow("export") << true << false;
    QTest::newRow("discard") << false << false;
    QTest::newRow("function change, then export") << true << true;
}

void TestRecordJournal::leftOverIsSetAsideBeforeRecording()
{
    // A quick Connect records while the question about the old run is still open.
    QFETCH(bool, exportIt);
    QFETCH(bool, functionChange);
    leaveJournal(RecordJournal::defaultPath(), QStringLiteral("OLD"), 29);
    QVERIFY(QFile::exists(RecordJournal::defaultPath())); // set aside by the start below

    const QString csv = m_data.filePath("old-run.csv");
    QFile::remove(csv);
    Widget window;
    bool answered = false;
    onNextDialog<QMessageBox>([&](QMessageBox *box) {
        const int before = tableRows(window);
        QVERIFY(QTest::qWaitFor([&] { return tableRows(window) >= before + 3; }, 20000));
        if (functionChange) {
            meterbench::setFunction(meterbench::bridges().front(), 0);
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return functionsIn(window.findChild<RecordJournal *>()->path()) ==
                           QStringList{"ACV"};
                },
                20000));
        }
        answered = true;
        if (exportIt) {
            chooseFile(csv);
            clickButton(box, QStringLiteral("Export..."));
        } else {
            clickButton(box, QStringLiteral("Discard"));
        }
    });
    window.show();
    window.findChild<QAction *>("actionConnect")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(answered && RecordJournal::leftOvers().isEmpty(), 30000);

    if (exportIt) {
        // The old run's 29 readings, none of the new run's.
        QCOMPARE(lineCount(csv), 30);
        QCOMPARE(readAll(csv).count(",OLD,"), 29);
    } else {
        QVERIFY(!QFile::exists(csv));
    }
    // The new run keeps its own journal, whatever the answer.
    window.findChild<RecordJournal *>()->flush();
    const QString live = window.findChild<RecordJournal *>()->path();
    QVERIFY(QFile::exists(live));
    QCOMPARE(functionsIn(live), QStringList{functionChange ? "ACV" : "DCV"});
    window.close();
    window.findChild<RecordJournal *>()->flush();
    QVERIFY(!QFile::exists(live));
}

void TestRecordJournal::twoProgramsKeepJournalsOfTheirOwn()
{
    const QString path = m_data.filePath("shared.journal");
    auto first = std::make_unique<RecordJournal>(path);
    auto second = std::make_unique<RecordJournal>(path);
    std::unique_ptr<DmmData> a(reading("DCV", "1", "1.000", "V", 1000));
    std::unique_ptr<DmmData> b(reading("ACV", "1", "2.000", "V", 2000));
    for (int i = 0; i < 3; ++i) {
        first->append(*a);
        second->append(*b);
    }
    first->flush();
    second->flush();
    QCOMPARE(first->path(), path);
    QCOMPARE(second->path(), m_data.filePath("shared-2.journal"));
    QCOMPARE(functionsIn(first->path()), QStringList{"DCV"});
    QCOMPARE(functionsIn(second->path()), QStringList{"ACV"});
    // Neither is taken for a left-over one while its program runs.
    RecordJournal::setAsideLeftOvers(path);
    QVERIFY(QFile::exists(first->path()));
    QVERIFY(QFile::exists(second->path()));
    QVERIFY(RecordJournal::leftOvers(path).isEmpty());

    // The second one ends without removing its journal: only that one is set aside.
    const QString secondPath = second->path();
    second.reset();
    RecordJournal::setAsideLeftOvers(path);
    QVERIFY(QFile::exists(first->path()));
    QVERIFY(!QFile::exists(secondPath));
    const QStringList aside = RecordJournal::leftOvers(path);
    QCOMPARE(aside.size(), 1);
    QCOMPARE(functionsIn(aside.first()), QStringList{"ACV"});
    first->remove();
}

void TestRecordJournal::leftOverThatCannotBeMovedIsOfferedInPlace()
{
    const QString path = RecordJournal::defaultPath();
    leaveJournal(path, QStringLiteral("OLD"), 3);
    const QByteArray content = readAll(path);
    // A file mounted on itself cannot be renamed (EBUSY), nor removed.
    if (::geteuid() != 0 ||
        ::mount(QFile::encodeName(path).constData(), QFile::encodeName(path).constData(), nullptr,
                MS_BIND, nullptr) != 0)
        QSKIP("needs root, to keep a journal from being moved");
    QString told;
    onNextDialog<QMessageBox>([&](QMessageBox *box) {
        told = box->text();
        clickButton(box, QStringLiteral("Discard"));
    });
    {
        Widget window;
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(!told.isEmpty(), 10000);
    }
    QVERIFY2(told.startsWith("The last recording did not end normally: 3 OLD readings"),
             qPrintable(told));
    QVERIFY2(
        told.endsWith("\nIts journal cannot be moved aside, so it is offered where it is: " + path),
        qPrintable(told));
    // It is never written into: a new recording takes the next journal of the family.
    {
        RecordJournal journal(path);
        std::unique_ptr<DmmData> d(reading("DCV", "1", "1.000", "V", 1000));
        journal.append(*d);
        journal.flush();
        QVERIFY(journal.path().endsWith("/recording-2.journal"));
        journal.remove();
    }
    QCOMPARE(readAll(path), content);
    QCOMPARE(RecordJournal::leftOvers(), QStringList{path}); // asked again at the next start
    QCOMPARE(::umount2(QFile::encodeName(path).constData(), MNT_DETACH), 0);
}

void TestRecordJournal::unreadableJournalIsKeptAside_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: a folder in its place, "<fifo>": a FIFO
    QTest::addColumn<QString>("reason");
    QTest::newRow("garbage") << QByteArray("\x01\x02 not a journal\nnor this\n")
                             << "It holds no readings.";
    QTest::newRow("newer format") << QByteArray("#meterdesk-journal 3\n1000\tDCV\t1\t1.0\tV\t\t\n")
                                  << "It was written in a newer format (3).";
    QTest::newRow("folder in its place") << QByteArray() << qt_error_string(EISDIR);
    // Opened without waiting for a writer, so the window comes up.
    QTest::newRow("FIFO in its place") << QByteArray("<fifo>") << "Not a regular file";
}

void TestRecordJournal::unreadableJournalIsKeptAside()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    const QString path = RecordJournal::defaultPath();
    QVERIFY(QDir().mkpath(journalFolder()));
    if (content.isEmpty()) {
        QVERIFY(QDir().mkpath(path));
    } else if (content == "<fifo>") {
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QString told;
    onNextDialog<QMessageBox>([&](QMessageBox *box) {
        told = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    {
        Widget window;
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(!told.isEmpty(), 10000);
    }
    const QStringList kept = QDir(journalFolder())
                                 .entryList(QStringList{"recording.unreadable-*.journal"},
                                            QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    QCOMPARE(kept.size(), 1);
    const QString keptPath = QDir(journalFolder()).filePath(kept.first());
    QCOMPARE(told, "The journal of the last recording cannot be read. It is kept as:\n" + keptPath +
                       ": " + reason);
    if (!content.isEmpty() && content != "<fifo>")
        QCOMPARE(readAll(keptPath), content);
    // Nothing is asked at the next start.
    QVERIFY(!setAsideAsLeftOver(RecordJournal::defaultPath()));
    QVERIFY(RecordJournal::leftOvers().isEmpty());
}

void TestRecordJournal::writeFailureReportedOnce_data()
{
    QTest::addColumn<bool>("fullDisk");
    QTest::addColumn<bool>("flushing"); // else the writer's own rounds find the failure
    // A file where the folder should be: no folder and no journal can be made.
    QTest::newRow("no folder, flushed") << false << true;
    QTest::newRow("no folder") << false << false;
    // A file size limit fails the writes as a full disk does.
    QTest::newRow("full disk, flushed") << true << true;
    QTest::newRow("full disk") << true << false;
}

void TestRecordJournal::writeFailureReportedOnce()
{
    QFETCH(bool, fullDisk);
    QFETCH(bool, flushing);
    QString path = m_data.filePath("full/recording.journal");
    QDir(m_data.filePath("full")).removeRecursively();
    QFile::remove(m_data.filePath("blocker"));
    if (!fullDisk) {
        QFile blocker(m_data.filePath("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        path = m_data.filePath("blocker/recording.journal");
    }
    RecordJournal journal(path);
    journal.setFlushInterval(10);
    QSignalSpy failed(&journal, &RecordJournal::writeFailed);
    QList<QThread *> reportedOn;
    connect(&journal, &RecordJournal::writeFailed,
            [&] { reportedOn.append(QThread::currentThread()); });
    {
        std::unique_ptr<FileSizeLimit> limit;
        if (fullDisk) {
            limit = std::make_unique<FileSizeLimit>(512);
            QVERIFY(limit->isSet());
        }
        std::unique_ptr<DmmData> d(reading("DCV", "1", "1.000", "V", 1000));
        for (int i = 0; i < 200; ++i) {
            journal.append(*d);
            if (flushing && i % 20 == 0)
                journal.flush();
        }
        if (!flushing)
            QTRY_VERIFY_WITH_TIMEOUT(!failed.isEmpty(), 10000);
        // Later rounds fail again, unreported.
        for (int i = 0; i < 200; ++i)
            journal.append(*d);
        journal.flush();
        QCoreApplication::processEvents();
    }

    QCOMPARE(failed.count(), 1);
    QCOMPARE(reportedOn, QList<QThread *>{thread()});
    QVERIFY(failed.at(0).at(0).toString().endsWith("recording.journal"));
    QVERIFY(!failed.at(0).at(1).toString().isEmpty());
    journal.remove();
}

void TestRecordJournal::writeFailureWarnsInTheWindow()
{
    // A file where the data folder should be.
    const QString blocker = m_data.filePath("data-blocker");
    {
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", blocker.toLocal8Bit());
    QStringList told;
    QTimer watch;
    Widget *shown = nullptr;
    // The box does not stop the recording, so it is looked for rather than waited in.
    connect(&watch, &QTimer::timeout, [&] {
        for (QMessageBox *box : shown->findChildren<QMessageBox *>()) {
            if (box->isVisible()) {
                told << box->text();
                box->button(QMessageBox::Ok)->click();
            }
        }
    });
    {
        Widget window;
        shown = &window;
        watch.start(20);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.findChild<QAction *>("actionConnect")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!told.isEmpty(), 20000);
        const QString first =
            QStringLiteral("The recording journal cannot be written: a crash would lose the "
                           "readings.");
        QVERIFY2(told.first().startsWith(first + '\n'), qPrintable(told.first()));
        QCOMPARE(window.statusBar()->currentMessage(), first);
        // The recording goes on, and the warning is not repeated.
        const int rows = tableRows(window);
        QTRY_VERIFY_WITH_TIMEOUT(tableRows(window) >= rows + 5, 20000);
        QCOMPARE(told.size(), 1);
        window.findChild<QAction *>("actionDisconnect")->trigger();
        watch.stop();
    }
    qputenv("XDG_DATA_HOME", saved);
}

void TestRecordJournal::readingsWaitForAFullDisk_data()
{
    QTest::addColumn<int>("room"); // bytes the disk takes after the first reading; -1: none
    // A full disk at the first open, where the lock file cannot be made.
    QTest::newRow("full from the start") << -1;
    // Full in the middle of the second reading's line.
    QTest::newRow("full within a line") << 10;
}

void TestRecordJournal::readingsWaitForAFullDisk()
{
    QFETCH(int, room);
    QDir folder(m_data.filePath("waiting"));
    QVERIFY(folder.removeRecursively());
    QVERIFY(folder.mkpath("."));
    const QString path = folder.filePath("recording.journal");
    RecordJournal journal(path);
    QSignalSpy failed(&journal, &RecordJournal::writeFailed);
    QSignalSpy resumed(&journal, &RecordJournal::writeResumed);
    QList<int> waiting;
    connect(&journal, &RecordJournal::waitingChanged, [&](int readings) { waiting << readings; });
    int next = 0;
    const auto append = [&] {
        const std::unique_ptr<DmmData> d(
            reading("DCV", "1", QString::number(next), "V", 1000 * next));
        journal.append(*d);
        ++next;
    };
    if (room >= 0) {
        append();
        journal.flush();
    }
    {
        FileSizeLimit limit(room < 0 ? 0 : rlim_t(QFileInfo(path).size() + room));
        QVERIFY(limit.isSet());
        for (int i = 0; i < 5; ++i) {
            append();
            journal.flush();
        }
        QCOMPARE(failed.count(), 1);
        // The real reason, not "Permission denied" of a lock file that cannot be written.
        QCOMPARE(failed.at(0).at(1).toString(), qt_error_string(EFBIG));
        QCOMPARE(waiting.last(), 5);
        QVERIFY(resumed.isEmpty());
    }
    // Room again: the next round writes what waited, each reading on a line of its own.
    append();
    journal.flush();
    QCOMPARE(resumed.count(), 1);
    QCOMPARE(waiting.last(), 0);
    QCOMPARE(failed.count(), 1);
    RecordStore loaded;
    QVERIFY(RecordJournal::load(path, &loaded, {}));
    QStringList values;
    for (int i = 0; i < loaded.size(); ++i)
        values << loaded.row(i).valueText();
    QStringList expected;
    for (int i = 0; i < next; ++i)
        expected << QString::number(i);
    QCOMPARE(values, expected);
    if (room >= 0) {
        // Only what the full disk cut is left of a damaged line.
        const QList<QByteArray> lines = readAll(path).split('\n');
        QCOMPARE(lines.size(), 1 + 1 + next + 1); // the version line, the cut one, the last end
        QCOMPARE(lines.at(2).size(), room);
    }
    journal.remove();
}

QTEST_MAIN(TestRecordJournal)
#include "TestRecordJournal.moc"
