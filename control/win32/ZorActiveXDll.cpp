// zorActiveX.ocx on Windows: the DLL's entry points. regsvr32 calls DllRegisterServer and
// DllUnregisterServer; COM calls DllGetClassObject and DllCanUnloadNow.

#include <windows.h>
// After windows.h, which they build on:
#include <olectl.h>

#include <string>

#include "BarObject.h"
#include "BarWindow.h"
#include "ClassRegistration.h"
#include "ZorPBInterface.h"

namespace {

HINSTANCE thisModule = nullptr;

// The DLL's own full path, as the loader found it.
std::wstring ModulePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(thisModule, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return L"";
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        thisModule = module;
        DisableThreadLibraryCalls(module);
    } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        // Unloaded by FreeLibrary (not at process exit): no bar is left, see DllCanUnloadNow.
        zor::UnregisterBarClass(module);
    }
    return TRUE;
}

STDAPI DllRegisterServer() {
    const std::wstring path = ModulePath();
    if (path.empty()) return SELFREG_E_CLASS;
    return zor::RegisterBarClassKeys(path);
}

STDAPI DllUnregisterServer() {
    return zor::RemoveBarClassKeys();
}

STDAPI DllGetClassObject(REFCLSID classId, REFIID interfaceId, LPVOID* object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!IsEqualCLSID(classId, zor::kClassId)) return CLASS_E_CLASSNOTAVAILABLE;
    return zor::GetBarClassObject(thisModule, interfaceId, object);
}

STDAPI DllCanUnloadNow() {
    return zor::ModuleInUse() ? S_FALSE : S_OK;
}
}
