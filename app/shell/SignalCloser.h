// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP (a logout or shutdown, Ctrl+C, the terminal going away) become an
// ordinary close, so the run and the settings are saved. The handler only writes the signal's
// number into a pipe that the event loop reads; closeRequested follows there. A second signal
// while the first one's close is under way ends the process at once, with 128 + the signal as
// its status: whatever the close was stuck on, the journal is left for the next start.
//
// One at a time per process: the handlers are the process's.
class SignalCloser : public QObject
{
    Q_OBJECT
public:
    explicit SignalCloser(QObject *parent = nullptr);
    // Gives the signals back to their default handling.
    ~SignalCloser() override;

    // False when the pipe or a handler could not be set up; the signals then end the process
    // as they would without this.
    bool isInstalled() const { return m_notifier != nullptr; }

signals:
    void closeRequested(int signalNumber);

private:
    void readSignal();

    QSocketNotifier *m_notifier = nullptr;
};
