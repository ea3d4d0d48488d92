// SPDX-License-Identifier: MIT
#include "Portivo.h"

#include "BridgeModels.h"
#include "HIDController.h"
#include "HIDEnumeration.h"

namespace {

// The facade's bridges of one model among the listed interfaces.
QList<HIDDeviceInfo> bridgesOf(const Portivo &portivo, const BridgeModel &bridge,
                               const QList<HIDDeviceInfo> &interfaces)
{
    // The IDs are asked for on each call and not kept, so a changed vendor or product ID counts
    // from the next listing or open.
    return hidenum::selectBridges(interfaces, bridge.isModel, bridge.model,
                                  bridge.vendorIdOf(portivo), bridge.productIdOf(portivo));
}

// The bridges of every model, in the table's order.
QList<HIDDeviceInfo> allBridgesOf(const Portivo &portivo, const QList<HIDDeviceInfo> &interfaces)
{
    // The order matters to openDevice(), which takes the first entry when a device passes the
    // filters of more than one model.
    QList<HIDDeviceInfo> bridges;
    for (const BridgeModel &bridge : BridgeModel::all())
        bridges += bridgesOf(portivo, bridge, interfaces);
    return bridges;
}

} // namespace

Portivo::Portivo(QObject *parent) : QObject(parent), m_version(QStringLiteral("1.00"))
{
    // Queued connections look argument types up by name, so the struct is registered before a
    // controller's signal can carry one between threads. The second name covers signatures that
    // spell a reference.
    qRegisterMetaType<HIDDeviceInfo>("HIDDeviceInfo");
    qRegisterMetaType<HIDDeviceInfo>("HIDDeviceInfo&");
}

Portivo::~Portivo()
{
    close();
}

bool Portivo::open()
{
    // With no bridge, or with several and no chooser, getDevice() gives an empty info, and
    // openDevice() turns that down.
    return openDevice(getDevice());
}

bool Portivo::openDevice(const HIDDeviceInfo &device)
{
    // The IDs decide the model, through the filters of the listing: a caller's model can be
    // wrong (an info from deviceDiscovered says Zarnik for every bridge), and a bridge opened
    // as the other model would get that model's configuration.
    const QList<HIDDeviceInfo> matched = allBridgesOf(*this, {device});
    // A device that matches no model is refused before the current controller is touched, so an
    // earlier connection stays as it was. The same holds for the empty path below.
    if (matched.isEmpty())
        return false;
    // Paths are compared in upper case everywhere; a caller's own spelling must match too.
    HIDDeviceInfo info = matched.first();
    info.devicePath = info.devicePath.toUpper();
    if (info.devicePath.isEmpty())
        return false;
    // Left over from an open whose bridge was unplugged.
    delete m_controller;
    // From here on the earlier controller is gone, even if the new open fails.
    m_controller = nullptr;

    // The model is taken from the matched entry, not from the caller's argument.
    const BridgeModel *bridge = BridgeModel::find(info.model);
    HIDController *controller =
        bridge->makeController(bridge->vendorIdOf(*this), bridge->productIdOf(*this));
    // The setters of the facade only store values; this is where they reach a controller. It must
    // happen before open(), because the devices configure the bridge from their own copies while
    // opening.
    controller->setBaudrate(m_baudrate);
    controller->setReadTimeout(m_readTimeout);
    controller->setWriteTimeout(m_writeTimeout);
    // Signals are passed on one to one. They are connected before open(), or an opened signal
    // emitted during it would be lost.
    connect(controller, &HIDController::opened, this, &Portivo::opened);
    connect(controller, &HIDController::closed, this, &Portivo::closed);
    connect(controller, &HIDController::deviceDiscovered, this, &Portivo::deviceDiscovered);
    connect(controller, &HIDController::deviceRemoved, this, &Portivo::deviceRemoved);
    connect(controller, &HIDController::readyRead, this, &Portivo::readyRead);

    // Stored before open(), so a slot that runs on opened already finds the controller through
    // isActived(), write() and getActivedDevice().
    m_controller = controller;
    if (!m_controller->open(info)) {
        // A controller whose open failed is not kept, so the facade is back to having none.
        delete m_controller;
        m_controller = nullptr;
        return false;
    }
    return true;
}

void Portivo::close()
{
    if (!m_controller)
        return;
    // The pointer stays set until the controller has closed, so slots that run meanwhile can still
    // ask the facade about the device.
    m_controller->close();
    delete m_controller;
    m_controller = nullptr;
}

void Portivo::write(const byte *data, int len)
{
    // Without a controller the bytes are dropped, and the caller is not told.
    if (m_controller)
        m_controller->write(data, len);
}

bool Portivo::isActived() const
{
    // Holding a controller is not enough: it stays after its bridge is unplugged, until the next
    // open or close().
    return m_controller && m_controller->isActive();
}

HIDDeviceInfo Portivo::getActivedDevice() const
{
    return m_controller ? m_controller->activeDevice() : HIDDeviceInfo();
}

QList<HIDDeviceInfo> Portivo::getDeivces(DeviceModel model)
{
    // A model that is not in the table gives an empty list, without listing the interfaces at all.
    const BridgeModel *bridge = BridgeModel::find(model);
    if (!bridge)
        return {};
    return bridgesOf(*this, *bridge, hidenum::listInterfaces());
}

QList<HIDDeviceInfo> Portivo::getAttachedBridges()
{
    return allBridgesOf(*this, hidenum::listInterfaces());
}

void Portivo::setBridgeChooser(BridgeChooser chooser)
{
    m_chooser = std::move(chooser);
}

HIDDeviceInfo Portivo::getDevice()
{
    const QList<HIDDeviceInfo> bridges = getAttachedBridges();
    // value(0) covers both cases: the single bridge, or an empty info when the list is empty. From
    // two bridges on, the chooser decides, and without one nothing is picked.
    if (bridges.size() < 2)
        return bridges.value(0);
    return m_chooser ? m_chooser(*this, bridges) : HIDDeviceInfo();
}

unsigned int Portivo::getBaudrate() const
{
    return m_baudrate;
}

void Portivo::setBaudrate(const unsigned int &baudrate)
{
    // A controller that is already open keeps its rate; the new one is used at the next
    // openDevice(). The two time-outs work the same way.
    m_baudrate = baudrate;
}

unsigned int Portivo::getReadTimeout() const
{
    return m_readTimeout;
}

void Portivo::setReadTimeout(const unsigned int &timeout)
{
    m_readTimeout = timeout;
}

unsigned int Portivo::getWriteTimeout() const
{
    return m_writeTimeout;
}

void Portivo::setWriteTimeout(const unsigned int &timeout)
{
    m_writeTimeout = timeout;
}

unsigned short Portivo::getZarnikVID() const
{
    return m_zarnikVid;
}

void Portivo::setZarnikVID(const unsigned short &vid)
{
    m_zarnikVid = vid;
}

unsigned short Portivo::getZarnikPID() const
{
    return m_zarnikPid;
}

void Portivo::setZarnikPID(const unsigned short &pid)
{
    m_zarnikPid = pid;
}

unsigned short Portivo::getTamrixVID() const
{
    return m_tamrixVid;
}

void Portivo::setTamrixVID(const unsigned short &vid)
{
    m_tamrixVid = vid;
}

unsigned short Portivo::getTamrixPID() const
{
    return m_tamrixPid;
}

void Portivo::setTamrixPID(const unsigned short &pid)
{
    m_tamrixPid = pid;
}

QString Portivo::getVersion() const
{
    return m_version;
}
