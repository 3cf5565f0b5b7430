// The Qt windows are a module of their own, loaded when a program first shows a window:
// Qt and the libraries it pulls in are most of what a program loads, and a run without
// windows (or the time until a program's first request) should not pay for them. The
// module stands beside the program, in the build as once installed; it is loaded by its
// full path, so that no library search can pick up another file of its name.

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "platform/ProgramStart.h"

namespace trv {
namespace {

constexpr const char* kModuleName = "libtrv-qt-ui.so";
constexpr const char* kEntryName = "TrvOpenQtUi";

using OpenWindows = NativeWindowSession*(char* programPath, const char* failureSource,
                                         std::string* error);

}  // namespace

std::unique_ptr<NativeWindowSession> OpenNativeUi(char* programPath,
                                                  const std::string& failureSource) {
    // Never unloaded: the session's code, and Qt's, are needed until the program ends.
    // Only a folder the system names for the program's file will do: one guessed from a
    // relative program path would let the current folder supply the module.
    const std::string folder = ProgramFolder(programPath);
    if (!folder.starts_with('/'))
        throw std::runtime_error("The windows cannot be shown: the program's folder is unknown");
    const std::string modulePath = (folder == "/" ? folder : folder + "/") + kModuleName;
    void* module = ::dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* why = ::dlerror();
        throw std::runtime_error(std::string("The windows cannot be shown: ") +
                                 (why ? why : modulePath.c_str()));
    }
    auto* open = reinterpret_cast<OpenWindows*>(::dlsym(module, kEntryName));
    if (!open) {
        throw std::runtime_error("The windows cannot be shown: " + modulePath + " has no " +
                                 kEntryName);
    }
    std::string error;
    NativeWindowSession* session = open(programPath, failureSource.c_str(), &error);
    if (!session) throw std::runtime_error(error);
    return std::unique_ptr<NativeWindowSession>(session);
}

}  // namespace trv
