#include "WinHttpProxy.h"

#include <cwctype>
#include <string_view>
#include <vector>

namespace trv::win32 {
namespace {

// The system's own version: GetVersionEx answers 6.2 on every later system to a program
// without a compatibility manifest, RtlGetVersion does not.
bool WindowsEightPointOneOrLater() {
    using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll) return false;
    auto rtlGetVersion = reinterpret_cast<RtlGetVersionFunction>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    if (!rtlGetVersion) return false;
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (rtlGetVersion(&info) != 0) return false;
    return info.dwMajorVersion > 6 || (info.dwMajorVersion == 6 && info.dwMinorVersion >= 3);
}

std::wstring Taken(LPWSTR& text) {
    std::wstring value = text ? std::wstring(text) : std::wstring();
    if (text) GlobalFree(text);
    text = nullptr;
    return value;
}

bool SameLetters(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::towlower(a[i]) != std::towlower(b[i])) return false;
    }
    return true;
}

int HexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

// "%40" as "@": an account in a proxy address is written as in a URL.
std::wstring PercentDecoded(std::wstring_view text) {
    std::wstring out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            out += static_cast<wchar_t>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::vector<std::wstring_view> Entries(std::wstring_view list) {
    std::vector<std::wstring_view> entries;
    std::size_t at = 0;
    while (at < list.size()) {
        const std::size_t end = list.find_first_of(L"; \t", at);
        const std::size_t stop = end == std::wstring_view::npos ? list.size() : end;
        if (stop > at) entries.push_back(list.substr(at, stop - at));
        at = stop + 1;
    }
    return entries;
}

}  // namespace

std::optional<ProxyRoute> ProxyForScheme(const std::wstring& list, bool secure) {
    const std::wstring_view wanted = secure ? L"https" : L"http";
    std::optional<std::wstring_view> chosen, general;
    for (std::wstring_view entry : Entries(list)) {
        const std::size_t equals = entry.find(L'=');
        if (equals == std::wstring_view::npos) {
            if (!general) general = entry;
        } else if (!chosen && SameLetters(entry.substr(0, equals), wanted)) {
            chosen = entry.substr(equals + 1);
        }
    }
    if (!chosen) chosen = general;
    if (!chosen || chosen->empty()) return std::nullopt;
    std::wstring_view server = *chosen;
    if (const std::size_t scheme = server.find(L"://"); scheme != std::wstring_view::npos)
        server.remove_prefix(scheme + 3);
    while (!server.empty() && server.back() == L'/') server.remove_suffix(1);
    ProxyRoute route;
    if (const std::size_t at = server.rfind(L'@'); at != std::wstring_view::npos) {
        const std::wstring_view account = server.substr(0, at);
        const std::size_t colon = account.find(L':');
        route.user = PercentDecoded(account.substr(0, colon));
        if (colon != std::wstring_view::npos)
            route.password = PercentDecoded(account.substr(colon + 1));
        server.remove_prefix(at + 1);
    }
    if (server.empty()) return std::nullopt;
    route.proxy.assign(server);
    return route;
}

UserProxySettings::UserProxySettings() {
    if (WindowsEightPointOneOrLater()) {
        HINTERNET probe = WinHttpOpen(nullptr, kAccessAutomaticProxy, WINHTTP_NO_PROXY_NAME,
                                      WINHTTP_NO_PROXY_BYPASS, 0);
        if (probe) {
            WinHttpCloseHandle(probe);
            systemResolves_ = true;
            return;
        }
    }
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return;  // no setting: straight
    autoDetect_ = config.fAutoDetect != FALSE;
    scriptAddress_ = Taken(config.lpszAutoConfigUrl);
    named_ = Taken(config.lpszProxy);
    bypass_ = Taken(config.lpszProxyBypass);
}

UserProxySettings::~UserProxySettings() {
    if (resolver_) WinHttpCloseHandle(resolver_);
}

std::optional<ProxyRoute> UserProxySettings::scriptRoute(const std::wstring& url, bool secure) {
    if (scriptFailed_ || (!autoDetect_ && scriptAddress_.empty())) return std::nullopt;
    if (!resolver_) {
        resolver_ = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                WINHTTP_NO_PROXY_BYPASS, 0);
        if (!resolver_) {
            scriptFailed_ = true;
            return std::nullopt;
        }
    }
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (!scriptAddress_.empty()) {
        options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = scriptAddress_.c_str();
    }
    if (autoDetect_) {
        options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    // A PAC file behind a server that asks for a login is fetched with the user's own.
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO info{};
    if (!WinHttpGetProxyForUrl(resolver_, url.c_str(), &options, &info)) {
        // Detection that found nothing takes a while on every network; once is enough.
        scriptFailed_ = true;
        return std::nullopt;
    }
    std::wstring list = Taken(info.lpszProxy);
    std::wstring bypass = Taken(info.lpszProxyBypass);
    if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) return ProxyRoute{};  // DIRECT
    std::optional<ProxyRoute> route = ProxyForScheme(list, secure);
    if (!route) return ProxyRoute{};
    route->bypass = std::move(bypass);
    return route;
}

ProxyRoute UserProxySettings::route(const std::wstring& host, unsigned port, bool secure) {
    // The script is asked about the server alone: the path and query of a request (where a
    // dealer's password may stand) are none of its business.
    const std::wstring origin = std::wstring(secure ? L"https://" : L"http://") + host + L":" +
                                std::to_wstring(port) + L"/";
    for (const Known& known : known_) {
        if (known.origin == origin) return known.route;
    }
    ProxyRoute chosen;
    if (std::optional<ProxyRoute> scripted = scriptRoute(origin, secure)) {
        chosen = std::move(*scripted);
    } else if (std::optional<ProxyRoute> named = ProxyForScheme(named_, secure)) {
        chosen = std::move(*named);
        chosen.bypass = bypass_;
    }
    known_.push_back(Known{origin, chosen});
    return chosen;
}

}  // namespace trv::win32
