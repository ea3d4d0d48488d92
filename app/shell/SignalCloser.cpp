// SPDX-License-Identifier: MIT
#include "SignalCloser.h"

#include <QSocketNotifier>
#include <QtGlobal>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Turns termination signals into a Qt signal through a pipe. The constructor opens the pipe and
// installs the handler, which writes one byte; a notifier on the read end then runs readSignal()
// in the event loop. The pipe and the flag are file-wide because a plain signal handler receives
// no object.
constexpr int closingSignals[] = {SIGTERM, SIGINT, SIGHUP};

int signalPipe[2] = {-1, -1};
volatile sig_atomic_t closing = 0;

// Only async-signal-safe calls here.
void onClosingSignal(int signalNumber)
{
    // Only the constructor and destructor reset the flag, so a SIGINT (2) after any first signal
    // exits with 130.
    if (closing)
        _exit(128 + signalNumber);
    closing = 1;
    // write() may change errno, which the interrupted code may be about to check.
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds a signal for the event loop to read.
    [[maybe_unused]] const ssize_t written = write(signalPipe[1], &number, 1);
    errno = savedErrno;
}

void closePipe()
{
    for (int &end : signalPipe) {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
}

} // namespace

SignalCloser::SignalCloser(QObject *parent) : QObject(parent)
{
    // An open read end marks another instance as owner; this one keeps a null m_notifier, so its
    // destructor leaves the handlers alone.
    if (signalPipe[0] >= 0) {
        qWarning("SignalCloser: the signals are taken already");
        return;
    }
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("SignalCloser: no pipe: %s", qPrintable(qt_error_string(errno)));
        return;
    }
    closing = 0;
    struct sigaction action = {};
    action.sa_handler = onClosingSignal;
    sigemptyset(&action.sa_mask);
    // A read or wait under way goes on after the handler instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (const int number : closingSignals) {
        if (sigaction(number, &action, nullptr) != 0) {
            qWarning("SignalCloser: signal %d: %s", number, qPrintable(qt_error_string(errno)));
            for (const int each : closingSignals)
                signal(each, SIG_DFL);
            closePipe();
            return;
        }
    }
    m_notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalCloser::readSignal);
}

SignalCloser::~SignalCloser()
{
    if (!m_notifier)
        return;
    // Handlers go before the pipe, or a late signal would write to a closed descriptor.
    for (const int number : closingSignals)
        signal(number, SIG_DFL);
    delete m_notifier;
    closePipe();
    closing = 0;
}

void SignalCloser::readSignal()
{
    unsigned char number = 0;
    if (read(signalPipe[0], &number, 1) == 1)
        emit closeRequested(number);
}
