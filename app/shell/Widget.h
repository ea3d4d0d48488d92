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
class DMMChart;
class DmmData;
class MeterLink;
class MyDmm;
class Portivo;
class QActionGroup;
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
    // A point of the table's row `row`, at `time` (its time stamp).
    void addChartPoint(DMMChart *target, const RecordRow &data, const QDateTime &time, int row);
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
    // when it is shown, so a long recording keeps no text per point.
    std::vector<int> m_chartRows;
    std::vector<int> m_chart2Rows;
    bool m_layoutRestored = false;

    // What the window shows of its state (WidgetState.cpp): the status bar, the LCD's
    // "No connection", record and pause on the record tool bar, the keyboard shortcuts.
    void initStateDisplay();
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
    // Shows a table filled whole (an import, a restored journal) as if just recorded.
    void showWholeTable(const Recording::Step &step);
    // Time stamps with or without their milliseconds, in the table, the charts and the files.
    void setShowMilliseconds(bool on);
    // The width a record table cell needs to show the text whole.
    int tableTextWidth(const QString &text) const;
    // "function (unit)" of a reading, the unit as the chart's values are in.
    static QString chartCaption(const RecordRow &data);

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
    // Nothing was measured from here to the next point: the charts' lines break.
    void breakChartLines();
    // A point on a chart's line 0 for the table's row `row` (-1 for none).
    void appendChartPoint(DMMChart *target, const QDateTime &time, double value, int row);
    void checkDiskSpace();
    void openRecordingsFolder();
    MeterLink *m_link = nullptr;
    QTimer *m_diskTimer = nullptr;
    // The user's pause, kept over an unplug.
    bool m_pausedByUser = false;

    friend class TestWidgetLink;
    friend class TestLcdPanel;
    friend class TestOptionsFile;
    friend class TestWidgetControl;
    friend class TestWindowState;
    friend class TestWidgetRecords;
};
