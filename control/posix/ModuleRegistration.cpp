// The Linux module's registration: its absolute path recorded under its class name in the
// user's data folder (ControlRegistry.h).

#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "ControlRegistry.h"
#include "control/ZorPBModel.h"
#include "control/ZorProgressBar.h"

namespace {

// The module's own absolute path, as the loader mapped it.
std::string ModulePath() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&zorPB_ClassInfo), &info) == 0 || !info.dli_fname) {
        return "";
    }
    std::string path = info.dli_fname;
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

int DllRegisterServer() {
    const std::string path = ModulePath();
    if (path.empty()) return 1;
    return trv::control::WriteRegistration(zor::kClassName, path) ? 0 : 1;
}

int DllUnregisterServer() {
    return trv::control::RemoveRegistration(zor::kClassName) ? 0 : 1;
}
}
