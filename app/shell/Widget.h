// SPDX-License-Identifier: MIT
#pragma once

#include "CsvExport.h"
#include "MeterModel.h"
#include "OptionsFile.h"
#include "Recording.h"
#include "TableColumn.h"
#include "WindowStatus.h"

#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QString>

#include <memory>
#include <vector>

class DataModel;
class DesktopBus;
class DMMChart;
class DmmData;
class MeterLink;
class MyDmm;
class Portivo;
class QActionGroup;
class QDockWidget;
class QLabel;
class QTimer;
class RecordRow;

namespace Ui {
class Widget;
}

// The main window: tool bars on top, the LCD and record docks on the left, the chart dock on
// the right. It owns the device facade, the meter connection and the record model, which live
// as long as the process.
class Widget : public QMainWindow
{
    Q_OBJECT
public:
    explicit Widget(QWidget *parent = nullptr);
    ~Widget() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private slots:
    void initObj();
    void initConnec();
    void initWidget();
    void initSelf();
    void saveSettings();
    void restoreSettings();
    void restoreUI();
    void slotAction();
    void slotDmmOpened();
    void slotDmmClosed();
    void slotUSBRefreshed(int cnt);
    void on_actionTest_triggered();
    void on_actionManual_triggered();
    void on_actionExport_triggered();
    void on_actionImport_triggered();
    void on_actionStart_triggered();
    void on_actionStop_triggered();
    void on_actionDelete_triggered();
    void on_actionPrint_triggered();
    void on_actionSaveImage_triggered();
    void slotMessage(QString msg);
    void slotDmmDisplay(const DmmData *data);
    void slotActionGroupTriggered(QAction *action);

private:
    // Shows one measurement on the LCD panel.
    void showOnLcd(const DmmData &data);
    void runOptionDialog();
    // The file a CSV export is to write; empty when cancelled.
    QString askCsvFileName();
    // Writes the records to the file, with a progress dialog for long exports.
    CsvExport::Result exportRecords(const QAbstractItemModel *model, const QString &fileName,
                                    QString *reason = nullptr);
    // A failure message with the file and the system's reason on a second line.
    static QString failureText(const QString &message, const QString &fileName,
                               const QString &reason);
    // The critical box of a failed Connect, with a hint when a bridge is there but locked.
    void showOpenFailure();
    // Journals left by runs that did not end normally: restore their readings as the live run,
    // export them or discard them; an unreadable one is kept under a new name.
    void offerJournalRecovery();
    // One of them; false when it stays for the next start.
    bool offerLeftOverJournal(const QString &path);
    // What a left-over journal holds: "... 1234 DCV readings from 20:01:15 to 21:04:17."
    static QString leftOverText(const Recording::Summary &summary);
    // Once, when the journal cannot be written: in the status bar and a box that does not
    // stop the recording.
    void warnJournalFailure(const QString &fileName, const QString &reason);
    // The journal is written again: the warning in the status bar goes.
    void clearJournalWarning();
    // What the recording decided for the charts; a point for the step's row, if any.
    void applyChartStep(const Recording::Step &step);
    // A point of the table's row `row`, at its time stamp.
    void addChartPoint(DMMChart *target, const RecordRow &data, int row);
    void clearChart(DMMChart *target);
    // "yyyy-MM-dd hh:mm:ss: function value unit" of a table row; empty for a row not there.
    QString chartLabel(int row) const;

    Ui::Widget *ui;
    bool m_fixedLanguage = false;
    QString m_language;
    QString m_model;
    QString m_version;
    DMMChart *m_chart = nullptr;
    DataModel *m_dataModel = nullptr;
    // Runs the recording in m_dataModel: the record flow, the journal, the saved runs.
    Recording *m_recordingCore = nullptr;
    MyDmm *m_meter = nullptr;
    Portivo *m_device = nullptr;
    QList<TableColumn> m_columns;
    bool m_recording = false;
    QActionGroup *m_remoteActionGroup = nullptr;

    // The table row of each point of a chart's line 0: its hover text is built from that row
    // when it is shown, so a long recording keeps no text per point. A gap has its ChartGap.
    std::vector<int> m_chartRows;
    std::vector<int> m_chart2Rows;
    bool m_layoutRestored = false;

    // What the window shows of its state (WidgetState.cpp): the status bar, the LCD's
    // "No connection", record and pause on the record tool bar, the keyboard shortcuts.
    void initStateDisplay();
    // "Export (Ctrl+S)": the tool tip of every action with a shortcut names it.
    void nameShortcutsInToolTips();
    // The LCD, the remote-control actions and the status bar follow the connection.
    void showConnection(bool connected);
    // Hands the recording settings to the recording and shows its state.
    void refreshStatus();
    // The rows and the recording state in the status bar.
    void showRecordingState();
    WindowStatus::Recording recordingState() const;
    RecordFlow::Settings recordSettings() const;
    // The meter model: the mode table the replies are read with and the peak actions.
    void setModel(const QString &name);
    // Hands a file to the desktop; says so, naming the file, when nothing takes it.
    void openWithDesktop(const QString &fileName);
    std::unique_ptr<WindowStatus> m_status;
    QLabel *m_lcdNotice = nullptr;
    bool m_tableAtBottom = true; // the record table shows its last row and follows new ones
    // Recordings on disk and back (WidgetRecords.cpp).
    void initRecordFiles();
    // A run that could not be saved: a box offers to export it elsewhere or to discard it.
    void offerUnsavedRun(const std::shared_ptr<DataModel> &run, const QString &message);
    // Asks for a file and exports `run` to it; false when cancelled, or failed with `failure`.
    bool exportRunAsked(const QAbstractItemModel *run, QString *failure);
    // Shows a table filled whole (an import, a restored journal) as if just recorded.
    void showWholeTable(const Recording::Step &step);
    // Time stamps with or without their milliseconds, in the table, the charts and the files.
    void setShowMilliseconds(bool on);
    // Every record table column as wide as its longest text, the time with or without its
    // milliseconds.
    void fitTableColumns(bool milliseconds);
    // The width a record table cell needs to show the text whole.
    int tableTextWidth(const QString &text) const;
    // The widest function name and unit of the mode tables, measured at the first fit: the
    // texts and the table's font stay, and measuring them is a good part of the start-up.
    int m_functionTextWidth = 0;
    int m_unitTextWidth = 0;
    // "function (unit)" of a reading, the unit as the chart's values are in.
    static QString chartCaption(const RecordRow &data);

