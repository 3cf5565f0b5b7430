#include <windows.h>

#include "SystemUnderTest.h"

namespace trv::test {

// Wine's ntdll exports a function that tells its version; Windows' has none.
bool RunningUnderWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

const char* HttpClientSource() {
    return "WinHTTP";
}

}  // namespace trv::test
