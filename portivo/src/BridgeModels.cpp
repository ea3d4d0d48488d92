// SPDX-License-Identifier: MIT
#include "BridgeModels.h"

#include "Tamrix.h"
#include "Zarnik.h"

namespace {

// Gives each controller class a plain function that fits makeController, since a constructor has
// no address to store. The controller comes from new with no parent passed here, so the caller
// must delete it.
template <class Controller> HIDController *newController(quint16 vendorId, quint16 productId)
{
    return new Controller(vendorId, productId);
}

} // namespace

// The table is built on the first call and lives until the process ends, so pointers to its rows
// stay valid.
const QVector<BridgeModel> &BridgeModel::all()
{
    // In DeviceModel order: the selection dialog's model box goes by the index.
    static const QVector<BridgeModel> models = {
        {ModelZarnik, "Zarnik", 0x1A86, 0xE429, &Portivo::getZarnikVID, &Portivo::getZarnikPID,
         &Portivo::setZarnikVID, &Portivo::setZarnikPID, Zarnik::isZarnik,
         newController<ZarnikController>},
        {ModelTamrix, "Tamrix", 0x10C4, 0xEA80, &Portivo::getTamrixVID, &Portivo::getTamrixPID,
         &Portivo::setTamrixVID, &Portivo::setTamrixPID, Tamrix::isTamrix,
         newController<TamrixController>},
    };
    return models;
}

// Compares the model field rather than indexing, so a value such as DeviceModel(2) gives null.
const BridgeModel *BridgeModel::find(DeviceModel model)
{
    for (const BridgeModel &bridge : all()) {
        if (bridge.model == model)
            return &bridge;
    }
    return nullptr;
}

QString BridgeModel::nameOf(DeviceModel model)
{
    const BridgeModel *bridge = find(model);
    return bridge ? QString::fromLatin1(bridge->name) : QString();
}
