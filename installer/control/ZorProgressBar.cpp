/*
 * Clamps a progress value to 0 to 100, turns it into a filled width, and registers the module
 * under its class name. Range and name come from one constant record, so the functions keep no
 * state between calls.
 */
#include "ZorProgressBar.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "ControlRegistry.h"

namespace {

constexpr ZorPBClassInfo kClassInfo{"zorActiveX.zorPB", 0, 100};

// The module's own absolute path, as the loader mapped it.
std::string modulePath() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&zorPB_ClassInfo), &info) == 0 || !info.dli_fname) {
        return "";
    }
    std::string path = info.dli_fname;
    // The loader may report a relative name, which realpath resolves against the current
    // directory; an empty result makes registration fail.
    if (path.empty() || path.front() != '/') {
        char* absolute = ::realpath(path.c_str(), nullptr);
        if (!absolute) return "";
        path = absolute;
        std::free(absolute);
    }
    return path;
}

}  // namespace

extern "C" {

const ZorPBClassInfo* zorPB_ClassInfo() {
    return &kClassInfo;
}

std::int16_t zorPB_Value(std::int16_t requested) {
    return std::clamp(requested, kClassInfo.minimum, kClassInfo.maximum);
}

int zorPB_FilledWidth(std::int16_t value, int width) {
    if (width <= 0) return 0;
    const int range = kClassInfo.maximum - kClassInfo.minimum;
    // The product is taken in long long because 100 times a large width overflows int. Division
    // rounds down: value 33 of width 50 gives 1650 / 100 = 16.
    return static_cast<int>(static_cast<long long>(zorPB_Value(value) - kClassInfo.minimum) *
                            width / range);
}

int DllRegisterServer() {
    const std::string path = modulePath();
    if (path.empty()) return 1;
    return trv::control::WriteRegistration(kClassInfo.className, path) ? 0 : 1;
}

int DllUnregisterServer() {
    return trv::control::RemoveRegistration(kClassInfo.className) ? 0 : 1;
}
}
