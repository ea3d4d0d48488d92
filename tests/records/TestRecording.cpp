// SPDX-License-Identifier: MIT
#include "AnalysisColumns.h"
#include "CsvExport.h"
#include "DataModel.h"
#include "DmmData.h"
#include "FileSizeLimit.h"
#include "ModeTables.h"
#include "Readings.h"
#include "RecordFormat.h"
#include "RecordJournal.h"
#include "RecordStore.h"
#include "RecordTable.h"
#include "Recording.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The recording on its own, with a table model of the test's and a journal and recordings
// folder in a fresh folder: what each reading, an import and Delete do to the table, the
// journal and the saved runs, and the journals left by runs that did not end normally.

namespace {

constexpr int acdcFunction = 25;

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// "function value" of each reading of a journal.
QStringList journalTexts(const QString &path)
{
    RecordStore kept;
    if (!RecordJournal::load(path, &kept, {}))
        return {QStringLiteral("(not read)")};
    QStringList texts;
    for (int row = 0; row < kept.size(); ++row)
        texts << kept.row(row).functionText() + QLatin1Char(' ') + kept.row(row).valueText();
    return texts;
}

QByteArray csvOf(const QAbstractItemModel *model, const QString &fileName)
{
    return exportCsv(model, fileName) ? readAll(fileName) : QByteArray("(not written)");
}

} // namespace

Q_DECLARE_METATYPE(RecordFlow::Hold)

class TestRecording : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void readingsGoToTableAndJournal();
    void stateFollowsRowsAndHold();
    void functionChangeSavesTheRun();
    void savedRunsKeepTheirNames_data();
    void savedRunsKeepTheirNames();
    void journalRestartsOnceTheRunIsSaved();
    void saveFailureHandsTheRunOver();
    void eventsAreSavedWithTheirRun();
    void eventsOfDeletedRunGo();
    void eventsFileOnAFullDisk();
    void failedSaveIsAnEventOfTheNextRun();
    void endingWaitsForTheSave_data();
    void endingWaitsForTheSave();
    void closeSavesTheTable_data();
    void closeSavesTheTable();
    void clearDropsTheRunAndTheJournal();
    void deletedAndImportedRunsAreNotSaved();
    void importRoutesLikeTheFlow_data();
    void importRoutesLikeTheFlow();
    void leftOverJournalIsListedAndLoaded();
    void loadingALeftOverCanBeStopped();
    void unreadableLeftOverIsKeptAside();
    void restoredRunIsRecordedOn_data();
    void restoredRunIsRecordedOn();
    void restoreSavesEachEarlierFunction();
    void summaryNamesTheFunctions_data();
    void summaryNamesTheFunctions();
    void statisticsFollowTheTable();
    void savedRunsFollowTheAnalysisSwitch_data();
    void savedRunsFollowTheAnalysisSwitch();
    void recoveryKeepsTheMarks_data();
    void recoveryKeepsTheMarks();

private:
    Recording::Step feed(int function, const QString &functionText, const QString &value,
                         const QString &acdc = QString());
    // The journal as it is on disk now.
    QStringList journalled() const;
    QStringList savedRuns() const;
    QString recordings() const { return m_dir.filePath(QStringLiteral("recordings")); }
    QString journalPath() const { return m_dir.filePath(QStringLiteral("data/recording.journal")); }
    QString cell(int row, int column) const
    {
        return m_model->data(m_model->index(row, column)).toString();
    }
    void makeRecording();
    // A journal as a crash leaves it, of readings "function value"; the next recording finds it.
    QString leaveJournal(const QStringList &readings);

    // The readings' mode entries outlive the table, which points at them.
    Readings m_readings;
    std::unique_ptr<QTemporaryDir> m_tmp;
    QDir m_dir;
    std::unique_ptr<DataModel> m_model;
    std::unique_ptr<Recording> m_recording;
};

void TestRecording::init()
{
    qRegisterMetaType<RecordFlow::Hold>();
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
    m_dir = QDir(m_tmp->path());
    m_readings.startAt(QDateTime(QDate(2026, 3, 14), QTime(9, 26, 0)));
    m_model = std::make_unique<DataModel>(recordColumns());
    makeRecording();
}

void TestRecording::makeRecording()
{
    m_recording = std::make_unique<Recording>(m_model.get(), recordColumns(), journalPath());
    m_recording->setRecordingsPath(recordings());
    // Recording, as after Connect, with no limit.
    RecordFlow::Settings settings;
    settings.recording = true;
    settings.infinite = true;
    m_recording->setSettings(settings);
}

void TestRecording::cleanup()
{
    if (m_recording)
        m_recording->close();
    m_recording.reset();
    m_model.reset();
    m_tmp.reset();
}

Recording::Step TestRecording::feed(int function, const QString &functionText, const QString &value,
                                    const QString &acdc)
{
    const std::unique_ptr<DmmData> data =
        m_readings.make(function, functionText, value, QStringLiteral("V"), acdc);
    // A range text unlike the full scale, so the files are seen to copy the reading's own.
    data->setRangeText(QStringLiteral("6.000"));
    return m_recording->take(*data);
}

QStringList TestRecording::journalled() const
{
    m_recording->journal()->flush();
    return journalTexts(m_recording->journal()->path());
}

QStringList TestRecording::savedRuns() const
{
    // Runs are written on the save thread: what was handed to it first.
    m_recording->waitForSaves();
    // System: a dangling link is listed as well.
    return QDir(recordings()).entryList(QDir::Files | QDir::System, QDir::Name);
}

