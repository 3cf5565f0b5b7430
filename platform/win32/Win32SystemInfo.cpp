/*
 * Answers questions about the system version, the temporary folder and environment variables, with
 * nullopt or an empty string when the system gives no answer.
 */
#include "Win32SystemInfo.h"

#include <windows.h>

#include "Win32Text.h"

namespace trv::win32 {

std::optional<OsVersion> Win32SystemInfo::osVersion() const {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;  // 148
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!GetVersionExA(&info)) return std::nullopt;
#pragma GCC diagnostic pop
    return OsVersion{static_cast<int>(info.dwPlatformId), static_cast<int>(info.dwMajorVersion),
                     static_cast<int>(info.dwMinorVersion)};
}

std::string Win32SystemInfo::tempFolder() const {
    wchar_t buffer[MAX_PATH + 1] = {};
    DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    if (length == 0 || length > MAX_PATH) return "";
    return Narrow(std::wstring_view(buffer, length));
}

std::string Win32SystemInfo::environment(const std::string& name) const {
    const std::wstring wideName = Widen(name);
    // Without a buffer the call returns the size including the terminating NUL, with one the
    // length without it. The value abc gives 4 and then 3, and the resize drops the spare NUL.
    DWORD length = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (length == 0) return "";
    std::wstring value(length, L'\0');
    length = GetEnvironmentVariableW(wideName.c_str(), value.data(), length);
    value.resize(length);
    return Narrow(value);
}

}  // namespace trv::win32