    // How a session ends (Widget.cpp): the close saves the run and remembers where it went for
    // the next start; while recording the desktop is asked not to suspend the machine.
    // Says where the close saved the run, or that it could not.
    void showEnding(const Recording::Ending &ending);
    // What the runSaved report says.
    static QString savedText(int rows, const QString &function, const QString &fileName);
    // The file the last close saved the run to, written as LastRun; empty when none.
    QString m_lastRun;
    // Closed and not shown since: the close has dealt with the run and its journal.
    bool m_closed = false;
    // The session bus's services, loaded at the first request; tried once.
    std::unique_ptr<DesktopBus> m_desktopBus;
    bool m_desktopBusTried = false;
    DesktopBus *desktopBus();

    // The meter family (WidgetState.cpp): with Automatic the replies find it; it is remembered
    // by the bridge's USB serial number (bridges without one get no memory: a path changes with
    // the port and the order of plugging).
    QMap<QString, ModeTable> m_families;
    // The serial number of the open bridge; empty without one.
    QString bridgeSerial() const;
    // Hands the meter connection the family remembered for the bridge just opened.
    void recallFamily();
    void rememberFamily(ModeTable table);
    void showFamily();
    // options.xml keeps one <Family serial="ZK100123">B</Family> per bridge.
    void restoreFamily(const OptionsFile::Entry &entry);
    QList<OptionsFile::Entry> familyEntries() const;

    // The cable, a silent meter and the room on disk (WidgetLink.cpp).
    void initLink();
    void showCableRemoved(const QDateTime &at);
    void showCableBack(const QDateTime &removedAt, const QDateTime &at);
    void showMeterSilent(const QDateTime &since);
    void showMeterTalks(const QDateTime &at);
    // The LCD's reading greyed (an old one) or live.
    void showLcdLive(bool live);
    // Why a chart's line breaks where no reading is; kept in the point's place in m_chartRows,
    // below the table rows.
    enum ChartGap
    {
        GapUnknown = -1,
        GapPaused = -2,
        GapUnplugged = -3,
        GapSilent = -4,
    };
    // Nothing was measured from here to the next point: the charts' lines break.
    void breakChartLines(ChartGap why);
    // The hover text of a gap: what stopped the readings.
    static QString chartGapLabel(int gap, const QDateTime &time);
    // A point on a chart's line 0 for the table's row `row` (a ChartGap for none).
    // `msecs` since the epoch.
    void appendChartPoint(DMMChart *target, qint64 msecs, double value, int row);
    void checkDiskSpace();
    void openRecordingsFolder();
    MeterLink *m_link = nullptr;
    QTimer *m_diskTimer = nullptr;
    // The user's pause, kept over an unplug.
    bool m_pausedByUser = false;

    // The statistics dock (WidgetStatistics.cpp): the run's figures and the chart's visible
    // range's, refreshed a few times a second while the dock is shown.
    void initStatistics();
    void showStatistics();
    // The figures of the chart's visible range; `factor` takes the chart's values into the
    // base unit.
    RunStatistics::Figures visibleStatistics(double factor) const;
    // The base unit of the table's run and the factor its values take into it.
    void statisticsUnit(QString *unit, double *factor) const;
    QStringList statisticsTexts(const RunStatistics::Figures &figures, const QString &unit,
                                bool withExcursions) const;
    // The dock's figures as tab-separated lines, as Copy gives them.
    QString statisticsText() const;
    QDockWidget *m_statisticsDock = nullptr;
    QTimer *m_statisticsTimer = nullptr;
    std::vector<QLabel *> m_statisticsCells; // row by row: run, visible range
    // Points of the chart's line 0 that break it where nothing was measured, in order.
    std::vector<int> m_chartBreaks;

    // Limits and alarms (WidgetLimits.cpp): the dialog, an excursion on the LCD, in the status
    // bar, on the chart and as a desktop notice; options.xml keeps them.
    void initLimits();
    void runLimitsDialog();
    // The chart's limit lines are those of the table's function.
    void showLimitLines();
    // A <Limit function="DCV" low="4.9" high="5.1"/> of options.xml, or <LimitBeep>.
    void restoreLimit(const OptionsFile::Entry &entry);
    QList<OptionsFile::Entry> limitEntries() const;
    bool m_limitBeep = false;

    friend class TestExcursionAlarm;
    friend class TestWidgetLink;
    friend class TestLcdPanel;
    friend class TestOptionsFile;
    friend class TestWidgetControl;
    friend class TestWindowState;
    friend class TestWidgetRecords;
    friend class TestEndings;
};
