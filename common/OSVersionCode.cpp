/*
 * Reduces the reported platform id and version numbers to one small code, with 0 for combinations
 * it does not list.
 */
#include "common/OSVersionCode.h"

namespace trv {

OSVersionCode GetOSVersionCode(const SystemInfo& system) {
    auto version = system.osVersion();
    if (!version) return 0;
    if (version->platformId == 1) {
        if (version->minor == 0) return 1;
        if (version->minor == 10) return 2;
        return 0;
    }
    if (version->platformId == 2) {
        // The major version itself is the code: 5.1 gives 5, 6.0 gives 0.
        if (version->major >= 3 && version->major <= 5)
            return static_cast<OSVersionCode>(version->major);
    }
    return 0;
}

}  // namespace trv
