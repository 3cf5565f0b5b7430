#include <windows.h>
// After windows.h, which it builds on:
#include <psapi.h>

#include "SystemUnderTest.h"
#include "win32/Win32Errors.h"

namespace trv::test {

// Wine's ntdll exports a function that tells its version; Windows' has none.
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

std::uint64_t PeakResidentBytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return counters.PeakWorkingSetSize;
}

// The WinHTTP client takes its proxy from the current user's settings; until the tests can
// write them, no proxy is set and the proxy tests say so.
struct SystemProxy::Saved {};

SystemProxy::SystemProxy(const std::string&) {}

SystemProxy::~SystemProxy() = default;

}  // namespace trv::test
