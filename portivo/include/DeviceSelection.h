// SPDX-License-Identifier: MIT
#pragma once

// The window's way to choose a bridge: the device selection dialog.

#include "Portivo.h"

// Makes portivo.open() ask the user in the device selection dialog when several bridges are
// attached.
PORTIVO_EXPORT void chooseBridgeInDialog(Portivo &portivo);
