// SPDX-License-Identifier: MIT
// Every way a session of the window ends keeps the run: the close, the Close action, the
// application told to quit, and SIGTERM, SIGHUP and SIGINT sent to meterdesk itself each leave
// the recorded rows in the recordings folder, no journal and an options.xml that the next start
// reads to say where the run went. A run that cannot be saved keeps its journal; a second
// signal while the close is held up ends the program at once.
#include "CsvExport.h"
#include "DataModel.h"
#include "ExportNames.h"
#include "FullFileSystem.h"
#include "ModalDriver.h"
#include "OptionsFile.h"
#include "RecordFormat.h"
#include "RecordJournal.h"
#include "RecordView.h"
#include "Startup.h"
#include "Widget.h"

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

#include <csignal>
#include <memory>

namespace {

// The table stops there (Infinite off): what it holds is known once the journal has as many.
constexpr int samplePoints = 5;

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString dataFolder()
{
    return QFileInfo(RecordJournal::defaultPath()).absolutePath();
}

QString recordingsFolder()
{
    return dataFolder() + QStringLiteral("/recordings");
}

QStringList savedRuns()
{
    return QDir(recordingsFolder()).entryList(QDir::Files | QDir::System, QDir::Name);
}

// The readings of a journal as a table, as the window held them.
std::unique_ptr<DataModel> journalled(const QString &path)
{
    RecordStore records;
    if (!RecordJournal::load(path, &records, {}))
        return nullptr;
    auto table = std::make_unique<DataModel>(recordColumns());
    table->appendRecords(std::move(records));
    return table;
}

int journalledRows(const QString &path)
{
    const std::unique_ptr<DataModel> table = journalled(path);
    return table ? table->rowCount() : 0;
}

// What the window's table shows: its rows as the Export action writes them, and the name the
// run is saved under.
struct Run
{
    QByteArray csv;
    QString fileName;
};

Run runOf(const QAbstractItemModel *table, const QString &scratch)
{
    Run run;
    if (!exportCsv(table, scratch))
        return run;
    run.csv = readAll(scratch);
    const QModelIndex first = table->index(0, 1);
    const QDateTime firstTime =
        QDateTime::fromString(table->data(first).toString(), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    run.fileName =
        ExportNames::recordingName(firstTime, table->data(table->index(0, 2)).toString()) +
        QStringLiteral(".csv");
    return run;
}

QString lastRunSetting()
{
    for (const OptionsFile::Entry &entry : OptionsFile::read()) {
        if (entry.key == QLatin1String("LastRun"))
            return entry.text;
    }
    return QString(); // an empty element gives no entry
}

const QAbstractItemModel *tableOf(Widget &window)
{
    return window.findChild<RecordView *>(QStringLiteral("tv"))->model();
}

void connectAndFill(Widget &window)
{
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.findChild<QAction *>(QStringLiteral("actionConnect"))->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(tableOf(window)->rowCount(), samplePoints, 20000);
}

} // namespace

class TestProgramEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void everyExitKeepsTheRun_data();
    void everyExitKeepsTheRun();
    void failedSaveKeepsTheJournal();
    void fullDiskOffersTheRunForExport();
    void secondSignalEndsAtOnce();

private:
    // Starts meterdesk connected and recording; returns once its table is full.
    bool startProgram(QProcess *program);

    QTemporaryDir m_home;
};

void TestProgramEnd::initTestCase()
{
    // As meterdesk does: the data folder is named after the application.
    QCoreApplication::setApplicationName(appDisplayName);
    qputenv("XDG_DATA_HOME", m_home.filePath("data").toLocal8Bit());
    qputenv("METERDESK_OPTIONS", m_home.filePath("options.xml").toLocal8Bit());
}

void TestProgramEnd::init()
{
    QVERIFY(QDir(dataFolder()).removeRecursively());
    QFile options(OptionsFile::location());
    QVERIFY(options.open(QIODevice::WriteOnly | QIODevice::Truncate));
    options.write(QStringLiteral("<options><SampleRate>0</SampleRate><Infinite>0</Infinite>"
                                 "<SamplePoints>%1</SamplePoints></options>\n")
                      .arg(samplePoints)
                      .toLatin1());
}

