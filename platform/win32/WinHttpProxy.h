#pragma once

#include <windows.h>
// After windows.h, which it builds on:
#include <winhttp.h>

#include <optional>
#include <string>
#include <vector>

namespace trv::win32 {

// WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, of Windows 8.1 and later; older headers lack it.
inline constexpr DWORD kAccessAutomaticProxy = 4;

// How one request reaches its server: straight, or through a proxy ("host:port", or the
// list a PAC script gave) with the names that go around it. The account is the one the
// user's proxy setting carries ("user:password@host:port"), answered to a proxy that asks
// for Basic or Digest; empty when the setting names none.
struct ProxyRoute {
    std::wstring proxy;   // empty: straight to the server
    std::wstring bypass;  // WinHTTP's bypass list, as the user's setting has it
    std::wstring user, password;

    bool operator==(const ProxyRoute&) const = default;
};

// The proxy configuration of the user who runs the agent, read once for the run. Windows
// 8.1 and later resolve it themselves (WinHttpOpen with the automatic proxy); on older
// systems it is the user's Internet Options: automatic detection and a PAC address, asked
// per server through WinHttpGetProxyForUrl, then the named proxy with its bypass list,
// then no proxy at all.
class UserProxySettings {
  public:
    UserProxySettings();
    ~UserProxySettings();
    UserProxySettings(const UserProxySettings&) = delete;
    UserProxySettings& operator=(const UserProxySettings&) = delete;

    // True when the system resolves every request's proxy itself; route() is then unused
    // and sessions open with WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY.
    bool systemResolves() const { return systemResolves_; }
    // The route for requests to a server, the same for the whole run.
    ProxyRoute route(const std::wstring& host, unsigned port, bool secure);

  private:
    struct Known {
        std::wstring origin;
        ProxyRoute route;
    };
    std::optional<ProxyRoute> scriptRoute(const std::wstring& url, bool secure);
    std::vector<Known> known_;

    bool systemResolves_ = false;
    bool autoDetect_ = false;
    std::wstring scriptAddress_;  // the PAC file's address, if the user named one
    std::wstring named_, bypass_;
    // A session of its own for WinHttpGetProxyForUrl, opened at the first question.
    HINTERNET resolver_ = nullptr;
    bool scriptFailed_ = false;  // detection or the script failed once: not asked again
};

// The entry of a proxy list ("host:port", "http=host:port;https=host:port", entries
// separated by ';' or blanks, each optionally "scheme://") that serves a request of that
// scheme, as WinHTTP takes it ("host:port"), with the account of a "user:password@" prefix
// taken out and percent-decoded. Nothing when no entry serves the scheme.
std::optional<ProxyRoute> ProxyForScheme(const std::wstring& list, bool secure);

}  // namespace trv::win32