void TestRecording::readingsGoToTableAndJournal()
{
    RecordFlow::Settings settings = m_recording->settings();
    settings.infinite = false;
    settings.samplePoints = 1;
    settings.skipRepeat = true;
    m_recording->setSettings(settings);

    QCOMPARE(feed(2, "DCV", "1.000").row, 0);
    // Held back by the limit.
    const Recording::Step held = feed(2, "DCV", "2.000");
    QCOMPARE(held.row, -1);
    QVERIFY(!held.cleared);
    QCOMPARE(m_recording->hold(), RecordFlow::Hold::LimitReached);
    // Dropped by the repeat filter.
    settings.infinite = true;
    m_recording->setSettings(settings);
    QCOMPARE(feed(2, "DCV", "1.000").row, -1);
    QCOMPARE(m_recording->hold(), RecordFlow::Hold::None);
    QCOMPARE(feed(2, "DCV", "3.000").row, 1);
    QCOMPARE(m_model->rowCount(), 2);
    QCOMPARE(cell(1, 4), QStringLiteral("3.000"));
    QCOMPARE(journalled(), (QStringList{"DCV 1.000", "DCV 3.000"}));

    // Another function: the table starts again with the reading that changed it.
    const Recording::Step changed = feed(0, "ACV", "0.5");
    QVERIFY(changed.cleared);
    QCOMPARE(changed.row, 0);
    QCOMPARE(m_model->rowCount(), 1);
    QCOMPARE(cell(0, 2), QStringLiteral("ACV"));
    QCOMPARE(m_recording->function(), QStringLiteral("ACV"));
    QCOMPARE(m_recording->runName(), QStringLiteral("2026-03-14 09-26-04 ACV"));
}

void TestRecording::stateFollowsRowsAndHold()
{
    QSignalSpy state(m_recording.get(), &Recording::stateChanged);
    RecordFlow::Settings settings = m_recording->settings();
    settings.recording = false;
    m_recording->setSettings(settings);
    feed(2, "DCV", "1");
    feed(2, "DCV", "2");
    QCOMPARE(m_recording->hold(), RecordFlow::Hold::Paused);

    settings.recording = true;
    settings.infinite = false;
    settings.samplePoints = 2;
    m_recording->setSettings(settings);
    for (const char *value : {"3", "4", "5"})
        feed(2, "DCV", QString::fromLatin1(value));
    m_recording->clear();

    // Told once for each change, with the rows and the hold after it.
    QStringList told;
    for (const QList<QVariant> &args : state)
        told << QStringLiteral("%1 %2")
                    .arg(args.at(0).toInt())
                    .arg(int(args.at(1).value<RecordFlow::Hold>()));
    const auto t = [](int rows, RecordFlow::Hold hold) {
        return QStringLiteral("%1 %2").arg(rows).arg(int(hold));
    };
    QCOMPARE(told,
             (QStringList{t(0, RecordFlow::Hold::Paused), t(1, RecordFlow::Hold::None),
                          t(2, RecordFlow::Hold::LimitReached), t(0, RecordFlow::Hold::None)}));
}

void TestRecording::functionChangeSavesTheRun()
{
    QSignalSpy saved(m_recording.get(), &Recording::runSaved);
    feed(1, "DCV", " 1.234");
    feed(1, "DCV", "-OL");
    feed(1, "DCV", "1,5"); // needs quoting
    QVERIFY(savedRuns().isEmpty());

    feed(0, "ACV", "0.5");
    // Reported when the save thread is done, through the event loop.
    const QString file = QDir(recordings()).filePath("2026-03-14 09-26-00 DCV.csv");
    QTRY_COMPARE(saved.count(), 1);
    QCOMPARE(saved.at(0), (QList<QVariant>{3, QStringLiteral("DCV"), file}));
    QCOMPARE(savedRuns(), QStringList{"2026-03-14 09-26-00 DCV.csv"});
    // Exactly the run, as Export writes it.
    QCOMPARE(readAll(file), QByteArray("No.,Date/Time,Function,Range,Value,Unit\n"
                                       "1,2026-03-14 09:26:00,DCV,6.000, 1.234,V\n"
                                       "2,2026-03-14 09:26:01,DCV,6.000,-OL,V\n"
                                       "3,2026-03-14 09:26:02,DCV,6.000,\"1,5\",V\n"));
    QCOMPARE(QFileInfo(recordings()).permissions() & 0x0777, QFile::Permissions(0x0700));
    QCOMPARE(QFileInfo(file).permissions() & 0x0777, QFile::Permissions(0x0600));
    // The new function's table as before.
    QCOMPARE(m_model->rowCount(), 1);
    QCOMPARE(cell(0, 2), QStringLiteral("ACV"));

    // The next change saves the next run beside it.
    feed(1, "DCV", "2");
    QCOMPARE(savedRuns(),
             (QStringList{"2026-03-14 09-26-00 DCV.csv", "2026-03-14 09-26-03 ACV.csv"}));
    QCOMPARE(readAll(QDir(recordings()).filePath("2026-03-14 09-26-03 ACV.csv")),
             QByteArray("No.,Date/Time,Function,Range,Value,Unit\n"
                        "1,2026-03-14 09:26:03,ACV,6.000,0.5,V\n"));
}

void TestRecording::savedRunsKeepTheirNames_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QStringList>("before"); // files already there
    QTest::addColumn<QString>("saved");

    QTest::newRow("plain") << "DCmV" << QStringList() << "2026-03-14 09-26-00 DCmV.csv";
    QTest::newRow("slash and percent")
        << "Duty/Cycle %" << QStringList() << "2026-03-14 09-26-00 Duty_Cycle _.csv";
    QTest::newRow("AC+DC by its entry")
        << "AC+DC: AC" << QStringList() << "2026-03-14 09-26-00 AC+DC.csv";
    QTest::newRow("name taken") << "DCV" << QStringList{"2026-03-14 09-26-00 DCV.csv"}
                                << "2026-03-14 09-26-00 DCV (2).csv";
    QTest::newRow("two names taken")
        << "DCV" << QStringList{"2026-03-14 09-26-00 DCV.csv", "2026-03-14 09-26-00 DCV (2).csv"}
        << "2026-03-14 09-26-00 DCV (3).csv";
    QTest::newRow("a link is taken too") << "DCV" << QStringList{"link:2026-03-14 09-26-00 DCV.csv"}
                                         << "2026-03-14 09-26-00 DCV (2).csv";
}