bool TestProgramEnd::startProgram(QProcess *program)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("METERDESK_CONNECT"), QStringLiteral("1"));
    program->setProcessEnvironment(env);
    program->start(QStringLiteral(METERDESK_PROGRAM), QStringList());
    if (!program->waitForStarted())
        return false;
    return QTest::qWaitFor(
        [] { return journalledRows(RecordJournal::defaultPath()) == samplePoints; }, 20000);
}

void TestProgramEnd::everyExitKeepsTheRun_data()
{
    QTest::addColumn<QString>("exit");
    QTest::addColumn<int>("signalNumber"); // sent to meterdesk, else the window is in here

    QTest::newRow("close") << "close" << 0;
    QTest::newRow("Close action") << "actionClose" << 0;
    QTest::newRow("SIGTERM") << "signal" << SIGTERM;
    QTest::newRow("SIGHUP") << "signal" << SIGHUP;
    QTest::newRow("SIGINT") << "signal" << SIGINT;
    // Last: the application's loop runs and quits once per process.
    QTest::newRow("application quits") << "quit" << 0;
}

void TestProgramEnd::everyExitKeepsTheRun()
{
    QFETCH(QString, exit);
    QFETCH(int, signalNumber);
    const QString scratch = m_home.filePath(QStringLiteral("table.csv"));

    Run run;
    if (signalNumber) {
        QProcess meterdesk;
        meterdesk.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QVERIFY(startProgram(&meterdesk));
        // The table is full: the journal holds what it shows.
        const std::unique_ptr<DataModel> table = journalled(RecordJournal::defaultPath());
        QVERIFY(table);
        run = runOf(table.get(), scratch);
        QCOMPARE(::kill(pid_t(meterdesk.processId()), signalNumber), 0);
        QVERIFY(meterdesk.waitForFinished(20000));
        QCOMPARE(meterdesk.exitStatus(), QProcess::NormalExit);
        QCOMPARE(meterdesk.exitCode(), 0);
    } else {
        Widget window;
        connectAndFill(window);
        run = runOf(tableOf(window), scratch);
        if (exit == QLatin1String("close")) {
            QVERIFY(window.close());
        } else if (exit == QLatin1String("actionClose")) {
            window.findChild<QAction *>(QStringLiteral("actionClose"))->trigger();
        } else {
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            QCoreApplication::exec();
        }
        QVERIFY(!window.isVisible());
        // Another close saves nothing twice and forgets nothing.
        QVERIFY(window.close());
        window.findChild<RecordJournal *>()->flush(); // the removal is the writer's
    }

    QCOMPARE(run.csv.count('\n'), samplePoints + 1);
    QCOMPARE(savedRuns(), QStringList{run.fileName});
    const QString saved = QDir(recordingsFolder()).filePath(run.fileName);
    QCOMPARE(readAll(saved), run.csv);
    QVERIFY(!QFileInfo::exists(RecordJournal::defaultPath()));
    RecordJournal::setAsideLeftOvers();
    QVERIFY(RecordJournal::leftOvers().isEmpty());
    QCOMPARE(lastRunSetting(), saved);

    // The next start says where it went; the one after that no more.
    {
        Widget next;
        QCOMPARE(next.statusBar()->currentMessage(),
                 QStringLiteral("Last run saved to ") + QDir::toNativeSeparators(saved));
        QVERIFY(next.close());
    }
    QCOMPARE(lastRunSetting(), QString());
    Widget later;
    QCOMPARE(later.statusBar()->currentMessage(), QString());
}

