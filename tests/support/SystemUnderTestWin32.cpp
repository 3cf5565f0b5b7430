#include <windows.h>
// After windows.h, which it builds on:
#include <psapi.h>

#include <cstdlib>

#include "SystemUnderTest.h"

#include <cstdint>
#include <cstdlib>
#include <vector>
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

std::uint64_t PeakResidentBytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return counters.PeakWorkingSetSize;
}

// The WinHTTP client takes its proxy from the current user's Internet Options: the binary
// DefaultConnectionSettings under Internet Settings\Connections, which WinHTTP reads, and the
// three values Internet Options writes beside it. They are the whole user's, so they are
// changed only where the test program was started in a Wine prefix of its own
// (TRV_OWN_PROXY_SETTING=1, see tests/platform/run_in_own_wine_prefix.sh); anywhere else
// the proxy tests are skipped.
namespace {

constexpr const wchar_t* kInternetSettings =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr const wchar_t* kConnections =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

struct SavedValue {
    const wchar_t* key;
    const wchar_t* name;
    bool present = false;
    DWORD type = 0;
    std::vector<BYTE> data;
};

SavedValue Read(const wchar_t* key, const wchar_t* name) {
    SavedValue saved{key, name};
    DWORD type = 0, size = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_ANY, &type, nullptr, &size) !=
        ERROR_SUCCESS)
        return saved;
    saved.data.resize(size);
    if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_ANY, &type, saved.data.data(), &size) ==
        ERROR_SUCCESS) {
        saved.present = true;
        saved.type = type;
        saved.data.resize(size);
    }
    return saved;
}

void Write(const wchar_t* key, const wchar_t* name, DWORD type, const void* data, DWORD size) {
    HKEY opened = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened,
                        nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExW(opened, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(opened);
}

void WriteText(const wchar_t* key, const wchar_t* name, const std::wstring& text) {
    Write(key, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

void Restore(const SavedValue& saved) {
    if (saved.present) {
        Write(saved.key, saved.name, saved.type, saved.data.data(),
              static_cast<DWORD>(saved.data.size()));
    } else {
        RegDeleteKeyValueW(HKEY_CURRENT_USER, saved.key, saved.name);
    }
}

// The connection settings as Internet Options keeps them: a version, a counter, the flags
// (direct, named proxy), the proxy and the bypass list, each after its length, no PAC address.
std::vector<BYTE> ConnectionSettings(const std::string& proxy, const std::string& bypass) {
    std::vector<BYTE> blob;
    auto add = [&](std::uint32_t value) {
        for (int i = 0; i < 4; ++i) blob.push_back(static_cast<BYTE>(value >> (8 * i)));
    };
    add(0x46);
    add(1);
    add(0x1 | 0x2);
    add(static_cast<std::uint32_t>(proxy.size()));
    blob.insert(blob.end(), proxy.begin(), proxy.end());
    add(static_cast<std::uint32_t>(bypass.size()));
    blob.insert(blob.end(), bypass.begin(), bypass.end());
    add(0);
    blob.resize(blob.size() + 32, 0);
    return blob;
}

}  // namespace

struct SystemProxy::Saved {
    std::vector<SavedValue> values;
};

SystemProxy::SystemProxy(const std::string& address) : saved_(std::make_unique<Saved>()) {
    const char* own = std::getenv("TRV_OWN_PROXY_SETTING");
    if (!own || std::string(own) != "1") return;
    saved_->values = {
        Read(kConnections, L"DefaultConnectionSettings"), Read(kInternetSettings, L"ProxyEnable"),
        Read(kInternetSettings, L"ProxyServer"), Read(kInternetSettings, L"ProxyOverride")};
    // "http://user:password@host:port" as the setting holds it: "user:password@host:port".
    std::string server = address;
    if (const auto scheme = server.find("://"); scheme != std::string::npos)
        server.erase(0, scheme + 3);
    while (!server.empty() && server.back() == '/') server.pop_back();
    const std::vector<BYTE> blob = ConnectionSettings(server, "");
    Write(kConnections, L"DefaultConnectionSettings", REG_BINARY, blob.data(),
          static_cast<DWORD>(blob.size()));
    const DWORD enabled = 1;
    Write(kInternetSettings, L"ProxyEnable", REG_DWORD, &enabled, sizeof enabled);
    WriteText(kInternetSettings, L"ProxyServer", std::wstring(server.begin(), server.end()));
    WriteText(kInternetSettings, L"ProxyOverride", L"");
    active_ = true;
}

SystemProxy::~SystemProxy() {
    for (const SavedValue& saved : saved_->values) Restore(saved);
}

}  // namespace trv::test
