// trvregister: registers a control module (or removes its registration) by calling the
// module's own entry point, as the installer's settings ask.
//
//     trvregister [/s] [/u] MODULE
//
// /s: silent (nothing is written on success or failure); /u: remove the registration.
// Exit codes: 0 done, 1 wrong usage, 3 the module cannot be loaded, 4 it has no such entry
// point, 5 the entry point reported a failure.

#include <dlfcn.h>

#include <iostream>
#include <string>
#include <string_view>

namespace {

int Finish(bool silent, int code, const std::string& message) {
    if (!silent) (code == 0 ? std::clog : std::cerr) << "trvregister: " << message << '\n';
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    bool silent = false;
    bool unregister = false;
    std::string module;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument == "/s" || argument == "/S") {
            silent = true;
        } else if (argument == "/u" || argument == "/U") {
            unregister = true;
        } else if (module.empty()) {
            module = argument;
        } else {
            return Finish(silent, 1, "more than one module named");
        }
    }
    if (module.empty()) return Finish(silent, 1, "usage: trvregister [/s] [/u] MODULE");
    // A bare name would make the loader search the library path instead of this file.
    if (module.find('/') == std::string::npos) module = "./" + module;

    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return Finish(silent, 3, std::string("cannot load ") + ::dlerror());
    const char* entryName = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto entry = reinterpret_cast<int (*)()>(::dlsym(handle, entryName));
    if (!entry) {
        ::dlclose(handle);
        return Finish(silent, 4, module + " has no entry point " + entryName);
    }
    const int result = entry();
    ::dlclose(handle);
    if (result != 0) return Finish(silent, 5, std::string(entryName) + " failed in " + module);
    return Finish(silent, 0, std::string(entryName) + " succeeded in " + module);
}