void TestProgramEnd::failedSaveKeepsTheJournal()
{
    // A file where the recordings folder should be: nothing can be written there.
    QVERIFY(QDir().mkpath(dataFolder()));
    {
        QFile blocker(recordingsFolder());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    QString journal;
    QByteArray shown;
    {
        Widget window;
        connectAndFill(window);
        shown = runOf(tableOf(window), m_home.filePath(QStringLiteral("table.csv"))).csv;
        journal = window.findChild<RecordJournal *>()->path();
        QString told;
        ModalDriver driver([&told](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            QVERIFY(box);
            told = box->text();
            box->button(QMessageBox::Ok)->click();
        });
        QVERIFY(window.close());
        QCOMPARE(told, QStringLiteral("The %1 DCV readings could not be saved to %2: the folder "
                                      "cannot be created. Their journal is kept: the next start "
                                      "offers them again.")
                           .arg(samplePoints)
                           .arg(QDir::toNativeSeparators(recordingsFolder())));
        QCOMPARE(lastRunSetting(), QString());
    }
    QVERIFY(QFileInfo(recordingsFolder()).isFile());

    // Whole, as after a crash: the next start asks about it.
    const std::unique_ptr<DataModel> kept = journalled(journal);
    QVERIFY(kept);
    QCOMPARE(runOf(kept.get(), m_home.filePath(QStringLiteral("kept.csv"))).csv, shown);
    QString asked;
    ModalDriver driver([&asked](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        QVERIFY(box);
        asked = box->text();
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == QLatin1String("Discard"))
                button->click();
        }
    });
    Widget next;
    next.show();
    QTRY_VERIFY(!asked.isEmpty());
    QVERIFY2(asked.startsWith(QLatin1String("The last recording did not end normally")),
             qPrintable(asked));
}

void TestProgramEnd::fullDiskOffersTheRunForExport()
{
    // The journal and the recordings folder on a full disk: the close can put the run
    // nowhere, so it must not say that the journal keeps it, and it offers the export.
    FullFileSystem disk(dataFolder());
    if (!disk.isMounted())
        QSKIP("mounting a small tmpfs needs root");
    QVERIFY(disk.fill());
    const QString exported = m_home.filePath(QStringLiteral("rescued.csv"));
    QByteArray shown;
    QStringList told;
    {
        Widget window;
        connectAndFill(window);
        shown = runOf(tableOf(window), m_home.filePath(QStringLiteral("table.csv"))).csv;
        ModalDriver driver([&told, &exported](QWidget *modal) {
            if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
                dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(exported);
                static_cast<QDialog *>(dialog)->accept();
                return;
            }
            auto *box = qobject_cast<QMessageBox *>(modal);
            QVERIFY(box);
            told << box->text();
            for (QAbstractButton *button : box->buttons()) {
                if (button->text() == QLatin1String("Export..."))
                    button->click();
            }
        });
        QVERIFY(window.close());
    }
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.first().contains(QLatin1String("No space left on device")),
             qPrintable(told.first()));
    QVERIFY2(told.first().endsWith(QLatin1String(" of them could not be written to the journal "
                                                 "either: they are lost unless you export them "
                                                 "now.")),
             qPrintable(told.first()));
    QVERIFY2(!told.first().contains(QLatin1String("Their journal is kept")),
             qPrintable(told.first()));
    QFile file(exported);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), shown);
}

void TestProgramEnd::secondSignalEndsAtOnce()
{
    // The failed save's box holds the close up, as a stuck close would.
    QVERIFY(QDir().mkpath(dataFolder()));
    {
        QFile blocker(recordingsFolder());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    QProcess meterdesk;
    QVERIFY(startProgram(&meterdesk));
    QCOMPARE(::kill(pid_t(meterdesk.processId()), SIGTERM), 0);
    QByteArray errors;
    QVERIFY(QTest::qWaitFor(
        [&] {
            meterdesk.waitForReadyRead(50);
            errors += meterdesk.readAllStandardError();
            return errors.contains("could not be saved");
        },
        20000));
    QVERIFY(!meterdesk.waitForFinished(500));

    QCOMPARE(::kill(pid_t(meterdesk.processId()), SIGHUP), 0);
    QVERIFY(meterdesk.waitForFinished(5000));
    QCOMPARE(meterdesk.exitStatus(), QProcess::NormalExit);
    QCOMPARE(meterdesk.exitCode(), 128 + SIGHUP);
    QCOMPARE(journalledRows(RecordJournal::defaultPath()), samplePoints);
}

QTEST_MAIN(TestProgramEnd)
#include "TestProgramEnd.moc"
