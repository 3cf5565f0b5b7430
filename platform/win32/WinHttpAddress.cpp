#include "WinHttpAddress.h"

// After windows.h, which it builds on:
#include <shlwapi.h>

#include "Win32Text.h"
#include "base/Text.h"

namespace trv::win32 {

UrlOrigin Address::origin() const {
    return {secure ? "https" : "http", ToLowerAscii(Narrow(host)), port};
}

std::optional<Address> ReadAddress(const std::wstring& text) {
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength =
        parts.dwSchemeLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(text.c_str(), 0, 0, &parts)) return std::nullopt;
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
        return std::nullopt;
    Address address;
    address.text = text;
    address.host.assign(parts.lpszHostName, parts.dwHostNameLength);
    address.target.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    address.target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (address.target.empty()) address.target = L"/";
    address.port = parts.nPort;
    address.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    return address;
}

std::wstring Resolved(const std::wstring& base, const std::wstring& location) {
    std::wstring combined(base.size() + location.size() + 64, L'\0');
    DWORD length = static_cast<DWORD>(combined.size());
    HRESULT result = UrlCombineW(base.c_str(), location.c_str(), combined.data(), &length, 0);
    if (result == E_POINTER) {  // `length` now tells the room it needs
        combined.assign(length + 1, L'\0');
        length = static_cast<DWORD>(combined.size());
        result = UrlCombineW(base.c_str(), location.c_str(), combined.data(), &length, 0);
    }
    if (FAILED(result)) return L"";
    combined.resize(length);
    return combined;
}

}  // namespace trv::win32
