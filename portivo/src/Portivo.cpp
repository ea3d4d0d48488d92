// SPDX-License-Identifier: MIT
#include "Portivo.h"

#include "DlgDeviceSelect.h"
#include "HIDController.h"
#include "HIDEnumeration.h"
#include "Tamrix.h"
#include "Zarnik.h"

namespace {

// The facade's bridges of one model among the listed interfaces.
QList<HIDDeviceInfo> bridgesOf(const Portivo &portivo, DeviceModel model,
                               const QList<HIDDeviceInfo> &interfaces)
{
    // Each model applies its own filter with the facade's IDs, so one listing can be passed
    // through both.
    if (model == ModelZarnik)
        return Zarnik::select(interfaces, portivo.getZarnikVID(), portivo.getZarnikPID());
    if (model == ModelTamrix)
        return Tamrix::select(interfaces, portivo.getTamrixVID(), portivo.getTamrixPID());
    return {};
}

} // namespace

Portivo::Portivo(QObject *parent) : QObject(parent), m_version(QStringLiteral("1.00"))
{
    // Queued signals can carry an info only when its type is registered.
    qRegisterMetaType<HIDDeviceInfo>("HIDDeviceInfo");
    qRegisterMetaType<HIDDeviceInfo>("HIDDeviceInfo&");
}

Portivo::~Portivo()
{
    close();
}

bool Portivo::open()
{
    // With no bridge or a cancelled dialog the info is empty, and openDevice returns false at its
    // path check at the latest.
    return openDevice(getDevice());
}

bool Portivo::openDevice(const HIDDeviceInfo &device)
{
    // The IDs decide the model, through the filters of the listing: a caller's model can be
    // wrong (an info from deviceDiscovered says Zarnik for every bridge), and a bridge opened
    // as the other model would get that model's configuration.
    const QList<HIDDeviceInfo> one{device};
    // Runs the single info through both filters, which also set its model. Zarnik comes first and
    // wins if both accept it.
    const QList<HIDDeviceInfo> matched =
        bridgesOf(*this, ModelZarnik, one) + bridgesOf(*this, ModelTamrix, one);
    if (matched.isEmpty())
        return false;
    // Paths are compared in upper case everywhere; a caller's own spelling must match too.
    HIDDeviceInfo info = matched.first();
    info.devicePath = info.devicePath.toUpper();
    if (info.devicePath.isEmpty())
        return false;
    // Left over from an open whose bridge was unplugged.
    delete m_controller;
    // Deleting the old controller also closes a bridge that is still open. The checks above come
    // first, so an info they reject leaves the present connection alone.
    m_controller = nullptr;

    HIDController *controller = nullptr;
    if (info.model == ModelZarnik)
        controller = new ZarnikController(m_zarnikVid, m_zarnikPid);
    else if (info.model == ModelTamrix)
        controller = new TamrixController(m_tamrixVid, m_tamrixPid);
    else
        return false;
    // Must come before open(), which configures the bridge with these values.
    controller->setBaudrate(m_baudrate);
    controller->setReadTimeout(m_readTimeout);
    controller->setWriteTimeout(m_writeTimeout);
    // Connected before open(), since opened is emitted during that call and would otherwise be
    // missed.
    connect(controller, &HIDController::opened, this, &Portivo::opened);
    connect(controller, &HIDController::closed, this, &Portivo::closed);
    connect(controller, &HIDController::deviceDiscovered, this, &Portivo::deviceDiscovered);
    connect(controller, &HIDController::deviceRemoved, this, &Portivo::deviceRemoved);
    connect(controller, &HIDController::readyRead, this, &Portivo::readyRead);

    // Set before open() so that a slot on opened() already finds the controller through
    // isActived(), getActivedDevice() and write().
    m_controller = controller;
    if (!m_controller->open(info)) {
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
    // Joins the worker and closes the bridge before the controller goes. Without a controller the
    // method returns early, so it can be called again and from the destructor.
    m_controller->close();
    delete m_controller;
    m_controller = nullptr;
}

void Portivo::write(const byte *data, int len)
{
    // Without a controller the bytes are dropped, and the caller gets no result in either case.
    if (m_controller)
        m_controller->write(data, len);
}

bool Portivo::isActived() const
{
    // A removal closes the device but leaves the controller in place, so the pointer alone does
    // not prove an open bridge.
    return m_controller && m_controller->isActive();
}

HIDDeviceInfo Portivo::getActivedDevice() const
{
    return m_controller ? m_controller->activeDevice() : HIDDeviceInfo();
}

QList<HIDDeviceInfo> Portivo::getDeivces(DeviceModel model)
{
    // The dialog casts a box index to the model, so values outside the enum can arrive; they give
    // an empty list without an enumeration.
    if (model != ModelZarnik && model != ModelTamrix)
        return {};
    return bridgesOf(*this, model, hidenum::listInterfaces());
}

QList<HIDDeviceInfo> Portivo::getAttachedBridges()
{
    // One listing serves both filters, so both models are taken from the same moment.
    const QList<HIDDeviceInfo> interfaces = hidenum::listInterfaces();
    return bridgesOf(*this, ModelZarnik, interfaces) + bridgesOf(*this, ModelTamrix, interfaces);
}

HIDDeviceInfo Portivo::getDevice()
{
    const QList<HIDDeviceInfo> interfaces = hidenum::listInterfaces();
    const QList<HIDDeviceInfo> zarnik = bridgesOf(*this, ModelZarnik, interfaces);
    const QList<HIDDeviceInfo> tamrix = bridgesOf(*this, ModelTamrix, interfaces);

    // Asks only when there are two or more bridges in all: one of each model, or two of the same.
    // The model box is enabled only when both models are present; with 0 Zarnik and 2 Tamrix it is
    // fixed on Tamrix.
    if ((!zarnik.isEmpty() && !tamrix.isEmpty()) || zarnik.size() >= 2 || tamrix.size() >= 2) {
        DlgDeviceSelect dialog(this);
        if (!zarnik.isEmpty() && !tamrix.isEmpty())
            dialog.setModelBox(true, ModelZarnik);
        else if (zarnik.size() >= 2)
            dialog.setModelBox(false, ModelZarnik);
        else
            dialog.setModelBox(false, ModelTamrix);
        if (dialog.exec() != QDialog::Accepted)
            return {};
        const QString path = dialog.selectedPath();
        // The dialog makes its own listing, so a bridge attached since this one was taken can be
        // chosen there and not be found here. The result is then empty and the open fails.
        for (const HIDDeviceInfo &info : zarnik) {
            if (info.devicePath == path)
                return info;
        }
        for (const HIDDeviceInfo &info : tamrix) {
            if (info.devicePath == path)
                return info;
        }
        return {};
    }
    // At most one bridge is left at this point, so taking the first is no arbitrary choice.
    if (!zarnik.isEmpty())
        return zarnik.first();
    if (!tamrix.isEmpty())
        return tamrix.first();
    return {};
}

unsigned int Portivo::getBaudrate() const
{
    return m_baudrate;
}

// Only stored here. Like the two time-outs, it reaches a bridge at the next open, not one already
// open.
void Portivo::setBaudrate(const unsigned int &baudrate)
{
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

// All four IDs start at 0 and are read at each listing and open, so they must be set before
// either.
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
