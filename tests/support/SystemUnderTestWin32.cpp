#include <windows.h>

#include <cstdlib>

#include "SystemUnderTest.h"
#include "win32/Win32Errors.h"

namespace trv::test {

// Wine's ntdll exports a function that tells its version; Windows' has none.
void SetProcessEnvironment(const std::string& name, const std::string& value) {
    // Both the process environment and the C runtime's copy of it.
    _putenv_s(name.c_str(), value.c_str());
}

bool RunningUnderWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

const char* HttpClientSource() {
    return "WinHTTP";
}

void ThrowFileFailure(FileFault fault, const std::string& source, const std::string& path) {
    win32::ThrowFileFailure(fault == FileFault::DiskFull ? ERROR_DISK_FULL : ERROR_ACCESS_DENIED,
                            source, path);
}

}  // namespace trv::test
