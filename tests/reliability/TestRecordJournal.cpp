// The recording journal: what it keeps, that a running program's journal is never taken for
// a left-over one, and the whole road of a crash: meterdesk killed while recording, then the
// next start offering the readings as CSV.
#include "CsvExport.h"
#include "DataModel.h"
#include "DmmData.h"
#include "RecordJournal.h"
#include "RecordTable.h"
#include "Startup.h"
#include "Widget.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

// The time is given in milliseconds since the epoch, so a test can compare it exactly with what a
// journal gives back.
DmmData *reading(const QString &function, const QString &range, const QString &value,
                 const QString &unit, qint64 ms)
{
    return textReading(QDateTime::fromMSecsSinceEpoch(ms), function, range, value, unit);
}

// A file that cannot be opened gives the same empty array as an empty one, so lineCount() can be
// polled before the journal exists.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Counts newline characters, so a last line that is still without one is left out: "a\nb" gives 1.
int lineCount(const QString &path)
{
    return readAll(path).count('\n');
}

// Runs `answer` on the next modal dialog of type T, from inside its own event loop.
template <typename T> void onNextDialog(const std::function<void(T *)> &answer)
{
    // On the heap, as it has to outlive this call: the dialog opens later, and the timer deletes
    // itself once it has found it.
    auto *timer = new QTimer;
    timer->setInterval(20);
    // A modal dialog blocks the code that opened it, but its event loop still delivers timeouts.
    // Both captures are copies because the locals are gone by then.
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        if (auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget())) {
            // Stopped before the answer runs: the answer may open a further dialog, in whose loop
            // this timer would otherwise fire again.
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

} // namespace

// Some tests work on a journal file of their own in m_data. The others use the default path, which
// the window and the started program share with the test, so init() clears it before each row.
class TestRecordJournal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void roundTrip_data();
    void roundTrip();
    void cutLastLineIsSkipped();
    void exportMatchesTheExportAction();
    void flushedWithinTheInterval();
    void liveJournalIsNotLeftOver();
    void normalCloseAndDeleteRemoveIt_data();
    void normalCloseAndDeleteRemoveIt();
    void killedWhileRecording_data();
    void killedWhileRecording();

private:
    QTemporaryDir m_data;
};

void TestRecordJournal::initTestCase()
{
    // As meterdesk does: the journal folder is named after the application.
    QCoreApplication::setApplicationName(appDisplayName);
    // Set before a journal or window exists. The started meterdesk inherits both variables, so it
    // records where this test looks.
    qputenv("XDG_DATA_HOME", m_data.path().toLocal8Bit());
    qputenv("METERDESK_OPTIONS", m_data.filePath("options.xml").toLocal8Bit());
    QFile options(m_data.filePath("options.xml"));
    QVERIFY(options.open(QIODevice::WriteOnly));
    options.write("<options><SampleRate>0</SampleRate></options>\n");
}

void TestRecordJournal::init()
{
    QFile::remove(RecordJournal::defaultPath());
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
    // Tab and newline are the journal's own separators: written as they are, they would break one
    // reading into more fields or lines. "%20%" must come back as these four characters, not with
    // a space in it.
    QTest::newRow("separators inside") << "A\tB"
                                       << "1,2\n3"
                                       << "%20%";
    // Only the range has text here, so the empty fields must still keep their places in the line.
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
    // The rows share this path, and destroying a journal leaves its file behind, so the one from
    // the row before goes first.
    QFile::remove(path);
    {
        RecordJournal journal(path);
        // Two equal readings are written and the second is checked, so the first must also have
        // ended where it should.
        std::unique_ptr<DmmData> d(reading(function, "2", value, unit, 1709288130123));
        journal.append(*d);
        journal.append(*d);
    }
    const QList<DmmData *> loaded = RecordJournal::load(path);
    QCOMPARE(loaded.size(), 2);
    QCOMPARE(loaded[1]->time().toMSecsSinceEpoch(), 1709288130123);
    QCOMPARE(loaded[1]->functionText(), function);
    QCOMPARE(loaded[1]->rangeText(), QString("2"));
    QCOMPARE(loaded[1]->valueText(), value);
    QCOMPARE(loaded[1]->unitText(), unit);
    qDeleteAll(loaded);
}

// Three lines go in and one reading comes out. The second line has no fields, and the third has
// four of the five and no newline; neither may spoil the first.
void TestRecordJournal::cutLastLineIsSkipped()
{
    const QString path = m_data.filePath("cut.journal");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("1000\tDCV\t1\t1.000\tV\n"
               "garbage line\n"
               "2000\tDCV\t1\t2.0"); // the crash came in the middle of this line
    file.close();
    const QList<DmmData *> loaded = RecordJournal::load(path);
    QCOMPARE(loaded.size(), 1);
    QCOMPARE(loaded[0]->valueText(), QString("1.000"));
    qDeleteAll(loaded);
}