void TestRecording::savedRunsKeepTheirNames()
{
    QFETCH(QString, function);
    QFETCH(QStringList, before);
    QFETCH(QString, saved);

    QVERIFY(QDir().mkpath(recordings()));
    const QByteArray old = "an earlier recording\n";
    const QString target = m_dir.filePath(QStringLiteral("target"));
    for (const QString &name : before) {
        if (name.startsWith("link:")) {
            // A dangling link: writing through it would make a file elsewhere.
            QVERIFY(QFile::link(target, QDir(recordings()).filePath(name.mid(5))));
            continue;
        }
        QFile file(QDir(recordings()).filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(old);
    }
    const bool acdc = function.startsWith("AC+DC");
    feed(acdc ? acdcFunction : 5, function, "12", acdc ? "AC" : QString());
    feed(acdc ? acdcFunction : 5, function, "13", acdc ? "AC" : QString());
    feed(0, "ACV", "1");

    QVERIFY2(savedRuns().contains(saved), qPrintable(savedRuns().join(" | ")));
    QCOMPARE(savedRuns().size(), before.size() + 1);
    QVERIFY(readAll(QDir(recordings()).filePath(saved)).endsWith(",13,V\n"));
    for (const QString &name : before) {
        if (!name.startsWith("link:"))
            QCOMPARE(readAll(QDir(recordings()).filePath(name)), old);
    }
    QVERIFY(!QFile::exists(target));
}

void TestRecording::journalRestartsOnceTheRunIsSaved()
{
    QSignalSpy saved(m_recording.get(), &Recording::runSaved);
    feed(1, "DCV", "1");
    feed(1, "DCV", "2");
    feed(0, "ACV", "3");
    QCOMPARE(m_model->rowCount(), 1);
    // The report of the save comes through the event loop, which has not run: a crash now
    // would find the finished run in the journal, beside the new one, however far the save
    // thread is.
    QCOMPARE(journalled(), (QStringList{"DCV 1", "DCV 2", "ACV 3"}));

    QTRY_COMPARE(saved.count(), 1);
    QCOMPARE(journalled(), QStringList{"ACV 3"});
    feed(0, "ACV", "4");
    QCOMPARE(journalled(), (QStringList{"ACV 3", "ACV 4"}));
}

void TestRecording::saveFailureHandsTheRunOver()
{
    QSignalSpy saved(m_recording.get(), &Recording::runSaved);
    QList<QVariant> args;
    std::shared_ptr<DataModel> run;
    connect(m_recording.get(), &Recording::saveFailed, this,
            [&](int rows, const QString &function, const QString &folder, const QString &error,
                const std::shared_ptr<DataModel> &failedRun) {
                args = {rows, function, folder, error};
                run = failedRun;
            });
    // The folder's place is taken by a file.
    {
        QFile blocker(recordings());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    feed(1, "DCV", "1");
    feed(1, "DCV", "2");
    feed(0, "ACV", "3");
    // Until the report the journal keeps the run.
    QCOMPARE(journalled(), (QStringList{"DCV 1", "DCV 2", "ACV 3"}));

    QTRY_VERIFY(run);
    QCOMPARE(saved.count(), 0);
    QCOMPARE(args, (QList<QVariant>{2, QStringLiteral("DCV"), recordings(),
                                    QStringLiteral("the folder cannot be created")}));
    // The run, whole, for the user to export elsewhere.
    QCOMPARE(csvOf(run.get(), m_dir.filePath(QStringLiteral("rescued.csv"))),
             QByteArray("No.,Date/Time,Function,Range,Value,Unit\n"
                        "1,2026-03-14 09:26:00,DCV,6.000,1,V\n"
                        "2,2026-03-14 09:26:01,DCV,6.000,2,V\n"));
    // Recording goes on: the table and the journal hold the new function's readings.
    QCOMPARE(journalled(), QStringList{"ACV 3"});
    feed(0, "ACV", "4");
    QCOMPARE(m_model->rowCount(), 2);
    QCOMPARE(cell(0, 4), QStringLiteral("3"));
    QCOMPARE(journalled(), (QStringList{"ACV 3", "ACV 4"}));
}

void TestRecording::eventsAreSavedWithTheirRun()
{
    const QDateTime night(QDate(2026, 3, 14), QTime(23, 4, 17, 320));
    feed(1, "DCV", "1");
    m_recording->noteEvent(night, QStringLiteral("Cable removed; 1 readings kept"));
    m_recording->noteEvent(night.addMSecs(7780), QStringLiteral("Cable back; recording goes on"));
    feed(1, "DCV", "2");
    QCOMPARE(m_recording->events().size(), 2);
    feed(0, "ACV", "3");
    // The new run starts without them.
    QVERIFY(m_recording->events().isEmpty());
    QCOMPARE(savedRuns(),
             (QStringList{"2026-03-14 09-26-00 DCV.csv", "2026-03-14 09-26-00 DCV.events"}));
    const QString events = QDir(recordings()).filePath("2026-03-14 09-26-00 DCV.events");
    QCOMPARE(readAll(events),
             QByteArray("2026-03-14 23:04:17.320\tCable removed; 1 readings kept\n"
                        "2026-03-14 23:04:25.100\tCable back; recording goes on\n"));
    QCOMPARE(QFileInfo(events).permissions() & 0x0777, QFile::Permissions(0x0600));

    // A run without events has no events file; a run saved under a taken name gets the
    // events file of that name.
    m_readings.startAt(QDateTime(QDate(2026, 3, 14), QTime(9, 26, 0)));
    feed(1, "DCV", "4");
    m_recording->noteEvent(night, QStringLiteral("No reply from the meter since 23:04:10"));
    feed(0, "ACV", "5");
    QCOMPARE(savedRuns(),
             (QStringList{"2026-03-14 09-26-00 DCV (2).csv", "2026-03-14 09-26-00 DCV (2).events",
                          "2026-03-14 09-26-00 DCV.csv", "2026-03-14 09-26-00 DCV.events",
                          "2026-03-14 09-26-02 ACV.csv"}));
    QCOMPARE(readAll(QDir(recordings()).filePath("2026-03-14 09-26-00 DCV (2).events")),
             QByteArray("2026-03-14 23:04:17.320\tNo reply from the meter since 23:04:10\n"));
}

void TestRecording::eventsOfDeletedRunGo()
{
    feed(1, "DCV", "1");
    m_recording->noteEvent(QDateTime::currentDateTime(), QStringLiteral("Cable removed"));
    m_recording->clear();
    QVERIFY(m_recording->events().isEmpty());
    feed(1, "DCV", "2");
    feed(0, "ACV", "3");
    QCOMPARE(savedRuns(), QStringList{"2026-03-14 09-26-01 DCV.csv"});
}

void TestRecording::eventsFileOnAFullDisk()
{
    QVERIFY(QDir().mkpath(recordings()));
    const QString csv = QDir(recordings()).filePath(QStringLiteral("run.csv"));
    const QList<RunEvent> events = {{QDateTime(QDate(2026, 3, 14), QTime(23, 4, 17)),
                                     QStringLiteral("Cable removed; 1234 readings kept")}};
    QString error;
    {
        FileSizeLimit limit(16);
        QVERIFY(limit.isSet());
        QVERIFY(!RecordingFolder::saveEvents(csv, events, &error));
    }
    QVERIFY(!error.isEmpty());
    // Neither a cut file nor its temporary one is left.
    QCOMPARE(QDir(recordings()).entryList(QDir::Files | QDir::Hidden), QStringList());
    QVERIFY(RecordingFolder::saveEvents(csv, events, &error));
    QCOMPARE(readAll(RecordingFolder::eventsFileName(csv)),
             QByteArray("2026-03-14 23:04:17.000\tCable removed; 1234 readings kept\n"));
}

void TestRecording::failedSaveIsAnEventOfTheNextRun()
{
    {
        QFile blocker(recordings());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    QSignalSpy failed(m_recording.get(), &Recording::saveFailed);
    feed(1, "DCV", "1");
    feed(0, "ACV", "2");
    QTRY_COMPARE(failed.count(), 1);
    const QList<RunEvent> events = m_recording->events();
    QCOMPARE(events.size(), 1);
    QVERIFY2(events.at(0).text.contains(QStringLiteral("1 DCV readings")),
             qPrintable(events.at(0).text));
    QVERIFY(events.at(0).text.contains(QStringLiteral("the folder cannot be created")));
}

void TestRecording::endingWaitsForTheSave_data()
{
    QTest::addColumn<bool>("closeFirst"); // closed before it is destroyed
    QTest::newRow("closed") << true;
    QTest::newRow("destroyed") << false;
}

void TestRecording::endingWaitsForTheSave()
{
    QFETCH(bool, closeFirst);
    QSignalSpy saved(m_recording.get(), &Recording::runSaved);
    // A run long enough to be written still when the recording ends.
    feed(1, "DCV", "1");
    const RecordRow first = m_model->records().row(0);
    const int rows = 200000;
    m_model->appendRecords(rowsAfter(first, rows - 1));
    feed(0, "ACV", "2");

    const QString file = QDir(recordings()).filePath("2026-03-14 09-26-00 DCV.csv");
    if (closeFirst) {
        m_recording->close();
        // Its report came before it returned; the program ended normally.
        QCOMPARE(saved.count(), 1);
        QCOMPARE(saved.at(0).at(2).toString(), file);
        m_recording->journal()->flush();
        QVERIFY(!QFileInfo::exists(m_recording->journal()->path()));
    }
    m_recording.reset();
    const QList<QByteArray> lines = readAll(file).split('\n');
    QCOMPARE(lines.size(), rows + 2); // the header and an empty piece after the last line feed
    QCOMPARE(lines.at(rows), QByteArray("200000,2026-03-16 16:59:19,DCV,6.000,199999,V"));
}

void TestRecording::closeSavesTheTable_data()
{
    QTest::addColumn<QString>("table"); // "recorded", "imported", "empty"
    QTest::addColumn<bool>("blocked");  // a file where the recordings folder should be
    QTest::addColumn<QStringList>("saved");

    const QStringList run{"2026-03-14 09-26-01 DCV.csv"};
    QTest::newRow("recorded") << "recorded" << false << run;
    QTest::newRow("recorded, the folder blocked") << "recorded" << true << QStringList{};
    QTest::newRow("imported") << "imported" << false << QStringList{};
    QTest::newRow("empty") << "empty" << false << QStringList{};
}

void TestRecording::closeSavesTheTable()
{
    QFETCH(QString, table);
    QFETCH(bool, blocked);
    QFETCH(QStringList, saved);
    if (blocked) {
        QFile blocker(recordings());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    } else if (table != QLatin1String("empty")) {
        saved.prepend(QStringLiteral("2026-03-14 09-26-00 ACV.csv"));
    }
    // A run of another function before it, still being saved when the recording ends.
    if (table != QLatin1String("empty"))
        feed(0, "ACV", "0");
    if (table == QLatin1String("imported")) {
        RecordStore file;
        file.append(*m_readings.make(1, "DCV", "7"));
        m_recording->import(std::move(file));
    } else if (table == QLatin1String("recorded")) {
        feed(1, "DCV", "1");
        feed(1, "DCV", "2");
    }
    const QByteArray shown = csvOf(m_model.get(), m_dir.filePath(QStringLiteral("shown.csv")));

    const Recording::Ending ending = m_recording->close();
    if (table == QLatin1String("recorded")) {
        QCOMPARE(ending.rows, 2);
        QCOMPARE(ending.function, QStringLiteral("DCV"));
        QCOMPARE(ending.folder, recordings());
    } else {
        QCOMPARE(ending.rows, 0);
    }
    QCOMPARE(savedRuns(), saved);
    const bool written = !saved.isEmpty() && table == QLatin1String("recorded");
    QCOMPARE(ending.fileName, written ? QDir(recordings()).filePath(saved.last()) : QString());
    // Written as a function change writes it, and still shown.
    if (written)
        QCOMPARE(readAll(ending.fileName), shown);
    QCOMPARE(csvOf(m_model.get(), m_dir.filePath(QStringLiteral("after.csv"))), shown);
    QCOMPARE(ending.error.isEmpty(), !blocked);

    // The journal goes once the run is on disk; else it keeps it for the next start.
    m_recording->journal()->flush();
    if (blocked)
        QCOMPARE(journalled(), (QStringList{"DCV 1", "DCV 2"}));
    else
        QVERIFY(!QFileInfo::exists(m_recording->journal()->path()));

    // Closed again: nothing is saved twice.
    const Recording::Ending again = m_recording->close();
    QCOMPARE(again.fileName, QString());
    QCOMPARE(savedRuns(), saved);
    if (!written)
        return;
    // The next reading starts a table of its own, which the next close saves.
    QVERIFY(feed(1, "DCV", "3").cleared);
    QCOMPARE(m_model->rowCount(), 1);
    QCOMPARE(m_recording->close().fileName,
             QDir(recordings()).filePath(QStringLiteral("2026-03-14 09-26-03 DCV.csv")));
}

void TestRecording::clearDropsTheRunAndTheJournal()
{
    feed(1, "DCV", "1.001");
    feed(1, "DCV", "1.002");
    QCOMPARE(journalled(), (QStringList{"DCV 1.001", "DCV 1.002"}));

    m_recording->clear();
    QCOMPARE(m_model->rowCount(), 0);
    m_recording->journal()->flush();
    QVERIFY(!QFileInfo::exists(m_recording->journal()->path()));
    QVERIFY(savedRuns().isEmpty());

    // The flow remembers the function: the next reading goes on in the same table, as row 1.
    const Recording::Step next = feed(1, "DCV", "1.003");
    QVERIFY(!next.cleared);
    QCOMPARE(next.row, 0);
    QCOMPARE(cell(0, 0), QStringLiteral("1"));
    QCOMPARE(journalled(), QStringList{"DCV 1.003"});
}

void TestRecording::deletedAndImportedRunsAreNotSaved()
{
    feed(1, "DCV", "1");
    m_recording->clear();
    QCOMPARE(m_model->rowCount(), 0);
    feed(0, "ACV", "2");
    QVERIFY(savedRuns().isEmpty());

    // Import replaces the table: the live run in it is saved first.
    RecordStore file;
    file.append(*m_readings.make(0, "ACV", "7"));
    m_recording->import(std::move(file));
    QCOMPARE(m_model->rowCount(), 1);
    QCOMPARE(savedRuns(), QStringList{"2026-03-14 09-26-01 ACV.csv"});
    // Readings from a file are not journalled.
    m_recording->journal()->flush();
    QVERIFY(!QFileInfo::exists(m_recording->journal()->path()));
    // The imported table came from a file: the next reading starts a table of its own, and
    // nothing more is saved.
    const Recording::Step next = feed(0, "ACV", "3");
    QVERIFY(next.cleared);
    QCOMPARE(m_model->rowCount(), 1);
    QCOMPARE(cell(0, 4), QStringLiteral("3"));
    QCOMPARE(savedRuns(), QStringList{"2026-03-14 09-26-01 ACV.csv"});
    QCOMPARE(journalled(), QStringList{"ACV 3"});
}

void TestRecording::importRoutesLikeTheFlow_data()
{
    QTest::addColumn<int>("function");
    QTest::addColumn<QStringList>("acdc"); // the AC/DC text of each row
    QTest::addColumn<bool>("dual");
    QTest::addColumn<bool>("prefixScaling");
    QTest::addColumn<QString>("charts"); // 1 or 2 for each row

    QTest::newRow("DCV") << 2 << QStringList{"", "", ""} << false << false << "111";
    QTest::newRow("RES scales") << 6 << QStringList{"", "", ""} << false << true << "111";
    QTest::newRow("FREQ scales") << 4 << QStringList{"", "", ""} << false << true << "111";
    QTest::newRow("AC+DC, DC on the second chart")
        << acdcFunction << QStringList{"AC", "DC", "DC", "AC"} << true << false << "1221";
    QTest::newRow("AC+DC, DC first")
        << acdcFunction << QStringList{"DC", "AC"} << true << false << "21";
}

void TestRecording::importRoutesLikeTheFlow()
{
    QFETCH(int, function);
    QFETCH(QStringList, acdc);
    QFETCH(bool, dual);
    QFETCH(bool, prefixScaling);
    QFETCH(QString, charts);

    // The recording rules do not apply to a file: it is shown whole.
    RecordFlow::Settings settings = m_recording->settings();
    settings.infinite = false;
    settings.samplePoints = 1;
    settings.skipRepeat = true;
    m_recording->setSettings(settings);
    feed(2, "DCmV", "5");

    RecordStore file;
    for (const QString &half : acdc) {
        const QString text =
            half.isEmpty() ? QStringLiteral("F%1").arg(function) : QStringLiteral("AC+DC: ") + half;
        file.append(
            *m_readings.make(function, text, QStringLiteral("1.5"), QStringLiteral("V"), half));
    }
    const Recording::Step step = m_recording->import(std::move(file));
    QVERIFY(step.cleared);
    QCOMPARE(step.row, -1);
    QCOMPARE(step.dual, dual);
    QCOMPARE(step.prefixScaling, prefixScaling);
    QCOMPARE(m_model->rowCount(), acdc.size());
    QString got;
    for (int row = 0; row < m_model->rowCount(); ++row)
        got += m_recording->onSecondChart(row) ? QLatin1Char('2') : QLatin1Char('1');
    QCOMPARE(got, charts);
    QVERIFY(!m_recording->onSecondChart(acdc.size()));
    // The function the table is saved and its picture named by.
    QCOMPARE(m_recording->function(),
             dual ? QStringLiteral("AC+DC") : QStringLiteral("F%1").arg(function));

    // A live reading of that same function after it routes the same way, in a table of its own.
    const QString liveText =
        dual ? QStringLiteral("AC+DC: DC") : QStringLiteral("F%1").arg(function);
    const Recording::Step live =
        feed(function, liveText, QStringLiteral("2"), dual ? QStringLiteral("DC") : QString());
    QVERIFY(live.cleared);
    QCOMPARE(live.dual, dual);
    QCOMPARE(live.prefixScaling, prefixScaling);
    QCOMPARE(live.secondChart, dual);
}

void TestRecording::leftOverJournalIsListedAndLoaded()
{
    // A run that did not end normally: its journal stays and its lock goes with the program.
    m_recording.reset();
    {
        RecordJournal crashed(journalPath());
        for (const char *value : {"1", "2", "3"})
            crashed.append(*m_readings.make(2, "DCV", QString::fromLatin1(value)));
        crashed.flush();
    }
    makeRecording();
    // Set aside before anything records: this run writes a journal of its own.
    const QStringList leftOvers = m_recording->leftOvers();
    QCOMPARE(leftOvers.size(), 1);
    QVERIFY(leftOvers.first() != journalPath());
    QVERIFY(QFileInfo(leftOvers.first()).fileName().startsWith("recording.left-over-"));
    feed(2, "DCV", "9");
    QCOMPARE(journalTexts(leftOvers.first()), (QStringList{"DCV 1", "DCV 2", "DCV 3"}));

    QString kept;
    QString reason;
    QVERIFY(m_recording->checkLeftOver(leftOvers.first(), &kept, &reason));
    QVERIFY(kept.isEmpty());
    int reports = 0;
    const std::unique_ptr<DataModel> run =
        m_recording->loadLeftOver(leftOvers.first(), [&reports](qint64, qint64) {
            ++reports;
            return true;
        });
    QVERIFY(run);
    QCOMPARE(run->columnCount(), m_model->columnCount());
    QCOMPARE(csvOf(run.get(), m_dir.filePath(QStringLiteral("rescued.csv"))),
             QByteArray("No.,Date/Time,Function,Range,Value,Unit\n"
                        "1,2026-03-14 09:26:00,DCV,6000,1,V\n"
                        "2,2026-03-14 09:26:01,DCV,6000,2,V\n"
                        "3,2026-03-14 09:26:02,DCV,6000,3,V\n"));

    m_recording->discardLeftOver(leftOvers.first());
    QVERIFY(m_recording->leftOvers().isEmpty());
    QVERIFY(!QFileInfo::exists(leftOvers.first()));
    // This run's journal is not touched.
    QCOMPARE(journalled(), QStringList{"DCV 9"});
}

void TestRecording::loadingALeftOverCanBeStopped()
{
    m_recording.reset();
    {
        RecordJournal crashed(journalPath());
        for (int i = 0; i < 10000; ++i)
            crashed.append(*m_readings.make(2, "DCV", QString::number(i)));
        crashed.flush();
    }
    makeRecording();
    const QString leftOver = m_recording->leftOvers().value(0);
    QVERIFY(!leftOver.isEmpty());
    qint64 seenTotal = 0;
    QVERIFY(!m_recording->loadLeftOver(leftOver, [&seenTotal](qint64 done, qint64 total) {
        seenTotal = total;
        return done < 0;
    }));
    QCOMPARE(seenTotal, QFileInfo(leftOver).size());
    // Stopping leaves it for the next start.
    QCOMPARE(m_recording->leftOvers(), QStringList{leftOver});
}

void TestRecording::unreadableLeftOverIsKeptAside()
{
    m_recording.reset();
    QVERIFY(QDir().mkpath(QFileInfo(journalPath()).absolutePath()));
    {
        QFile damaged(journalPath());
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write("#meterdesk-journal 99\n");
    }
    makeRecording();
    const QString leftOver = m_recording->leftOvers().value(0);
    QVERIFY(!leftOver.isEmpty());

    QString kept;
    QString reason;
    QVERIFY(!m_recording->checkLeftOver(leftOver, &kept, &reason));
    QVERIFY2(!reason.isEmpty(), "no reason given");
    QVERIFY2(QFileInfo(kept).fileName().startsWith("recording.unreadable-"), qPrintable(kept));
    QCOMPARE(readAll(kept), QByteArray("#meterdesk-journal 99\n"));
    // No start offers it again.
    QVERIFY(m_recording->leftOvers().isEmpty());
}

QString TestRecording::leaveJournal(const QStringList &readings)
{
    m_recording.reset();
    {
        RecordJournal crashed(journalPath());
        for (const QString &reading : readings) {
            const QString function = reading.section(' ', 0, 0);
            std::unique_ptr<DmmData> data =
                m_readings.make(function == "DCV" ? 1 : 0, function, reading.section(' ', 1));
            data->setRangeText(QStringLiteral("6.000"));
            crashed.append(*data);
        }
        crashed.flush();
    }
    makeRecording();
    return m_recording->leftOvers().value(0);
}

void TestRecording::restoredRunIsRecordedOn_data()
{
    QTest::addColumn<bool>("liveRun");      // the table holds a run of its own before
    QTest::addColumn<QString>("next");      // the reading after the restore
    QTest::addColumn<QStringList>("table"); // afterwards
    QTest::addColumn<QStringList>("saved"); // runs saved afterwards, as "name: values"
    QTest::addColumn<QStringList>("journal");

    const QStringList goneOn{"DCV 1", "DCV 2", "DCV 3", "DCV 4"};
    QTest::newRow("same function goes on")
        << false << "DCV 4" << QStringList{"1", "2", "3", "4"} << QStringList{} << goneOn;
    QTest::newRow("another function saves it")
        << false << "ACV 4" << QStringList{"4"} << QStringList{"2026-03-14 09-26-00 DCV.csv: 1 2 3"}
        << QStringList{"ACV 4"};
    QTest::newRow("the live run is saved first")
        << true << "DCV 4" << QStringList{"1", "2", "3", "4"}
        << QStringList{"2026-03-14 09-26-03 ACV.csv: 9"} << goneOn;
}

void TestRecording::restoredRunIsRecordedOn()
{
    QFETCH(bool, liveRun);
    QFETCH(QString, next);
    QFETCH(QStringList, table);
    QFETCH(QStringList, saved);
    QFETCH(QStringList, journal);

    const QString leftOver = leaveJournal({"DCV 1", "DCV 2", "DCV 3"});
    QVERIFY(!leftOver.isEmpty());
    if (liveRun)
        feed(0, "ACV", "9");
    const std::unique_ptr<DataModel> run = m_recording->loadLeftOver(leftOver, {});
    QVERIFY(run);
    const Recording::Step step = m_recording->restore(run->takeRecords());
    QVERIFY(step.cleared);
    QCOMPARE(m_model->rowCount(), 3);
    // In this run's journal before the left-over one goes, beside the run being saved.
    const QStringList restored{"DCV 1", "DCV 2", "DCV 3"};
    QCOMPARE(journalTexts(m_recording->journal()->path()),
             liveRun ? QStringList{"ACV 9"} + restored : restored);
    m_recording->discardLeftOver(leftOver);

    feed(next.startsWith("DCV") ? 1 : 0, next.section(' ', 0, 0), next.section(' ', 1));
    QStringList values;
    for (int row = 0; row < m_model->rowCount(); ++row)
        values << cell(row, 4);
    QCOMPARE(values, table);
    QStringList runs;
    for (const QString &name : savedRuns()) {
        QStringList runValues;
        const QList<QByteArray> lines = readAll(QDir(recordings()).filePath(name)).split('\n');
        for (int line = 1; line < lines.size() - 1; ++line)
            runValues << QString::fromUtf8(lines.at(line).split(',').value(4));
        runs << name + QStringLiteral(": ") + runValues.join(' ');
    }
    QCOMPARE(runs, saved);
    // The journal holds the table: a crash now would offer it whole.
    QCOMPARE(journalled(), journal);
}

void TestRecording::restoreSavesEachEarlierFunction()
{
    // A crash while a finished run was being saved: the journal held it and the next one.
    const QString leftOver = leaveJournal({"DCV 1", "DCV 2", "ACV 3", "DCV 4", "DCV 5"});
    const std::unique_ptr<DataModel> run = m_recording->loadLeftOver(leftOver, {});
    QVERIFY(run);
    QSignalSpy saved(m_recording.get(), &Recording::runSaved);
    m_recording->restore(run->takeRecords());
    // The last function's readings go on in the table, each earlier run is saved as it was.
    QCOMPARE(m_model->rowCount(), 2);
    QCOMPARE(cell(0, 4), QStringLiteral("4"));
    QCOMPARE(cell(1, 4), QStringLiteral("5"));
    QCOMPARE(savedRuns(),
             (QStringList{"2026-03-14 09-26-00 DCV.csv", "2026-03-14 09-26-02 ACV.csv"}));
    QTRY_COMPARE(saved.count(), 2);
    QCOMPARE(readAll(QDir(recordings()).filePath("2026-03-14 09-26-00 DCV.csv")),
             QByteArray("No.,Date/Time,Function,Range,Value,Unit\n"
                        "1,2026-03-14 09:26:00,DCV,6.000,1,V\n"
                        "2,2026-03-14 09:26:01,DCV,6.000,2,V\n"));
    // Once they are written the journal holds the table only.
    QCOMPARE(journalled(), (QStringList{"DCV 4", "DCV 5"}));
    feed(1, "DCV", "6");
    QCOMPARE(m_model->rowCount(), 3);
}

void TestRecording::summaryNamesTheFunctions_data()
{
    QTest::addColumn<QStringList>("readings"); // "function value" or "AC+DC: AC value"
    QTest::addColumn<QStringList>("functions");

    QTest::newRow("one function") << QStringList{"DCV 1", "DCV 2"} << QStringList{"DCV"};
    QTest::newRow("in the order they came")
        << QStringList{"ACV 1", "DCV 2", "ACV 3"} << QStringList{"ACV", "DCV"};
    QTest::newRow("AC+DC halves are one function")
        << QStringList{"AC+DC: AC 1", "AC+DC: DC 2"} << QStringList{"AC+DC"};
}

void TestRecording::summaryNamesTheFunctions()
{
    QFETCH(QStringList, readings);
    QFETCH(QStringList, functions);

    // The meter's own tables name the entries of a journal, which keeps only texts.
    ModeTables tables;
    const ModeEntry *acdc = nullptr;
    for (const ModeEntry *entry : tables.tableB()) {
        if (!acdc && entry->functionCode() == acdcFunction)
            acdc = entry;
    }
    QVERIFY(acdc);
    m_recording.reset();
    QDateTime time(QDate(2026, 3, 14), QTime(23, 59, 59));
    {
        RecordJournal crashed(journalPath());
        for (const QString &reading : readings) {
            DmmData data;
            data.setTime(time);
            time = time.addSecs(1);
            const QString function = reading.section(' ', 0, -2);
            data.setFunctionText(function);
            data.setValueText(reading.section(' ', -1));
            data.setRangeText(function.startsWith("AC+DC") ? acdc->rangeText() : "6");
            data.setUnitText(function.startsWith("AC+DC") ? acdc->unitText() : "V");
            crashed.append(data);
        }
        crashed.flush();
    }
    makeRecording();
    const QString leftOver = m_recording->leftOvers().value(0);
    const std::unique_ptr<DataModel> run = m_recording->loadLeftOver(leftOver, {}, &tables);
    QVERIFY(run);
    const Recording::Summary summary = Recording::summarize(run->records());
    QCOMPARE(summary.rows, readings.size());
    QCOMPARE(summary.functions, functions);
    QCOMPARE(summary.first, QDateTime(QDate(2026, 3, 14), QTime(23, 59, 59)).toMSecsSinceEpoch());
    QCOMPARE(summary.last, time.addSecs(-1).toMSecsSinceEpoch());
    if (functions == QStringList{"AC+DC"}) {
        // With their entries, values and charts back.
        QCOMPARE(run->records().row(1).modeEntry(), acdc);
        QCOMPARE(run->records().row(1).acdcText(), QStringLiteral("DC"));
        QCOMPARE(run->records().row(1).value(), 2.0);
    }
}

// The run's statistics are those of the table's rows, however the table was filled.
void TestRecording::statisticsFollowTheTable()
{
    const QStringList texts = {"OL", "1.5", "2.5", "OL", "-0.5", "2.5"};
    for (const QString &text : texts) {
        std::unique_ptr<DmmData> data = m_readings.make(2, "DCV", text);
        if (text == QLatin1String("OL"))
            data->setOverload(1);
        m_recording->take(*data);
    }
    // Directly from the table.
    const auto expect = [this] {
        RunStatistics::Figures f;
        std::vector<double> values;
        for (int row = 0; row < m_model->rowCount(); ++row) {
            const RecordRow r = m_model->records().row(row);
            if (r.overload() != 0) {
                ++f.overloads;
                continue;
            }
            values.push_back(r.value());
            if (values.size() == 1 || r.value() < f.min) {
                f.min = r.value();
                f.minTime = r.msecs();
            }
            if (values.size() == 1 || r.value() > f.max) {
                f.max = r.value();
                f.maxTime = r.msecs();
            }
        }
        f.count = qint64(values.size());
        return f;
    };
    const auto check = [&](const char *when) {
        const RunStatistics::Figures want = expect();
        const RunStatistics::Figures &got = m_recording->statistics().figures();
        QVERIFY2(got.count == want.count && got.overloads == want.overloads, when);
        if (want.count > 0) {
            QVERIFY2(got.min == want.min && got.minTime == want.minTime, when);
            QVERIFY2(got.max == want.max && got.maxTime == want.maxTime, when);
        }
        if (m_model->rowCount() > 0) {
            QVERIFY2(got.first == m_model->records().row(0).msecs(), when);
            QVERIFY2(got.last == m_model->records().row(m_model->rowCount() - 1).msecs(), when);
        }
    };
    check("recorded");
    QCOMPARE(m_recording->statistics().figures().count, 4);
    QCOMPARE(m_recording->statistics().figures().mean, 1.5);
    QCOMPARE(m_recording->statistics().figures().standardDeviation, std::sqrt(2.0));

    // Another function: new statistics.
    feed(3, "DCmV", "7");
    check("after a function change");
    QCOMPARE(m_recording->statistics().figures().count, 1);

    // A file's rows, AC+DC: only those of the first chart count.
    RecordStore file;
    for (const auto &[half, value] : {std::pair("AC", "1"), std::pair("DC", "100"),
                                      std::pair("AC", "3"), std::pair("DC", "200")})
        file.append(*m_readings.make(acdcFunction, QStringLiteral("AC+DC: ") + half, value,
                                     QStringLiteral("V"), half));
    m_recording->import(std::move(file));
    QCOMPARE(m_recording->statistics().figures().count, 2);
    QCOMPARE(m_recording->statistics().figures().max, 3.0);

    m_recording->clear();
    QCOMPARE(m_recording->statistics().figures().count, 0);
    QCOMPARE(m_recording->statistics().figures().first, RunStatistics::noTime);

    // A restored run is counted whole.
    RecordStore restored;
    for (const char *value : {"4", "6"})
        restored.append(*m_readings.make(2, "DCV", value));
    m_recording->restore(std::move(restored));
    QCOMPARE(m_recording->statistics().figures().count, 2);
    QCOMPARE(m_recording->statistics().figures().mean, 5.0);
    feed(2, "DCV", "8");
    check("recorded on after a restore");
    QCOMPARE(m_recording->statistics().figures().mean, 6.0);
}

void TestRecording::savedRunsFollowTheAnalysisSwitch_data()
{
    QTest::addColumn<bool>("analysis");
    QTest::addColumn<QByteArray>("saved");

    QTest::newRow("off") << false
                         << QByteArray("No.,Date/Time,Function,Range,Value,Unit\n"
                                       "1,2026-03-14 09:26:00,DCV,6.000,1.5,V\n");
    // The ISO time's own form is the export's test; here it is the switch that counts.
    const QByteArray iso = recordIsoTimeText(QDateTime(QDate(2026, 3, 14), QTime(9, 26))).toUtf8();
    QTest::newRow("on") << true
                        << "No.,Date/Time,Function,Range,Value,Unit,ISO Time,Base Value,"
                           "Base Unit,Flags\n1,2026-03-14 09:26:00,DCV,6.000,1.5,V," +
                               iso + ",1.5,V,HOLD\n";
}

void TestRecording::savedRunsFollowTheAnalysisSwitch()
{
    QFETCH(bool, analysis);
    QFETCH(QByteArray, saved);

    setRecordAnalysisColumns(analysis);
    std::unique_ptr<DmmData> held = m_readings.make(1, "DCV", "1.5");
    held->setRangeText(QStringLiteral("6.000"));
    held->setHold(true);
    m_recording->take(*held);
    feed(0, "ACV", "2");
    const QStringList runs = savedRuns();
    setRecordAnalysisColumns(false);
    QCOMPARE(runs, QStringList{"2026-03-14 09-26-00 DCV.csv"});
    QCOMPARE(readAll(QDir(recordings()).filePath(runs.first())), saved);
}

void TestRecording::recoveryKeepsTheMarks_data()
{
    // A journal as a crash leaves it: written by this version while recording with a high
    // limit of 5, or by hand as the versions before the marks wrote it. Each reading is
    // "value" or "value:annunciators"; `marks` are those of the readings read back.
    QTest::addColumn<QByteArray>("journal"); // empty: the live readings below
    QTest::addColumn<QStringList>("readings");
    QTest::addColumn<QStringList>("marks");

    QTest::newRow("recorded")
        << QByteArray() << QStringList{"1",      "2:HOLD", "3:MAX MANUAL", "7",
                                       "6:HOLD", "O.L",    "5.5",          "1:P-MIN LOWBAT REL"}
        << QStringList{"",   "HOLD",      "MAX MANUAL",      "EXCURSION", "HOLD EXCURSION",
                       "OL", "EXCURSION", "REL P-MIN LOWBAT"};
    const QByteArray lines = "1773480360000\tDCV\t6.000\t1\tV\n"
                             "1773480361000\tDCV\t6.000\tO.L\tV\n";
    QTest::newRow("version 1") << "#meterdesk-journal 1\n" + lines << QStringList()
                               << QStringList{"", "OL"};
    QTest::newRow("version 0") << lines << QStringList() << QStringList{"", "OL"};
}

void TestRecording::recoveryKeepsTheMarks()
{
    QFETCH(QByteArray, journal);
    QFETCH(QStringList, readings);
    QFETCH(QStringList, marks);

    const auto marksOf = [](const RecordStore &rows) {
        QStringList names;
        for (int row = 0; row < rows.size(); ++row)
            names << rows.row(row).marks().text();
        return names;
    };
    FunctionLimits limits;
    limits.high = 5;
    m_recording->setLimits({{QStringLiteral("DCV"), limits}});
    for (const QString &reading : readings) {
        std::unique_ptr<DmmData> data = m_readings.make(2, "DCV", reading.section(':', 0, 0));
        const QString shown = reading.section(':', 1);
        data->setOverload(data->valueText() == "O.L" ? 1 : 0);
        showAnnunciators(*data, shown);
        m_recording->take(*data);
    }
    if (!readings.isEmpty())
        QCOMPARE(marksOf(m_model->records()), marks);

    // The program dies: its journal is what the next start finds.
    m_recording->journal()->flush();
    m_recording.reset();
    if (!journal.isEmpty()) {
        QDir().mkpath(QFileInfo(journalPath()).absolutePath());
        QFile file(journalPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(journal);
    }
    m_model = std::make_unique<DataModel>(recordColumns());
    makeRecording();
    const QString leftOver = m_recording->leftOvers().value(0);
    QVERIFY(!leftOver.isEmpty());
    const std::unique_ptr<DataModel> run = m_recording->loadLeftOver(leftOver, {});
    QVERIFY(run);
    QCOMPARE(marksOf(run->records()), marks);

    // Restored, the run is journalled again in this version's format, marks and all.
    m_recording->restore(run->takeRecords());
    m_recording->discardLeftOver(leftOver);
    QCOMPARE(marksOf(m_model->records()), marks);
    m_recording->journal()->flush();
    QVERIFY(readAll(m_recording->journal()->path()).startsWith("#meterdesk-journal 2\n"));
    RecordStore again;
    QVERIFY(RecordJournal::load(m_recording->journal()->path(), &again, {}));
    QCOMPARE(marksOf(again), marks);
}

QTEST_GUILESS_MAIN(TestRecording)
#include "TestRecording.moc"
