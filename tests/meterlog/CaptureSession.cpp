// SPDX-License-Identifier: MIT
// capture_session BRIDGE LINES: a meterlog session on the virtual bench that ends with an
// unplug, for the replay tests. Run with METERDESK_CAPTURE set, it leaves the capture of an
// open, the configuration, polls, the remote command "rel" and the unplug; on stdout are the
// CSV lines that meterlog writes for the same session (with --rate 0 --send rel). Exit status
// as meterlog's: 3 after the unplug.

#include "BenchPortivo.h"
#include "DmmData.h"
#include "MeterLogger.h"
#include "MyDmm.h"

#include "meterplatform/bench.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3 || (args.at(1) != "zarnik" && args.at(1) != "tamrix")) {
        std::fprintf(stderr, "usage: capture_session zarnik|tamrix LINES\n");
        return 1;
    }
    const int lines = args.at(2).toInt();

    meterbench::BridgeSetup setup;
    setup.bridge =
        args.at(1) == "zarnik" ? meterbench::BridgeKind::Zarnik : meterbench::BridgeKind::Tamrix;
    setup.hasSignal = true;
    setup.signal = {2.5, 1.0, 3.0};
    const int bridge = meterbench::attach(setup);

    // As meterlog sets up its meter connection.
    std::unique_ptr<Portivo> portivo = makeBenchPortivo();
    MyDmm dmm(portivo.get());
    dmm.setModel(QStringLiteral("RX730F"));
    dmm.setSampleRate(0);
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly))
        return 2;
    MeterLogger logger(&out);
    QObject::connect(&logger, &MeterLogger::finished, &app, &QCoreApplication::exit,
                     Qt::QueuedConnection);
    const QList<HIDDeviceInfo> bridges = portivo->getAttachedBridges();
    if (bridges.size() != 1)
        return 2;
    logger.addMeter(&dmm, {bridges.first().devicePath});
    // The unplug comes between two polls, after the last line: connected after the logger's
    // own slot, so the count includes this reading.
    QObject::connect(&dmm, &Dmm::display, &app, [&] {
        if (logger.linesWritten() == lines)
            QTimer::singleShot(50, [bridge] { meterbench::detach(bridge); });
    });

    if (!dmm.openDevice(bridges.first()) || !logger.writeHeader())
        return 2;
    dmm.sendCommand(QByteArray(1, char(RemoteCode::Rel)));
    return app.exec();
}