void TestRecordJournal::exportMatchesTheExportAction()
{
    const QString path = m_data.filePath("export.journal");
    QFile::remove(path);
    DataModel table(recordTableColumns());
    {
        RecordJournal journal(path);
        // Built from local time, as the export shows it, so the text expected below holds in any
        // time zone.
        const qint64 start = QDateTime(QDate(2024, 3, 1), QTime(10, 15, 30)).toMSecsSinceEpoch();
        for (int i = 0; i < 5; ++i) {
            DmmData *d = reading("DCmV", "1", QString::number(12.345 + i), "mV", start + i * 1000);
            journal.append(*d);
            table.appendRecord(d);
        }
    }
    const QString fromTable = m_data.filePath("table.csv");
    const QString fromJournal = m_data.filePath("journal.csv");
    QVERIFY(exportCsv(&table, fromTable));
    QVERIFY(RecordJournal::exportCsv(fromJournal, recordTableColumns(), path));
    QCOMPARE(readAll(fromJournal), readAll(fromTable));
    // Two empty files would be equal too, so one row is checked by its text. The last reading has
    // i = 4: 10:15:30 plus 4 s, and 12.345 + 4 = 16.345.
    QVERIFY(readAll(fromJournal).contains("2024-03-01 10:15:34,DCmV,1,16.345,mV\n"));
}

void TestRecordJournal::flushedWithinTheInterval()
{
    const QString path = m_data.filePath("flush.journal");
    QFile::remove(path);
    RecordJournal journal(path);
    // Far below the 2 s allowed below. The journal stays open and flush() is not called, so only
    // the interval can bring the lines to the file.
    journal.setFlushInterval(50);
    std::unique_ptr<DmmData> d(reading("DCV", "1", "1.000", "V", 1000));
    for (int i = 0; i < 3; ++i)
        journal.append(*d);
    // Another reader sees the lines without the journal being closed.
    QTRY_COMPARE_WITH_TIMEOUT(lineCount(path), 3, 2000);
}

void TestRecordJournal::liveJournalIsNotLeftOver()
{
    const QString path = m_data.filePath("live.journal");
    QFile::remove(path);
    QVERIFY(!RecordJournal::isLeftOver(path));
    {
        RecordJournal journal(path);
        std::unique_ptr<DmmData> d(reading("DCV", "1", "1.000", "V", 1000));
        journal.append(*d);
        // Without this the next check would prove little, as a missing file is no left-over
        // either.
        QVERIFY(QFile::exists(path));
        QVERIFY(!RecordJournal::isLeftOver(path)); // this program still records into it
    }
    // Gone without remove(): as after a crash.
    QVERIFY(RecordJournal::isLeftOver(path));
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
    if (byDelete) {
        // Set up before the action is triggered, because the confirmation box holds trigger() up
        // until it is answered.
        onNextDialog<QMessageBox>([](QMessageBox *box) { box->button(QMessageBox::Yes)->click(); });
        window.findChild<QAction *>("actionDelete")->trigger();
        QVERIFY(!QFile::exists(path));
        window.findChild<QAction *>("actionDisconnect")->trigger();
    } else {
        window.close();
        QVERIFY(!QFile::exists(path));
    }
    QVERIFY(!RecordJournal::isLeftOver(path));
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
    // Nobody can click in the other process, so it is told to connect by itself. Only its own copy
    // of the environment has the variable, not the window made here later.
    env.insert("METERDESK_CONNECT", "1");
    meterdesk.setProcessEnvironment(env);
    meterdesk.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    meterdesk.start(QStringLiteral(METERDESK_PROGRAM), QStringList());
    QVERIFY(meterdesk.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(lineCount(path) >= 3, 20000);
    meterdesk.kill(); // SIGKILL: no close event, no destructor
    QVERIFY(meterdesk.waitForFinished());
    QCOMPARE(meterdesk.exitStatus(), QProcess::CrashExit);

    QVERIFY(RecordJournal::isLeftOver(path));
    const QList<DmmData *> kept = RecordJournal::load(path);
    // More lines may have been written between the poll and the kill, so the number to expect in
    // the CSV is taken from the file itself.
    QVERIFY(kept.size() >= 3);
    for (const DmmData *d : kept)
        QCOMPARE(d->functionText(), QString("DCV"));
    const int rows = kept.size();
    qDeleteAll(kept);

    // The next start asks about it.
    const QString csv = m_data.filePath("recovered.csv");
    // The export row runs first and leaves this file, which the discard row must not find.
    QFile::remove(csv);
    onNextDialog<QMessageBox>([=](QMessageBox *box) {
        if (!exportIt) {
            clickButton(box, QStringLiteral("Discard"));
            return;
        }
        // Waits for the file dialog before the button is clicked: the click opens it, and its loop
        // runs before clickButton() returns.
        onNextDialog<QFileDialog>([=](QFileDialog *chooser) {
            // Typed into the name field, as a user does; selectFile() races the directory
            // listing that the dialog starts when it opens.
            auto *name = chooser->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            name->setText(csv);
            // accept() is protected in QFileDialog, so it is called by name as a slot.
            QMetaObject::invokeMethod(chooser, "accept");
        });
        clickButton(box, QStringLiteral("Export..."));
    });
    Widget window;
    window.show();
    // The journal goes away after either answer, so this one wait serves both rows.
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(path), 10000);
    if (exportIt) {
        // One line more than the readings, for the header.
        QCOMPARE(lineCount(csv), rows + 1);
        QVERIFY(readAll(csv).startsWith("No.,Date/Time,Function,Range,Value,Unit\n1,"));
    } else {
        QVERIFY(!QFile::exists(csv));
    }
}

QTEST_MAIN(TestRecordJournal)
#include "TestRecordJournal.moc"
