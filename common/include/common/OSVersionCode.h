#pragma once

#include <cstdint>

#include "platform/SystemInfo.h"

namespace trv {

// OSVersionCode: 0 other, 1 Windows 95, 2 Windows 98, 3 NT 3.x, 4 NT 4.0, 5 NT 5.x.
using OSVersionCode = std::int16_t;

// The code of the system the program runs on, 0 when the system does not say.
OSVersionCode GetOSVersionCode(const SystemInfo& system);

}  // namespace trv
