#pragma once

#include <windows.h>

namespace zor {

// Objects and locks held by programs: the module must stay loaded while any is left.
bool ModuleInUse();

// The class object of "zorActiveX.zorPB" (IClassFactory), as DllGetClassObject hands it out.
HRESULT GetBarClassObject(HINSTANCE module, REFIID interfaceId, void** object);

}  // namespace zor
