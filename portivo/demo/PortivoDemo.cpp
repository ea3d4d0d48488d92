// SPDX-License-Identifier: MIT
// Opens the first attached bridge through Portivo alone, set up as the meter connection sets
// up the cable, polls the meter once and prints the reply. Run it on the virtual bench with
// METERDESK_HID=virtual.

#include "BridgeModels.h"
#include "MeterCable.h"
#include "Portivo.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    Portivo portivo;
    setUpMeterCable(portivo);

    const QList<HIDDeviceInfo> bridges = portivo.getAttachedBridges();
    for (const HIDDeviceInfo &info : bridges)
        std::printf("%s %s (%s)\n", qPrintable(BridgeModel::nameOf(info.model)),
                    qPrintable(info.devicePath), qPrintable(info.product));
    if (bridges.isEmpty() || !portivo.openDevice(bridges.first())) {
        std::fprintf(stderr, "No bridge could be opened.\n");
        return 1;
    }

    QByteArray reply;
    QObject::connect(&portivo, &Portivo::readyRead, [&](const byte *data, int len) {
        reply.append(reinterpret_cast<const char *>(data), len);
        if (reply.size() >= 19)
            app.quit();
    });
    QTimer::singleShot(2000, &app, &QCoreApplication::quit);
    const byte poll[] = {0xAB, 0xCD, 0x03, 0x5E, 0x01, 0xD9};
    portivo.write(poll, sizeof poll);
    app.exec();
    portivo.close();

    if (reply.isEmpty()) {
        std::fprintf(stderr, "The meter did not answer.\n");
        return 1;
    }
    std::printf("reply: %s\n", reply.toHex(' ').toUpper().constData());
    return 0;
}
