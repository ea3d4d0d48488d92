// SPDX-License-Identifier: MIT
#pragma once

#include "MeterModel.h"

#include <QCoreApplication>
#include <QString>

struct HIDDeviceInfo;
class QDateTime;
class QLabel;
class QStatusBar;

// The status bar's fields, kept for as long as the window: the bridge in use, the connection,
// the number of recorded rows, the journal's size once it is large and what happens to the
// next reading; with Automatic, the meter family. A hint takes the bridge's place while it is
// shown.
class WindowStatus
{
    Q_DECLARE_TR_FUNCTIONS(WindowStatus)
public:
    enum class Recording
    {
        Off,             // no meter connected
        Recording,       // every reading the record flow accepts becomes a row
        Paused,          // the LCD follows the meter, nothing is recorded
        LimitReached,    // SamplePoints rows are there (Infinite off)
        NothingRecorded, // SamplePoints is 0 or less with Infinite off
    };

    explicit WindowStatus(QStatusBar *bar);

    // The bridge of the open connection; null while none is connected.
    void setConnection(const HIDDeviceInfo *bridge);
    void setRows(int rows);
    // Shown from journalSizeShown on ("Journal: 1.2 GB"), hidden below.
    void setJournalSize(qint64 bytes);
    // Readings the journal could not write yet: shown while there are any, before its size.
    void setJournalWaiting(int readings);
    void setRecording(Recording state, int samplePoints);
    void clearHint();

    // "Zarnik: Zarnik Microsystems Zarnik USB HID Bridge, /dev/hidraw3"
    static QString bridgeText(const HIDDeviceInfo &bridge);

    // 1 GiB: a journal that large tells of a long recording and takes room worth knowing of.
    static constexpr qint64 journalSizeShown = qint64(1) << 30;

    // The meter family while Automatic reads the replies of an open connection.
    enum class Family
    {
        Hidden,     // a model is set, or no meter is connected
        Assumed,    // no reply told it yet, nothing is remembered: table A
        Remembered, // no reply told it yet, the cable's last one is used
        Found,      // a reply told it
    };
    void setFamily(Family how, ModeTable table = ModeTable::A);
    // A reply that only `table` has arrived while a model of the other table is set.
    void showModelHint(ModeTable table);
    // The cable and the meter's replies, until the next change or clearLink.
    void showCableRemoved(const QDateTime &at, int readingsKept);
    // The gap of an unplug, kept after the connection is back.
    void showCableBack(const QDateTime &removedAt, const QDateTime &backAt);
    void showMeterSilent(const QDateTime &since);
    // "No reply from the meter since 21:04:17"
    static QString silenceText(const QDateTime &since);
    void clearMeterSilent();
    void clearLink();
    // Shown while the free room is below lowDiskSpace, hidden otherwise.
    void setDiskSpace(qint64 bytesFree, const QString &folder);
    static constexpr qint64 lowDiskSpace = qint64(100) << 20;

    // A reading outside its function's limits: "Above 5.100 V since 21:04:17", until
    // clearExcursion.
    void showExcursion(bool above, const QString &limit, const QDateTime &since);
    void clearExcursion();
    // A message of the moment ("Saved 3 DCV readings to ..."): it goes after passingMessageMs,
    // or at the next one.
    void showMessage(const QString &text);
    static constexpr int passingMessageMs = 10000;
    // Clears the message of the moment, and a hint, once they no longer hold.
    void clearMessage();

private:
    QStatusBar *m_bar;
    QLabel *m_bridge;
    QLabel *m_connection;
    QLabel *m_rows;
    QLabel *m_journal;
    qint64 m_journalBytes = 0;
    int m_journalWaiting = 0;
    void showJournal();
    QLabel *m_recording;
    bool m_hintShown = false;
    QLabel *m_family = nullptr;
    // "AC+DC meters (table B)"
    static QString familyName(ModeTable table);

    void initLinkFields();
    QLabel *m_cable = nullptr;
    QLabel *m_silence = nullptr;
    QLabel *m_disk = nullptr;

    QLabel *m_excursion = nullptr;
};
