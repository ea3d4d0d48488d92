// SPDX-License-Identifier: MIT
#pragma once

// The meter connection's pieces on the virtual bench: a Portivo that finds its bridges and a
// bridge whose meter reads exactly what it is told.

#include "MeterCable.h"
#include "Portivo.h"

#include "meterplatform/bench.h"

#include <memory>

// Looks for the bridge chips by their own USB ids, as the program does.
inline std::unique_ptr<Portivo> makeBenchPortivo()
{
    auto portivo = std::make_unique<Portivo>();
    setUpMeterCable(*portivo);
    return portivo;
}

// Attaches a bridge whose meter shows `level` (in the function's base unit) without noise;
// returns its id.
inline int attachSteadyBridge(meterbench::BridgeKind kind, double level, int function = 2,
                              meterbench::MeterVariant variant = meterbench::MeterVariant::A)
{
    meterbench::BridgeSetup setup;
    setup.bridge = kind;
    setup.variant = variant;
    setup.function = function;
    setup.hasSignal = true;
    setup.signal.level = level;
    const int bridge = meterbench::attach(setup);
    meterbench::setNoise(bridge, 0);
    return bridge;
}
