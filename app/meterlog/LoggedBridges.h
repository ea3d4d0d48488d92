// SPDX-License-Identifier: MIT
#pragma once

#include "MeterLogOptions.h"
#include "Portivo.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <vector>

class MeterLogger;
class MqttPublisher;
class MyDmm;

// The bridges a run logs: one facade, meter connection and broker connection per bridge, each
// handed to the logger (which reopens a bridge that comes back). While adopting, a bridge that
// appears later is taken too: every new one (--all), or the first one when none was there.
class LoggedBridges : public QObject
{
    Q_OBJECT
public:
    enum class Adopt
    {
        None,
        Any,  // every bridge that is not one of ours
        First // one bridge, while there is none
    };

    // The options and the logger must outlive this object.
    LoggedBridges(const MeterLogOptions &options, MeterLogger *logger, QObject *parent = nullptr);
    ~LoggedBridges() override;

    // Opens them all; false with the reason for one that cannot be used. Two bridges with one
    // serial number (cheap chips all carry the same) are named by their paths on the broker.
    bool add(const QList<HIDDeviceInfo> &bridges, QString *problem);
    void setAdopt(Adopt adopt);
    // Once a pollInterval; tests shorten it.
    void setPollInterval(int ms) { m_pollTimer.setInterval(ms); }
    int count() const { return int(m_bridges.size()); }
    MyDmm *meter(int i) const;

    // "Zarnik /dev/hidraw3 (maker product), serial ZK100001"
    static QString describe(const HIDDeviceInfo &info);

private:
    struct Bridge
    {
        HIDDeviceInfo info; // as first opened
        std::unique_ptr<Portivo> portivo;
        std::unique_ptr<MyDmm> dmm;
        std::unique_ptr<MqttPublisher> publisher;
        bool opened = false; // a bridge adopted while settling is opened at a later poll
    };

    bool addOne(const HIDDeviceInfo &info, bool serialShared, QString *problem);
    bool open(Bridge &bridge, const HIDDeviceInfo &info, QString *problem);
    void lookForNewBridges();
    // Ours already, or null.
    Bridge *find(const HIDDeviceInfo &info);

    const MeterLogOptions &m_options;
    MeterLogger *m_logger;
    std::vector<Bridge> m_bridges;
    Adopt m_adopt = Adopt::None;
    Portivo m_lister;
    QTimer m_pollTimer;
};
