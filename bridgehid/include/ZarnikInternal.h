// SPDX-License-Identifier: MIT
#pragma once

// Calls for code that compiles the ZarnikDLL sources in, such as Portivo. They are not among
// the library's exports.

#include "ZarnikDLL.h"

namespace zarnik {

// Ends a ZarnikReadData that is waiting on the handle, from any thread: it returns 1 with no
// data. A read that starts after the call is not affected.
void cancelRead(ZARNIK_HANDLE handle);

} // namespace zarnik
