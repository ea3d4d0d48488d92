// SPDX-License-Identifier: MIT
// The snapshot tool as a shell script runs it: the window's answers on its standard output.
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

// Each row starts the tool as a process of its own, passes the steps as arguments, and judges it
// by exit code, standard output and, for an unknown widget, standard error.
class TestSnapshotTool : public QObject
{
    Q_OBJECT

private slots:
    void printsTheWindowsAnswers_data();
    void printsTheWindowsAnswers();
};

void TestSnapshotTool::printsTheWindowsAnswers_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("lines"); // each the start of a line of the output
    QTest::addColumn<QString>("absent");    // in no line of it

    // The steps are carried out in the order given: the status is printed only after the wait for
    // "Connected", so the text "No connection" must be gone by then.
    QTest::newRow("status after connect")
        << QStringList{"actionConnect", "until=statusConnection: Connected", "print=status"}
        << QStringList{"statusConnection: Connected", "statusRecording: Recording"}
        << "No connection";
    QTest::newRow("status before connect")
        << QStringList{"print=status"} << QStringList{"statusConnection: No connection"}
        << "Connected";
    // No connection is made here, so "Connected" may not appear; the question in the box has to be
    // printed before "ok" answers it.
    QTest::newRow("a message box")
        << QStringList{"actionDelete", "wait=500", "ok", "print=status"}
        << QStringList{"message: Are you sure you want to delete this data?"} << "Connected";
    QTest::newRow("the table's rows") << QStringList{"actionConnect", "until=tv row 1:", "print=tv"}
                                      << QStringList{"tv row "} << "no widget";
    // With no expected lines the first loop below checks nothing. What counts is that the name
    // stays out of standard output and that the complaint goes to standard error.
    QTest::newRow("no such widget")
        << QStringList{"print=noSuchWidget"} << QStringList{} << "noSuchWidget";
}

void TestSnapshotTool::printsTheWindowsAnswers()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, lines);
    QFETCH(QString, absent);

    // Home, data, configuration and options all point into this folder, so a run neither reads nor
    // changes the settings of the user who starts the test.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    // The system's environment is the base, so that the tool still finds its libraries; the
    // entries below override single variables.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("METERDESK_HID"), QStringLiteral("virtual"));
    env.insert(QStringLiteral("METERDESK_ZARNIK_PAUSE_MS"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("METERDESK_OPTIONS"), home.filePath(QStringLiteral("options.xml")));
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(METERDESK_SNAPSHOT_PATH), steps);
    // Also false when the program could not be started at all.
    QVERIFY(process.waitForFinished(60000));
    // Checked first because an exit code means something only after a normal exit, not after a
    // crash.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    // The split leaves an empty last piece after the final line break; it contains none of the
    // absent texts and so passes the checks below.
    const QStringList out = QString::fromUtf8(process.readAllStandardOutput()).split('\n');
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    for (const QString &line : lines) {
        const bool found = std::any_of(
            out.begin(), out.end(), [&line](const QString &each) { return each.startsWith(line); });
        QVERIFY2(found, qPrintable(line + QStringLiteral(" not in:\n") +
                                   out.join(QLatin1Char('\n')) + errors));
    }
    // In the row pattern \1 demands that the first cell repeats the row number, as in "tv row 3:
    // 3", followed by a time and the function DCV.
    for (const QString &each : out) {
        QVERIFY2(!each.contains(absent), qPrintable(each));
        // A row of the table: its number, then its cells.
        if (each.startsWith(QLatin1String("tv row ")))
            QVERIFY2(QRegularExpression(QStringLiteral("^tv row (\\d+): \\1\t[-0-9 :]+\tDCV\t"))
                         .match(each)
                         .hasMatch(),
                     qPrintable(each));
    }
    if (QTest::currentDataTag() == QLatin1String("no such widget"))
        QVERIFY2(errors.contains(QLatin1String("no widget noSuchWidget")), qPrintable(errors));
}

// The test itself needs no display, as the window lives in the child process.
QTEST_GUILESS_MAIN(TestSnapshotTool)
#include "TestSnapshotTool.moc"
