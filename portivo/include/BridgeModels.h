// SPDX-License-Identifier: MIT
#pragma once

// The bridge models the facade drives, one row each. A new bridge is a row here and its back
// end in portivo/src. The bench's chips, the udev rule, the AppStream metainfo and scripts/run
// keep their own copy of the IDs, which TestBridgeModels holds to this table.

#include "Portivo.h"

#include <QVector>

struct PORTIVO_EXPORT BridgeModel
{
    DeviceModel model;
    // As the status bar, meterlog and the selection dialog name it.
    const char *name;
    // The meter cable's chip; the program sets the facade up with them.
    quint16 vendorId;
    quint16 productId;
    // The facade's accessors of the IDs it looks for this model by.
    unsigned short (Portivo::*configuredVendorId)() const;
    unsigned short (Portivo::*configuredProductId)() const;
    void (Portivo::*setVendorId)(const unsigned short &);
    void (Portivo::*setProductId)(const unsigned short &);
    // For the facade: whether a listed interface is a bridge of this model with these IDs, and
    // the model's controller for one open.
    bool (*isModel)(const HIDDeviceInfo &info, quint16 vendorId, quint16 productId);
    HIDController *(*makeController)(quint16 vendorId, quint16 productId);

    quint16 vendorIdOf(const Portivo &portivo) const { return (portivo.*configuredVendorId)(); }
    quint16 productIdOf(const Portivo &portivo) const { return (portivo.*configuredProductId)(); }
    // Tells the facade to look for this model by the cable chip's IDs.
    void setUpIds(Portivo &portivo) const
    {
        (portivo.*setVendorId)(vendorId);
        (portivo.*setProductId)(productId);
    }

    // Every model, in the order the facade lists them and the selection dialog offers them.
    static const QVector<BridgeModel> &all();
    // The row of a model, or null for a value outside the table.
    static const BridgeModel *find(DeviceModel model);
    // The model's name; empty for a value outside the table.
    static QString nameOf(DeviceModel model);
};
